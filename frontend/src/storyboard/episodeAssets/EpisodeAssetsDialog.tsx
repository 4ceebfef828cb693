// "查看本集资产": every role, wardrobe look, scene and prop the part's shots use, with its picture,
// details and shots; "编辑" and "合并" open the asset library's editor over the dialog.
import { Suspense, useMemo, useState } from "react";
import { buildPartAssetOverview, episodeLabel, type AssetGroup, type PartAssetEntry, type PickText, type StoryboardRecord } from "@/lib/storyboard";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle } from "@/lib/ui";
import { assetEditorComponent, type AssetEditorRequest } from "@/lib/workspace/assetEditor";
import type { ReferenceData } from "../references/referenceData";

const GROUPS: readonly AssetGroup[] = ["character", "wardrobe", "scene", "prop"];
const EMPTY_GROUP_EN: Record<string, string> = { character: "character", wardrobe: "wardrobe", scene: "scene", prop: "prop" };
const EDITOR_SECTION = { id: "premium-pipeline-assets", title: "资产库", icon: "", description: "", tips: [] };

let nextRequest = 1;

export interface EpisodeAssetsDialogProps {
  projectId: string;
  part: number;
  shots: readonly StoryboardRecord[];
  references: ReferenceData;
  pick: PickText;
  onClose: () => void;
  /** The library saved or merged an asset. */
  onChanged: () => void;
}

export function EpisodeAssetsDialog({ projectId, part, shots, references, pick, onClose, onChanged }: EpisodeAssetsDialogProps) {
  const entries = useMemo(
    () => buildPartAssetOverview(shots, part, references.payloads, references.index.pictures, references.wardrobeEntries, pick),
    [part, pick, references, shots],
  );
  const [request, setRequest] = useState<AssetEditorRequest | null>(null);
  const [opening, setOpening] = useState(false);
  const [preview, setPreview] = useState<PartAssetEntry | null>(null);
  const Editor = assetEditorComponent();

  const open = (action: AssetEditorRequest["action"], entry: PartAssetEntry) => {
    setRequest({
      id: `episode-assets-${nextRequest++}`,
      action,
      kind: entry.groupKey,
      name: entry.name,
      wardrobeIdentity: entry.wardrobe ?? null,
    });
    setOpening(true);
  };

  return (
    <Dialog open onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="flex max-h-[85vh] max-w-5xl flex-col gap-3" data-testid="episode-assets-dialog">
        <DialogTitle>{pick(`${episodeLabel(part)}资产`, `${episodeLabel(part)} assets`)}</DialogTitle>
        <DialogDescription>{pick("按角色、换装、场景和道具展示本集关联资产及出现分镜", "Assets used in this episode, grouped by type with their shots")}</DialogDescription>
        <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto">
          {GROUPS.map((group) => {
            const inGroup = entries.filter((entry) => entry.groupKey === group);
            const label = inGroup[0]?.group ?? pick(...GROUP_TEXT[group]);
            return (
              <section key={group} className="flex flex-col gap-2" data-group={group}>
                <h3 className="text-sm font-semibold">
                  {label} · {inGroup.length}
                </h3>
                {inGroup.length === 0 ? (
                  <p className="text-sm text-muted-foreground">{pick(`本集暂无${label}资产`, `No ${EMPTY_GROUP_EN[group]} assets`)}</p>
                ) : (
                  <div className="grid grid-cols-1 gap-2 md:grid-cols-2 lg:grid-cols-3">
                    {inGroup.map((entry) => (
                      <article key={entry.key} className="flex gap-2 rounded border border-border p-2 text-xs" data-testid="episode-asset-card">
                        <button
                          type="button"
                          className="flex size-24 shrink-0 items-center justify-center overflow-hidden rounded bg-muted text-muted-foreground"
                          onClick={() => entry.imageAsset && setPreview(entry)}
                        >
                          {entry.imageAsset ? <img src={entry.imageAsset.previewUrl} alt="" className="size-full object-cover" /> : pick("暂无参考图", "No reference image")}
                        </button>
                        <div className="flex min-w-0 flex-1 flex-col gap-1">
                          <div className="flex items-center gap-1">
                            <span className="truncate text-sm font-medium" data-member-content>
                              {entry.displayName}
                            </span>
                            <span className="ml-auto flex gap-1">
                              <Button size="sm" variant="outline" onClick={() => open("edit", entry)}>
                                {pick("编辑", "Edit")}
                              </Button>
                              {entry.groupKey !== "wardrobe" ? (
                                <Button size="sm" variant="outline" onClick={() => open("merge", entry)}>
                                  {pick("合并", "Merge")}
                                </Button>
                              ) : null}
                            </span>
                          </div>
                          {entry.details.length ? (
                            <dl className="flex flex-col gap-0.5" data-member-content>
                              {entry.details.map((row) => (
                                <div key={row.label} className="flex gap-1">
                                  <dt className="shrink-0 text-muted-foreground">{row.label}</dt>
                                  <dd className="line-clamp-2">{row.value}</dd>
                                </div>
                              ))}
                            </dl>
                          ) : (
                            <p className="text-muted-foreground">{pick("暂无文字资料", "No text details")}</p>
                          )}
                          <p>
                            <span className="text-muted-foreground">{pick("出现分镜", "Appears in shots")}：</span>
                            {entry.sceneIds.join(pick("、", ", "))}
                          </p>
                        </div>
                      </article>
                    ))}
                  </div>
                )}
              </section>
            );
          })}
        </div>
        <div className="flex justify-end">
          <Button size="sm" variant="outline" onClick={onClose}>
            {pick("关闭", "Close")}
          </Button>
        </div>
        {request && opening ? (
          <div className="absolute inset-0 flex items-center justify-center rounded-lg bg-background/90 text-sm" data-testid="asset-editor-opening">
            {request.action === "edit" ? pick("正在打开资产编辑页…", "Opening asset editor…") : pick("正在加载合并资产…", "Loading merge assets…")}
          </div>
        ) : null}
        {request && Editor ? (
          <Suspense fallback={null}>
            <Editor
              key={request.id}
              projectId={projectId}
              section={EDITOR_SECTION}
              requestedAssetAction={request}
              onRequestedAssetActionConsumed={() => setOpening(false)}
              actionOnly
              onAssetMutationComplete={onChanged}
            />
          </Suspense>
        ) : null}
      </DialogContent>
      {preview?.imageAsset ? (
        <Dialog open onOpenChange={(next) => !next && setPreview(null)}>
          <DialogContent layer="nested" className="max-w-3xl">
            <DialogTitle>{`${preview.group}｜${preview.displayName}`}</DialogTitle>
            <img src={preview.imageAsset.previewUrl} alt="" className="max-h-[70vh] w-full object-contain" />
            <div className="flex justify-end">
              <Button size="sm" variant="outline" onClick={() => setPreview(null)}>
                {pick("关闭", "Close")}
              </Button>
            </div>
          </DialogContent>
        </Dialog>
      ) : null}
    </Dialog>
  );
}

const GROUP_TEXT: Record<AssetGroup, [string, string]> = {
  character: ["角色", "Character"],
  wardrobe: ["换装", "Wardrobe"],
  scene: ["场景", "Scene"],
  prop: ["道具", "Prop"],
};
