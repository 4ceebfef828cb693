// The workspace window's route: the tasks feature's window with the shell parts it shows.
import { ProjectFormDialog } from "@/shell/projects/ProjectFormDialog";
import { UpdateBadge, UpdateConfirmDialog, useUpdateFlows } from "@/shell/update/updateFlows";
import { ProjectWorkspaceWindow } from "@/tasks/workspace/ProjectWorkspaceWindow";
import "./sectionComponents";
import { WorkspacePartsProvider, type WorkspaceParts, type WorkspaceProjectFormProps } from "@/tasks/workspace/workspaceParts";

function WorkspaceProjectForm(props: WorkspaceProjectFormProps) {
  return <ProjectFormDialog {...props} onSubmit={(value) => props.onSubmit(value as unknown as Record<string, unknown>)} />;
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
