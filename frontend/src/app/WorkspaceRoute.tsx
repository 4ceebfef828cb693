// The workspace window's route: the tasks feature's window with the shell parts it shows.
import { lazy, Suspense, useState } from "react";
import { UpdateBadge, UpdateConfirmDialog, useUpdateFlows } from "@/shell/update/updateFlows";
import { ProjectWorkspaceWindow } from "@/workspace/ProjectWorkspaceWindow";
import "./sectionComponents";
import { WorkspacePartsProvider, type WorkspaceParts, type WorkspaceProjectFormProps } from "@/workspace/workspaceParts";

export { preloadFirstSection } from "@/workspace/preloadSection";

// The project form (and its form kit) loads when the member first edits the project.
const ProjectFormDialog = lazy(() => import("@/shell/projects/ProjectFormDialog").then((m) => ({ default: m.ProjectFormDialog })));

function WorkspaceProjectForm(props: WorkspaceProjectFormProps) {
  const [wanted, setWanted] = useState(false);
  if (props.open && !wanted) setWanted(true);
  if (!wanted) return null;
  return (
    <Suspense fallback={null}>
      <ProjectFormDialog {...props} onSubmit={(value) => props.onSubmit(value as unknown as Record<string, unknown>)} />
    </Suspense>
  );
}

const PARTS: WorkspaceParts = { ProjectFormDialog: WorkspaceProjectForm, UpdateButton: UpdateBadge };

export function WorkspaceRoute({ projectId }: { projectId: string }) {
  const flows = useUpdateFlows();
  const update = flows.update;
  return (
    <WorkspacePartsProvider parts={PARTS}>
      <ProjectWorkspaceWindow
        projectId={projectId}
        hasUpdate={update.hasUpdate && !update.isDismissed}
        availableVersion={update.updateInfo?.availableVersion}
        isInstallingUpdate={flows.isInstalling}
        onInstallUpdate={() => void flows.confirmThenInstall()}
      />
      <UpdateConfirmDialog
        open={flows.confirmOpen}
        onOpenChange={flows.setConfirmOpen}
        availableVersion={update.updateInfo?.availableVersion}
        updateNotes={update.updateInfo?.notes}
        isInstalling={flows.isInstalling}
        onConfirmUpdate={() => void flows.install()}
      />
    </WorkspacePartsProvider>
  );
}
