// Parts of the window that live in the shell (the project form, the update button): the app layer
// hands them in, so that this feature never reaches into the shell.
import { createContext, useContext, type ComponentType, type ReactNode } from "react";
import type { ProjectRecord } from "@/lib/api";

export interface WorkspaceProjectFormProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onSubmit: (value: Record<string, unknown>) => Promise<unknown>;
  project: ProjectRecord | null;
  submitting: boolean;
  lockIdentityFields: boolean;
  region: string;
  uiLanguage: string;
  hasRunningGenerationTask: boolean;
}

export interface WorkspaceUpdateButtonProps {
  hasUpdate: boolean;
  availableVersion?: string;
  isInstalling?: boolean;
  onInstallUpdate: () => void;
}

export interface WorkspaceParts {
  ProjectFormDialog?: ComponentType<WorkspaceProjectFormProps>;
  UpdateButton?: ComponentType<WorkspaceUpdateButtonProps>;
}

const PartsContext = createContext<WorkspaceParts>({});

export function WorkspacePartsProvider({ parts, children }: { parts: WorkspaceParts; children: ReactNode }) {
  return <PartsContext.Provider value={parts}>{children}</PartsContext.Provider>;
}

export function useWorkspaceParts(): WorkspaceParts {
  return useContext(PartsContext);
}
