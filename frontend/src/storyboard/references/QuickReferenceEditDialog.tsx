// "批量编辑参考图": the same reference additions and deletions on many shots at once.
import { useMemo, useState } from "react";
import { ProjectsApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { Checkbox } from "@/lib/forms";
import {
  assetGroupLabel,
  episodeLabel,
  listSelectableAssets,
  selectedAssetsOfShot,
  type AssetGroup,
  type PickText,
  type SelectableAsset,
  type StoryboardRecord,
} from "@/lib/storyboard";
import type { WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { Button, Dialog, DialogContent, DialogTitle, toast } from "@/lib/ui";
import type { ReferenceData } from "./referenceData";
import { saveQuickReferenceEdit, type ReferenceStore } from "./referenceEdits";

const GROUPS: readonly AssetGroup[] = ["character", "wardrobe", "scene", "prop"];

/** Why the quick edit cannot open, or null when it can. */
export function quickEditRefusal(shots: readonly StoryboardRecord[], references: ReferenceData, pick: PickText): string | null {
  if (shots.length === 0) return pick("当前还没有可编辑的分镜", "No editable shots yet");
  const selectable = listSelectableAssets(references.payloads, references.index.pictures, references.wardrobeEntries, pick);
  const anyNames = shots.some((shot) => shot.characters.length + shot.scenes.length + shot.props.length > 0);
  if (selectable.length === 0 && !anyNames) return pick("当前没有可用的参考图资产", "No reference assets available");
  return null;
}

export interface QuickReferenceEditDialogProps {
  open: boolean;
  onClose: () => void;
  projectId: string;
  shots: readonly StoryboardRecord[];
  references: ReferenceData;
  pick: PickText;
  status?: Pick<WorkspaceStatusPublisher, "success" | "error">;
  /** After files were written; the section reloads. */
  onSaved?: (changedFiles: string[]) => void;
  store?: ReferenceStore;
}

const shotKey = (shot: Pick<StoryboardRecord, "partNum" | "sceneId">) => `${shot.partNum}:${shot.sceneId}`;

function groupedText(assets: readonly SelectableAsset[], pick: PickText): string {
  const parts = GROUPS.map((group) => {
    const names = assets.filter((asset) => asset.groupKey === group).map((asset) => asset.displayName);
    return names.length ? `${assetGroupLabel(group, pick)}${pick("：", ": ")}${names.join(pick("、", ", "))}` : "";
  }).filter(Boolean);
  return parts.length ? parts.join("  ") : pick("无", "None");
}

function AssetChips({ assets, chosen, onToggle, pick, testId }: { assets: readonly SelectableAsset[]; chosen: ReadonlySet<string>; onToggle: (id: string) => void; pick: PickText; testId: string }) {
  return (
    <div className="flex flex-col gap-2" data-testid={testId}>
      {GROUPS.map((group) => {
        const members = assets.filter((asset) => asset.groupKey === group);
        const label = assetGroupLabel(group, pick);
        return (
          <div key={group}>
            <div className="mb-1 text-xs font-medium text-muted-foreground">{label}</div>
            {members.length === 0 ? (
              <span className="text-xs text-muted-foreground">{pick("暂无", "No assets")}</span>
            ) : (
              <div className="flex flex-wrap gap-1">
                {members.map((asset) => (
                  <Button
                    key={asset.id}
                    size="sm"
                    variant={chosen.has(asset.id) ? "default" : "outline"}
                    aria-pressed={chosen.has(asset.id)}
                    data-asset-id={asset.id}
                    onClick={() => onToggle(asset.id)}
                  >
                    {asset.displayName}
                  </Button>
                ))}
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}

export function QuickReferenceEditDialog({ open, onClose, projectId, shots, references, pick, status, onSaved, store = ProjectsApi }: QuickReferenceEditDialogProps) {
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [openParts, setOpenParts] = useState<ReadonlySet<number>>(new Set());
  const [added, setAdded] = useState<ReadonlySet<string>>(new Set());
  const [removed, setRemoved] = useState<ReadonlySet<string>>(new Set());
  const [saving, setSaving] = useState(false);

  // A closed dialog stays mounted with its choices; it works out nothing over the shots meanwhile.
  const parts = useMemo(() => {
    const byPart = new Map<number, StoryboardRecord[]>();
    if (!open) return [];
    for (const shot of shots) {
      const list = byPart.get(shot.partNum);
      if (list) list.push(shot);
      else byPart.set(shot.partNum, [shot]);
    }
    return [...byPart.entries()].sort(([a], [b]) => a - b);
  }, [open, shots]);
  const selectable = useMemo(
    () => (open ? listSelectableAssets(references.payloads, references.index.pictures, references.wardrobeEntries, pick) : []),
    [open, pick, references],
  );
  const chosenShots = useMemo(() => (open && selected.size ? shots.filter((shot) => selected.has(shotKey(shot))) : []), [open, selected, shots]);
  const onShots = useMemo(() => {
    const byId = new Map<string, SelectableAsset>();
    for (const shot of chosenShots) for (const asset of selectedAssetsOfShot(shot, selectable, pick)) if (!byId.has(asset.id)) byId.set(asset.id, asset);
    return [...byId.values()];
  }, [chosenShots, pick, selectable]);

  const toggle = <T,>(set: ReadonlySet<T>, id: T): ReadonlySet<T> => {
    const next = new Set(set);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return next;
  };
  const togglePart = (part: number, partShots: readonly StoryboardRecord[], on: boolean) => {
    const next = new Set(selected);
    for (const shot of partShots) {
      if (on) next.add(shotKey(shot));
      else next.delete(shotKey(shot));
    }
    setSelected(next);
    if (on) setOpenParts(new Set([...openParts, part]));
  };

  const addedAssets = selectable.filter((asset) => added.has(asset.id));
  const removedAssets = onShots.filter((asset) => removed.has(asset.id));
  const hasChanges = addedAssets.length + removedAssets.length > 0;
  const selectionText =
    chosenShots.length === 0
      ? pick("未选择分镜", "No shots selected")
      : parts
          .map(([part, partShots]) => [part, partShots.filter((shot) => selected.has(shotKey(shot))).length] as const)
          .filter(([, count]) => count > 0)
          .map(([part, count]) => pick(`${episodeLabel(part)}（${count} 个分镜）`, `${episodeLabel(part)} (${count} shots)`))
          .join(" ");

  const save = async () => {
    if (saving) return;
    if (chosenShots.length === 0) {
      toast.error(pick("请选择分镜后再保存", "Select shots before saving"));
      return;
    }
    if (!hasChanges) {
      toast.info(pick("参考图没有变化", "No reference changes"));
      return;
    }
    setSaving(true);
    try {
      const change = (asset: SelectableAsset) => ({ kind: asset.kind, name: asset.name });
      const outcome = await saveQuickReferenceEdit(store, projectId, chosenShots, addedAssets.map(change), removedAssets.map(change));
      if (outcome.changedShots > 0) {
        toast.success(pick(`已更新 ${outcome.changedShots} 个分镜的参考图`, `Updated asset references for ${outcome.changedShots} shots`));
        status?.success(pick("批量编辑参考图完成", "Batch reference edit completed"), pick(`已更新 ${outcome.changedShots} 个分镜`, `Updated ${outcome.changedShots} shots`));
        onSaved?.(outcome.changedFiles);
      } else {
        toast.info(pick("参考图没有变化", "No reference changes"));
      }
      setAdded(new Set());
      setRemoved(new Set());
    } catch (error) {
      const message = errorText(error);
      toast.error(pick(`批量编辑参考图失败：${message}`, `Batch reference edit failed: ${message}`));
      status?.error(pick("批量编辑参考图失败", "Batch reference edit failed"), message);
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !next && !saving && onClose()}>
      <DialogContent className="flex max-h-[90vh] max-w-5xl flex-col gap-3" data-testid="quick-reference-edit" aria-describedby={undefined}>
        <DialogTitle>{pick("批量编辑参考图", "Quick edit asset references")}</DialogTitle>
        <div className="flex min-h-0 flex-1 gap-4">
          <section className="flex w-72 shrink-0 flex-col gap-2 overflow-y-auto" data-testid="quick-edit-shots">
            <h3 className="text-sm font-semibold">{pick("多选分镜", "Select shots")}</h3>
            {parts.length === 0 ? <p className="text-sm text-muted-foreground">{pick("当前还没有可编辑的分镜", "No editable shots yet")}</p> : null}
            {parts.map(([part, partShots]) => {
              const count = partShots.filter((shot) => selected.has(shotKey(shot))).length;
              const expanded = openParts.has(part);
              return (
                <div key={part} className="rounded border border-border p-2" data-part={part}>
                  <div className="flex items-center gap-2 text-sm">
                    <Checkbox
                      aria-label={episodeLabel(part)}
                      checked={count > 0 && count === partShots.length}
                      onCheckedChange={(value) => togglePart(part, partShots, value === true)}
                    />
                    <span className="font-medium">{episodeLabel(part)}</span>
                    <span className="text-xs text-muted-foreground">{pick(`${partShots.length} 个分镜`, `${partShots.length} shots`)}</span>
                    <span className="text-xs text-muted-foreground">{pick(`已选 ${count} 个`, `${count} selected`)}</span>
                    <Button size="sm" variant="ghost" className="ml-auto" onClick={() => setOpenParts(toggle(openParts, part))}>
                      {expanded ? pick("收起", "Collapse") : pick("展开", "Expand")}
                    </Button>
                  </div>
                  {expanded ? (
                    <ul className="mt-1 flex flex-col gap-1 pl-6">
                      {partShots.map((shot) => (
                        <li key={shot.sceneId}>
                          <label className="flex items-center gap-2 text-xs">
                            <Checkbox checked={selected.has(shotKey(shot))} onCheckedChange={() => setSelected(toggle(selected, shotKey(shot)))} />
                            <span className="font-mono">{shot.sceneId}</span>
                            <span className="truncate">{shot.title !== shot.sceneId ? shot.title : ""}</span>
                          </label>
                        </li>
                      ))}
                    </ul>
                  ) : null}
                </div>
              );
            })}
          </section>
          <section className="flex min-w-0 flex-1 flex-col gap-4 overflow-y-auto">
            <div>
              <h3 className="mb-2 text-sm font-semibold">{pick("删除参考图", "Delete references")}</h3>
              <AssetChips assets={onShots} chosen={removed} onToggle={(id) => setRemoved(toggle(removed, id))} pick={pick} testId="quick-edit-delete" />
            </div>
            <div>
              <h3 className="mb-2 text-sm font-semibold">{pick("添加参考图", "Add references")}</h3>
              <AssetChips assets={selectable} chosen={added} onToggle={(id) => setAdded(toggle(added, id))} pick={pick} testId="quick-edit-add" />
            </div>
          </section>
        </div>
        <footer className="flex flex-wrap items-center gap-3 border-t border-border pt-2 text-xs">
          <span data-testid="quick-edit-selection">{selectionText}</span>
          <span>
            {pick("添加的参考图：", "Added references: ")}
            {groupedText(addedAssets, pick)}
          </span>
          <span>
            {pick("删除的参考图：", "Deleted references: ")}
            {groupedText(removedAssets, pick)}
          </span>
          <div className="ml-auto flex gap-2">
            <Button size="sm" disabled={saving || chosenShots.length === 0 || !hasChanges} onClick={() => void save()}>
              {pick("保存", "Save")}
            </Button>
            <Button size="sm" variant="outline" disabled={saving} onClick={onClose}>
              {pick("关闭", "Close")}
            </Button>
          </div>
        </footer>
      </DialogContent>
    </Dialog>
  );
}
