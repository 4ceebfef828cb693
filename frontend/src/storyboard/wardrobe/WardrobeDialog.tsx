// The wardrobe dialog: which parts the storyboard task suggests a costume change for, the user's
// request per part, the AI design and the wardrobe turnarounds.
import { useState, useSyncExternalStore } from "react";
import { Checkbox, Textarea } from "@/lib/forms";
import { episodeLabel, type PickText } from "@/lib/storyboard";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle } from "@/lib/ui";
import { SelectionFooter, SelectionTable } from "../dialogTable/SelectionTable";
import type { WardrobeJobs, WardrobeRow } from "./flows";

export interface WardrobeDialogProps {
  open: boolean;
  rows: readonly WardrobeRow[];
  projectName: string;
  jobs: WardrobeJobs;
  initialSelection: number[];
  pick: PickText;
  onClose: () => void;
  /** Runs a flow as the page task "wardrobe". */
  /** Runs the work as a run of the section; `stopped` is the run's own stop. */
  run: (work: (stopped: () => boolean) => Promise<unknown>) => void;
}

function suggestionText(row: WardrobeRow, pick: PickText): { text: string; green: boolean } {
  if (row.useDefaultClothing === true) return { text: pick("不用换装", "No wardrobe change needed"), green: false };
  if (row.useDefaultClothing === false) return { text: pick("建议换装", "Wardrobe change needed"), green: true };
  return { text: pick("未给出建议", "No suggestion"), green: false };
}

function statusText(row: WardrobeRow, pick: PickText): { text: string; green: boolean } {
  if (row.hasImage) return { text: pick("已生成图", "Image generated"), green: true };
  if (row.hasDesign && row.entryCount > 0) return { text: pick(`已设计 ${row.entryCount} 套`, `Designed ${row.entryCount} outfits`), green: true };
  if (row.hasDesign) return { text: pick("已设计无换装", "Designed with no wardrobe change"), green: true };
  return { text: pick("待设计", "Pending design"), green: false };
}

export function WardrobeDialog({ open, rows, projectName, jobs, initialSelection, pick, onClose, run }: WardrobeDialogProps) {
  useSyncExternalStore(jobs.subscribe, jobs.getVersion, jobs.getVersion);
  const [selected, setSelected] = useState<number[]>(initialSelection);
  const [skipExisting, setSkipExisting] = useState(true);
  const [editing, setEditing] = useState<{ part: number; text: string } | null>(null);
  const [savingReason, setSavingReason] = useState(false);
  const busy = jobs.busy;
  const suggested = rows.filter((row) => row.useDefaultClothing === false).map((row) => row.partNum);
  const toggle = (part: number) => setSelected((current) => (current.includes(part) ? current.filter((p) => p !== part) : [...current, part].sort((a, b) => a - b)));
  const saveReason = async () => {
    if (!editing) return;
    setSavingReason(true);
    try {
      if (await jobs.saveReason(editing.part, editing.text)) setEditing(null);
    } finally {
      setSavingReason(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="flex max-h-[90vh] max-w-5xl flex-col gap-3 overflow-hidden" data-testid="wardrobe-dialog">
        <DialogTitle>{pick("处理换装", "Process wardrobe")}</DialogTitle>
        <DialogDescription>
          {projectName
            ? pick(`用于按照剧情，为《${projectName}》中的角色在不同分片设计不同服装。`, `Use this to design story-driven outfits for the characters in "${projectName}" across different episodes.`)
            : pick("用于按照剧情，为角色在不同分片设计不同服装。", "Use this to design story-driven outfits for characters across different episodes.")}
        </DialogDescription>
        <div className="flex flex-wrap items-center gap-2 text-sm">
          <span>{pick("选择需要 AI 设计换装的分片：", "Choose parts that need AI wardrobe design:")}</span>
          <Button size="sm" variant="outline" onClick={() => setSelected(suggested)}>
            {pick("全选建议分片", "Select suggested")}
          </Button>
          <Button size="sm" variant="outline" onClick={() => setSelected(rows.map((row) => row.partNum))}>
            {pick("全选分片", "Select all")}
          </Button>
          <Button size="sm" variant="ghost" onClick={() => setSelected([])}>
            {pick("清空", "Clear")}
          </Button>
          <div className="ml-auto flex items-center gap-2">
            <Button size="sm" disabled={busy} onClick={() => run((stopped) => jobs.design(selected, skipExisting, stopped))}>
              {pick("开始设计", "Start design")}
            </Button>
            <Button size="sm" variant="secondary" disabled={busy} onClick={() => run((stopped) => jobs.turnarounds(selected, skipExisting, stopped))}>
              {pick("生成换装三视图", "Generate wardrobe turnarounds")}
            </Button>
            <label className="flex items-center gap-1">
              <Checkbox checked={skipExisting} onCheckedChange={(value) => setSkipExisting(value === true)} />
              {pick("跳过已存在图像", "Skip existing images")}
            </label>
          </div>
        </div>
        <SelectionTable
          isEmpty={rows.length === 0}
          emptyText={pick("当前没有可处理的换装分片", "No wardrobe parts to process")}
          testId="wardrobe-table"
          head={
            <>
              <th className="p-2">{pick("选择", "Select")}</th>
              <th className="p-2">{pick("EP编号", "EP")}</th>
              <th className="p-2">{pick("建议", "Suggestion")}</th>
              <th className="p-2">
                {pick("原因/换装诉求", "Reason / wardrobe request")}
                <span className="block text-xs font-normal">
                  {pick("（可以编辑你对该分片的换装要求，然后开始设计，大模型会按要求设计）", "(edit your wardrobe requirement for this part, then start design; the AI model will follow it)")}
                </span>
              </th>
              <th className="p-2">{pick("处理状态", "Status")}</th>
            </>
          }
        >
          {rows.map((row) => {
            const suggestion = suggestionText(row, pick);
            const state = statusText(row, pick);
            const isEditing = editing?.part === row.partNum;
            return (
              <tr key={row.partNum} className="border-t border-border" data-part={row.partNum}>
                <td className="p-2">
                  <Checkbox checked={selected.includes(row.partNum)} onCheckedChange={() => toggle(row.partNum)} aria-label={episodeLabel(row.partNum)} />
                </td>
                <td className="p-2">{episodeLabel(row.partNum)}</td>
                <td className={`p-2 ${suggestion.green ? "text-emerald-600" : "text-muted-foreground"}`}>{suggestion.text}</td>
                <td className="p-2">
                  {isEditing ? (
                    <div className="flex flex-col gap-1">
                      <Textarea rows={2} value={editing.text} onChange={(event) => setEditing({ part: row.partNum, text: event.target.value })} />
                      <div className="flex gap-1">
                        <Button size="sm" disabled={savingReason} onClick={() => void saveReason()}>
                          {pick("保存", "Save")}
                        </Button>
                        <Button size="sm" variant="ghost" disabled={savingReason} onClick={() => setEditing(null)}>
                          {pick("取消", "Cancel")}
                        </Button>
                      </div>
                    </div>
                  ) : (
                    <div className="flex items-start gap-2">
                      <span className="flex-1 whitespace-pre-wrap">{row.reason || pick("无", "None")}</span>
                      <Button size="sm" variant="ghost" onClick={() => setEditing({ part: row.partNum, text: row.reason === "无" ? "" : row.reason })}>
                        {pick("编辑", "Edit")}
                      </Button>
                    </div>
                  )}
                </td>
                <td className={`p-2 ${state.green ? "text-emerald-600" : "text-muted-foreground"}`}>{state.text}</td>
              </tr>
            );
          })}
        </SelectionTable>
        <SelectionFooter count={selected.length} pick={pick} onClose={onClose} />
      </DialogContent>
    </Dialog>
  );
}
