// The "process storyboards" panel: new assets, wardrobe and the quick edit of references, with
// their summaries and dialogs.
import { useCallback, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { ProjectsApi } from "@/lib/api";
import { assetPictureModel } from "@/lib/assets/pictureModel";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { missingAssetsScan, type PickText } from "@/lib/storyboard";
import { getTaskReferenceService, getTaskService } from "@/lib/tasks/taskServices";
import type { WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { Button, Tooltip, toast } from "@/lib/ui";
import type { ProcessPageTask } from "./referenceActions";
import { characterPictureModel } from "../characterPictureModel";
import { taskLanguage } from "../generation";
import type { StoryboardData } from "../sectionModel";
import type { AssetJobDeps } from "../newAssets/jobs";
import { NewAssetsDialog } from "../newAssets/NewAssetsDialog";
import { newAssetItems, newAssetSummary, type NewAssetItem } from "../newAssets/model";
import { wardrobeRows, wardrobeSummary, type LineTone, type WardrobeDeps } from "../wardrobe/flows";
import { WardrobeDialog } from "../wardrobe/WardrobeDialog";
import type { ReferenceData } from "../references/referenceData";
import { useRecordScan } from "../references/useRecordScan";
import { RUN_KIND, useSectionRuns } from "../sectionRuns";
import { processingJobsFor, runProcessingTask } from "./referenceActions";

export type { ProcessPageTask } from "./referenceActions";

export interface ProcessPanelProps {
  projectId: string;
  sectionId: string;
  data: StoryboardData;
  /** The records, pictures and wardrobe entries the section loaded with the storyboards. */
  references: ReferenceData;
  loading: boolean;
  /** Another flow of the section runs: the buttons wait. */
  disabled: boolean;
  pick: PickText;
  status: WorkspaceStatusPublisher;
  /** Reloads the section silently. */
  reload: () => Promise<unknown>;
  /** Opens the quick edit of shot references. */
  onQuickEdit?: () => void;
  /** The quick-edit dialog, mounted beside the panel's own dialogs. */
  quickEditDialog?: ReactNode;
}

const NO_ITEMS: NewAssetItem[] = [];

const TONE: Record<LineTone | "pending" | "ready" | "muted", string> = { pending: "text-destructive", ready: "text-emerald-600", muted: "text-muted-foreground" };

export function ProcessPanel({ projectId, sectionId, data, references: processing, loading, disabled, pick, status, reload, onQuickEdit, quickEditDialog }: ProcessPanelProps) {
  const { region, uiLanguage } = useLumetraAuth();
  const projectType = String(data.project?.projectType ?? "");
  const [dialog, setDialog] = useState<"new-assets" | "wardrobe" | null>(null);
  const [wardrobeSelection, setWardrobeSelection] = useState<number[]>([]);
  const runs = useSectionRuns(projectId, sectionId);
  const running = runs.has(RUN_KIND.newAssets) || runs.has(RUN_KIND.wardrobe);
  const shotsRef = useRef(data.shots);
  shotsRef.current = data.shots;
  const suggestionsRef = useRef(data.suggestions);
  suggestionsRef.current = data.suggestions;
  const deps = useMemo<AssetJobDeps>(
    () => ({
      store: ProjectsApi,
      projectId,
      taskLanguage: taskLanguage(),
      pick,
      chat: () => getTaskReferenceService(),
      pictures: () => getTaskService(),
      model: (kind) => (kind === "character" ? characterPictureModel(projectId, projectType) : assetPictureModel(projectId, region, uiLanguage)),
      shots: () => shotsRef.current,
      notify: {
        success: (text) => void toast.success(text),
        info: (text) => void toast.info(text),
        warning: (text) => void toast.warning(text),
        error: (text) => void toast.error(text),
      },
      status,
      // Every start is a run with its own stop (see runProcessingTask).
      stopped: () => false,
      reload,
    }),
    [pick, projectId, projectType, region, reload, status, uiLanguage],
  );
  const wardrobeDeps = useMemo<WardrobeDeps>(() => ({ ...deps, wardrobeChat: () => getTaskService(), suggestions: () => suggestionsRef.current }), [deps]);
  // The jobs outlive this view (window-wide per project and section); they read the shown view's deps.
  const { newAssets: jobs, wardrobe: wardrobeJobs } = processingJobsFor(projectId, sectionId, wardrobeDeps);
  useSyncExternalStore(wardrobeJobs.subscribe, wardrobeJobs.getVersion);

  const hasShots = data.shots.length > 0;
  // Worked out once the pictures are in (the summary says it is loading before), or for the dialog.
  const itemsNeeded = processing.loaded || dialog === "new-assets";
  // A long storyboard's are worked out a slice per task; the summary says it is loading till then.
  const startScan = useCallback(() => missingAssetsScan(processing.payloads, processing.index.pictures, processing.ignores, true), [processing]);
  const scanned = useRecordScan(data.shots, itemsNeeded ? startScan : null, NO_ITEMS);
  const scannedItems = scanned.items as readonly NewAssetItem[];
  // The dialog lists (and keeps the jobs of) the current items only, never a list still on its way.
  const dialogOpen = dialog === "new-assets";
  const items = useMemo(
    () => (dialogOpen && scanned.pending ? newAssetItems(data.shots, processing.payloads, processing.index.pictures, processing.ignores) : scannedItems),
    [data.shots, dialogOpen, processing, scanned.pending, scannedItems],
  );
  const rows = useMemo(() => wardrobeRows(data, { wardrobeEntries: processing.wardrobeEntries, wardrobePictureParts: processing.index.wardrobePictureParts }), [data, processing]);
  const assetsSummary = newAssetSummary(scannedItems, loading || !processing.loaded || scanned.pending, hasShots, pick);
  const wardrobe = wardrobeSummary(rows, loading, hasShots, pick);
  const busy = disabled || running;

  const runTask = (task: ProcessPageTask, work: (stopped: () => boolean) => Promise<unknown>) => void runProcessingTask(projectId, sectionId, task, work);

  const openNewAssets = () => {
    if (!hasShots) return void toast.warning(pick("当前还没有可处理的分镜", "No storyboards to process yet"));
    const pending = itemsNeeded && !scanned.pending ? scannedItems : newAssetItems(data.shots, processing.payloads, processing.index.pictures, processing.ignores);
    if (!pending.length) return void toast.info(pick("当前没有待处理的新资产", "No new assets to process"));
    setDialog("new-assets");
  };
  const openWardrobe = () => {
    if (!rows.length) {
      toast.warning(pick("当前没有可处理的分镜分片", "No storyboard parts to process"));
      status.warning(pick("处理换装", "Process wardrobe"), pick("当前没有可处理的分镜分片", "No storyboard parts to process"));
      return;
    }
    setWardrobeSelection(rows.filter((row) => row.useDefaultClothing === false).map((row) => row.partNum));
    setDialog("wardrobe");
  };

  const accessible = pick(`新资产：${assetsSummary.text}；换装：${wardrobe.text}`, `New assets: ${assetsSummary.text}; Wardrobe: ${wardrobe.text}`);
  const projectName = String(data.project?.projectName ?? data.project?.name ?? "");

  return (
    <section className="flex flex-col gap-2 rounded-lg border border-border bg-card px-3 py-2" aria-label={accessible} data-testid="process-panel">
      <div className="flex items-baseline gap-2">
        <h2 className="text-base font-semibold">{pick("处理分镜", "Process storyboards")}</h2>
        <span className="text-xs text-muted-foreground">{pick("处理新资产、换装和参考图", "Assets, wardrobe & refs")}</span>
      </div>
      {!hasShots && !loading ? (
        <div className="text-sm text-muted-foreground" data-testid="process-empty">
          <p className="font-medium">{pick("还没有可处理的分镜", "No storyboards to process yet")}</p>
          <p>{pick("完成一次分镜生成或导入后，这里会显示新资产、换装和参考图待处理项。", "Generate or import a storyboard to see pending new assets, wardrobe, and references here.")}</p>
        </div>
      ) : (
        <div className="grid gap-2 md:grid-cols-3">
          <div className="flex flex-col items-start gap-1">
            <Button size="sm" variant={assetsSummary.tone === "pending" ? "default" : "outline"} disabled={busy || loading} onClick={openNewAssets}>
              {pick("处理新资产", "Process new assets")}
            </Button>
            <span className={`text-xs ${TONE[assetsSummary.tone]}`} data-testid="new-assets-summary">
              {assetsSummary.text}
            </span>
          </div>
          <div className="flex flex-col items-start gap-1">
            <Button size="sm" variant={wardrobe.highlighted ? "default" : "outline"} disabled={busy || loading || wardrobeJobs.busy} onClick={openWardrobe}>
              {pick("处理换装", "Process wardrobe")}
            </Button>
            {wardrobe.lines.map((line, index) => (
              <span key={index} className="text-xs text-muted-foreground" data-testid="wardrobe-summary">
                {line.parts.map((part, i) => (
                  <span key={i} className={part.tone ? TONE[part.tone] : undefined}>
                    {part.text}
                  </span>
                ))}
              </span>
            ))}
          </div>
          <div className="flex flex-col items-start gap-1">
            <Tooltip content={pick("批量调整分镜中的角色、场景和道具引用", "Adjust character, scene, and prop references in bulk")}>
              <Button size="sm" variant="outline" disabled={busy || loading || !onQuickEdit} onClick={onQuickEdit} data-testid="quick-edit-references">
                {pick("批量编辑参考图", "Quick edit asset references")}
              </Button>
            </Tooltip>
            <span className="text-xs text-muted-foreground">{pick("批量调整分镜中的角色、场景和道具引用", "Across multiple shots")}</span>
          </div>
        </div>
      )}
      {dialog === "new-assets" ? <NewAssetsDialog open items={items} jobs={jobs} pick={pick} onClose={() => setDialog(null)} run={(work) => runTask("missing-assets", work)} /> : null}
      {dialog === "wardrobe" ? (
        <WardrobeDialog
          open
          rows={rows}
          projectName={projectName}
          jobs={wardrobeJobs}
          initialSelection={wardrobeSelection}
          pick={pick}
          onClose={() => setDialog(null)}
          run={(work) => runTask("wardrobe", work)}
        />
      ) : null}
      {quickEditDialog}
    </section>
  );
}
