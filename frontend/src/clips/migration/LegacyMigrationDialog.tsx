// Offers, once per profile while the video-clip section is open, to move files of the older
// per-profile folders into the shared ones.
import { useEffect, useRef, useState } from "react";
import { startRun } from "@/lib/workspace/runs";
import { ProjectsApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import {
  findLegacyProfileFiles,
  LEGACY_MIGRATION_TEXTS as TEXTS,
  migrateLegacyProfileFiles,
  migrationOutcomeText,
  type LegacyFileStore,
  type LegacyMigrationPlan,
} from "@/lib/storyboard";
import type { WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { usePickByUiLanguage } from "@/lib/tasks/modelOptions";
import { ConfirmDialog, toast } from "@/lib/ui";

export interface LegacyMigrationDialogProps {
  projectId: string;
  /** The section whose busy state covers the migration. */
  sectionId: string;
  projectPath: string | null | undefined;
  /** The selected video-group profile; nothing is looked for under the standard one. */
  profileId: string;
  status?: Pick<WorkspaceStatusPublisher, "running" | "success" | "warning" | "error">;
  /** Called after a migration so the section loads its video groups again. */
  onMigrated?: () => void;
  store?: LegacyFileStore;
}

export function LegacyMigrationDialog({ projectId, sectionId, projectPath, profileId, status, onMigrated, store = ProjectsApi }: LegacyMigrationDialogProps) {
  const pick = usePickByUiLanguage();
  const checked = useRef(new Set<string>());
  const [plan, setPlan] = useState<LegacyMigrationPlan | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    const key = `${projectId}:${profileId}`;
    if (!projectId || !profileId || profileId === "standard-15s" || checked.current.has(key)) return;
    checked.current.add(key);
    let live = true;
    findLegacyProfileFiles(store, projectId, profileId)
      .then((found) => {
        if (live && found.files.length > 0) setPlan(found);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [projectId, profileId, store]);

  const migrate = async () => {
    if (!plan || busy) return;
    // A run of the section's, so the section stays busy (and defers its reloads) until it is done.
    await startRun({ projectId, sectionId, kind: "migrate" }, () => runMigration(plan));
  };

  const runMigration = async (plan: LegacyMigrationPlan) => {
    setBusy(true);
    const running = TEXTS.running(pick);
    status?.running(running, TEXTS.runningDetail(plan.files.length, pick));
    try {
      const result = await migrateLegacyProfileFiles(store, projectId, plan, projectPath ?? "");
      const outcome = migrationOutcomeText(result, pick);
      if (outcome.warning) {
        toast.warning(outcome.notice);
        status?.warning(outcome.status, outcome.notice);
      } else {
        toast.success(outcome.notice);
        status?.success(outcome.status, outcome.notice);
      }
      onMigrated?.();
    } catch (error) {
      const message = TEXTS.failed(errorText(error), pick);
      toast.error(message);
      status?.error(TEXTS.failedStatus(pick), message);
    } finally {
      setBusy(false);
      setPlan(null);
    }
  };

  return (
    <ConfirmDialog
      isOpen={plan !== null}
      variant="info"
      title={TEXTS.title(pick)}
      message={plan ? TEXTS.message(plan.profileId, plan.files.length, pick) : ""}
      confirmText={TEXTS.confirm(pick)}
      cancelText={TEXTS.cancel(pick)}
      disabled={busy}
      onConfirm={() => void migrate()}
      onCancel={() => setPlan(null)}
    />
  );
}
