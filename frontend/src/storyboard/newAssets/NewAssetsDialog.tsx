// The dialog of the storyboard's new assets: ignore, add, AI design and picture actions per row,
// for the selection or for all at once.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { Checkbox, Select } from "@/lib/forms";
import { episodeLabel, missingItemPartText, missingItemShotCount, PICTURE_ACTIONS, type AssetImageKind, type PickText } from "@/lib/storyboard";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle } from "@/lib/ui";
import { SelectionFooter, SelectionTable } from "../dialogTable/SelectionTable";
import type { NewAssetJobs } from "./jobs";
import { buttonTargets, isDesigning, isPending, pictureCellText, statusChip, STATUS_CHIP_TEXT, type NewAssetItem } from "./model";

export interface NewAssetsDialogProps {
  open: boolean;
  items: readonly NewAssetItem[];
  jobs: NewAssetJobs;
  pick: PickText;
  onClose: () => void;
  /** Runs a dialog action as the page task "missing-assets". */
  /** Runs the work as a run of the section; `stopped` is the run's own stop. */
  run: (work: (stopped: () => boolean) => Promise<unknown>) => void;
}

const PICTURE_KINDS: AssetImageKind[] = ["character", "three-view", "scene", "prop"];
const CHIP_TONE = { ignored: "bg-muted text-muted-foreground", "added-undesigned": "bg-amber-500/15 text-amber-600", "added-image-pending": "bg-sky-500/15 text-sky-600", pending: "bg-destructive/10 text-destructive" };

export function NewAssetsDialog({ open, items, jobs, pick, onClose, run }: NewAssetsDialogProps) {
  useSyncExternalStore(jobs.subscribe, jobs.getVersion, jobs.getVersion);
  const view = { designs: jobs.designs, pictures: jobs.pictures };
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [filter, setFilter] = useState("all");
  const parts = useMemo(() => [...new Set(items.flatMap((item) => item.partNumbers))].sort((a, b) => a - b), [items]);
  const activeFilter = filter !== "all" && parts.includes(Number(filter)) ? Number(filter) : null;
  const shown = activeFilter === null ? items : items.filter((item) => item.partNumbers.includes(activeFilter));

  useEffect(() => jobs.prune(items), [items, jobs]);
  useEffect(() => {
    // Items that left the list leave the selection.
    setSelected((current) => new Set([...current].filter((key) => items.some((item) => item.key === key))));
  }, [items]);

  const selectable = (item: NewAssetItem) => !item.isIgnored && !isDesigning(view, item);
  const chosen = items.filter((item) => selected.has(item.key));
  const targets = buttonTargets(chosen, view);
  const visibleSelectable = shown.filter(selectable);
  const allChosen = visibleSelectable.length > 0 && visibleSelectable.every((item) => selected.has(item.key));
  const unselect = (done: readonly NewAssetItem[]) => setSelected((current) => new Set([...current].filter((key) => !done.some((item) => item.key === key))));
  const act = (list: readonly NewAssetItem[], work: (list: readonly NewAssetItem[], stopped: () => boolean) => Promise<unknown>) => {
    unselect(list);
    run((stopped) => work(list, stopped));
  };
  const toggle = (item: NewAssetItem) =>
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(item.key)) next.delete(item.key);
      else next.add(item.key);
      return next;
    });
  const oneOff = () => {
    const candidates = shown.filter((item) => isPending(item) && missingItemShotCount(item) === 1);
    if (!candidates.length) {
      jobs.notifyWarning(pick("当前没有只出现在 1 个分镜的可忽略新资产", "No ignorable new assets appear in only one shot."));
      return;
    }
    act(candidates, (list) => jobs.ignore(list));
  };
  const kindLabel = (item: NewAssetItem) => pick(item.kindLabel, { character: "Character", scene: "Scene", prop: "Prop" }[item.kind]);

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="flex max-h-[90vh] max-w-6xl flex-col gap-3 overflow-hidden" data-testid="new-assets-dialog">
        <DialogTitle>{pick("处理新资产", "Process new assets")}</DialogTitle>
        <DialogDescription className="sr-only">{pick("处理新资产", "Process new assets")}</DialogDescription>
        <div className="flex flex-col gap-2 rounded-md border border-border p-3 text-sm">
          <div className="flex flex-wrap items-center gap-2">
            <span>{pick("一键忽略只出现在一个分镜的资产：", "Ignore assets that only appear in one shot:")}</span>
            <Button size="sm" variant="outline" onClick={oneOff}>
              {pick("一键忽略", "Ignore one-off")}
            </Button>
            <span className="ml-4">{pick("全部处理：", "Process all new assets:")}</span>
            <Button size="sm" onClick={() => run((stopped) => jobs.addDesignAndGenerateAll(items.filter((item) => !item.isIgnored), stopped))}>
              {pick("全部添加并生图", "Add all and generate images")}
            </Button>
          </div>
          <div className="flex flex-wrap items-center gap-2">
            <span className="font-medium">{pick("批量处理：", "Batch processing:")}</span>
            <span>{pick("处理选中：", "Process selected:")}</span>
            <Button size="sm" variant="secondary" disabled={!targets.addAndDesign.length} onClick={() => act(targets.addAndDesign, (list, stopped) => jobs.design(list, { stopped }))}>
              {pick("添加并设计选中", "Add and design selected")}
            </Button>
            <Button size="sm" variant="secondary" disabled={!targets.designAdded.length} onClick={() => act(targets.designAdded, (list, stopped) => jobs.design(list, { stopped }))}>
              {pick("设计已添加资产", "Design added assets")}
            </Button>
            <Button size="sm" variant="secondary" disabled={!targets.addOnly.length} onClick={() => act(targets.addOnly, (list) => jobs.addOnly(list))}>
              {pick("只添加选中", "Add selected only")}
            </Button>
            <Button size="sm" variant="secondary" disabled={!targets.ignore.length} onClick={() => act(targets.ignore, (list) => jobs.ignore(list))}>
              {pick("忽略选中", "Ignore selected")}
            </Button>
            <span className="ml-4">{pick("图片操作：", "Image actions:")}</span>
            {PICTURE_KINDS.map((kind) => (
              <Button
                key={kind}
                size="sm"
                variant="outline"
                disabled={!targets.pictures(kind).length || targets.pictureBusy(kind)}
                onClick={() => act(targets.pictures(kind), (list, stopped) => jobs.generatePictures(kind, list, { stopped }))}
              >
                {pick(PICTURE_ACTIONS[kind].zh, PICTURE_ACTIONS[kind].en)}
              </Button>
            ))}
          </div>
        </div>
        <div className="flex items-center gap-3 text-sm">
          <span className="font-medium">{pick("新资产", "New assets")}</span>
          <span className="text-muted-foreground">{pick(`显示 ${shown.length}/${items.length}`, `Showing ${shown.length}/${items.length}`)}</span>
          <span className="ml-auto">{pick("筛选", "Filter")}</span>
          <Select
            className="w-36"
            aria-label={pick("筛选", "Filter")}
            value={activeFilter === null ? "all" : String(activeFilter)}
            onValueChange={setFilter}
            options={[{ value: "all", label: pick("全部分片", "All parts") }, ...parts.map((part) => ({ value: String(part), label: episodeLabel(part) }))]}
          />
        </div>
        <SelectionTable
          isEmpty={shown.length === 0}
          emptyText={pick("当前没有要处理的新资产", "No new assets to process")}
          testId="new-assets-table"
          head={
            <>
              <th className="p-2">
                <label className="flex items-center gap-1">
                  <Checkbox
                    checked={allChosen}
                    onCheckedChange={(value) =>
                      setSelected((current) => {
                        const next = new Set(current);
                        visibleSelectable.forEach((item) => (value === true ? next.add(item.key) : next.delete(item.key)));
                        return next;
                      })
                    }
                  />
                  {pick("全选", "All")}
                </label>
              </th>
              <th className="p-2">{pick("序号", "#")}</th>
              <th className="p-2">{pick("名称", "Name")}</th>
              <th className="p-2">{pick("所在 EP", "Episodes")}</th>
              <th className="p-2">{pick("状态", "Status")}</th>
              <th className="p-2">{pick("操作", "Actions")}</th>
              <th className="p-2">{pick("图片生成", "Image generation")}</th>
            </>
          }
        >
          {shown.map((item, index) => {
            const chip = statusChip(item);
            const designing = isDesigning(view, item);
            return (
              <tr key={item.key} className="border-t border-border" data-asset-key={item.key}>
                <td className="p-2">
                  <Checkbox checked={selected.has(item.key)} disabled={!selectable(item)} onCheckedChange={() => toggle(item)} aria-label={item.name} />
                </td>
                <td className="p-2">{index + 1}</td>
                <td className="p-2">
                  <span className="mr-2 rounded bg-muted px-1.5 py-0.5 text-xs">{kindLabel(item)}</span>
                  {item.name}
                </td>
                <td className="p-2 text-muted-foreground">{missingItemPartText(item, pick)}</td>
                <td className="p-2">
                  <span className={`rounded px-1.5 py-0.5 text-xs ${CHIP_TONE[chip]}`} data-testid="asset-status">
                    {pick(...STATUS_CHIP_TEXT[chip])}
                  </span>
                </td>
                <td className="p-2">
                  <div className="flex flex-wrap gap-1">
                    {!item.isAdded ? (
                      <Button size="sm" variant="secondary" disabled={designing} onClick={() => act([item], (list, stopped) => jobs.design(list, { stopped }))}>
                        {designing ? pick("添加中", "Adding") : pick("添加并设计", "Add + design")}
                      </Button>
                    ) : !item.hasDesign ? (
                      <Button size="sm" variant="secondary" disabled={designing} onClick={() => act([item], (list, stopped) => jobs.design(list, { stopped }))}>
                        {designing ? pick("设计中", "Designing") : pick("让 AI 设计", "Ask AI to design")}
                      </Button>
                    ) : null}
                    {!item.isAdded ? (
                      <Button size="sm" variant="ghost" disabled={designing} onClick={() => act([item], (list) => jobs.addOnly(list))}>
                        {pick("只添加", "Add only")}
                      </Button>
                    ) : null}
                    {!item.isAdded && !item.isIgnored ? (
                      <Button size="sm" variant="ghost" disabled={designing} onClick={() => act([item], (list) => jobs.ignore(list))}>
                        {pick("忽略", "Ignore")}
                      </Button>
                    ) : null}
                  </div>
                </td>
                <td className="p-2 text-muted-foreground" data-testid="asset-picture">
                  {pictureCellText(item, view, pick)}
                </td>
              </tr>
            );
          })}
        </SelectionTable>
        <SelectionFooter count={chosen.length} pick={pick} onClose={onClose} />
      </DialogContent>
    </Dialog>
  );
}
