// The storyboard generation controls: which parts, the pacing, start, stop and overwrite.
import { memo } from "react";
import { episodeLabel, partSelectionText, type PickText } from "@/lib/storyboard";
import { Checkbox, Select } from "@/lib/forms";
import { Button, Popover, PopoverContent, PopoverTrigger } from "@/lib/ui";
import type { Pacing } from "./generation";
import type { RunProgress } from "./sectionRuns";

export interface GenerationControlsProps {
  pick: PickText;
  flowVariant: "premium-pipeline" | "reference-image-new";
  busy: boolean;
  generating: boolean;
  /** Stop was pressed and the run has not returned yet. */
  stopping?: boolean;
  /** What the running generation last reported. */
  progress?: RunProgress;
  /** The parts offered, ascending. */
  offered: readonly number[];
  selected: readonly number[];
  onSelect: (parts: number[]) => void;
  pacing: Pacing;
  onPacing: (pacing: Pacing) => void;
  overwrite: boolean;
  onOverwrite: (overwrite: boolean) => void;
  onGenerate: () => void;
  onStop: () => void;
}

export const GenerationControls = memo(function GenerationControls(props: GenerationControlsProps) {
  const { pick, flowVariant, busy, generating, stopping, progress, offered, selected, onSelect, pacing, onPacing, overwrite, onOverwrite, onGenerate, onStop } = props;
  const options = offered.map((part) => ({ value: String(part), label: episodeLabel(part) }));
  const toggle = (part: number) => onSelect(selected.includes(part) ? selected.filter((p) => p !== part) : [...selected, part].sort((a, b) => a - b));
  return (
    <div className="flex flex-wrap items-center gap-3 rounded-lg border border-border bg-card px-3 py-2" data-testid="generation-controls">
      <Popover>
        <PopoverTrigger asChild>
          <Button size="sm" variant="outline" disabled={busy} aria-label={pick("选择分片", "Choose episode")} data-testid="part-choice">
            {partSelectionText(options, selected.map(String), pick)}
          </Button>
        </PopoverTrigger>
        <PopoverContent className="flex max-h-80 w-48 flex-col gap-1 overflow-y-auto p-2">
          <label className="flex items-center gap-2 text-sm">
            <Checkbox checked={offered.length > 0 && selected.length === offered.length} onCheckedChange={(value) => onSelect(value === true ? [...offered] : [])} />
            {pick("全部分片", "All Episodes")}
          </label>
          {offered.map((part) => (
            <label key={part} className="flex items-center gap-2 text-sm">
              <Checkbox checked={selected.includes(part)} onCheckedChange={() => toggle(part)} />
              {episodeLabel(part)}
            </label>
          ))}
        </PopoverContent>
      </Popover>
      {flowVariant === "premium-pipeline" ? (
        <Select
          className="w-40"
          aria-label={pick("分镜节奏", "Pacing")}
          value={pacing}
          onValueChange={(value) => onPacing(value === "fast_short_drama" ? "fast_short_drama" : "premium")}
          options={[
            { value: "premium", label: pick("精品模式", "Cinematic") },
            { value: "fast_short_drama", label: pick("短剧快节奏", "Fast Drama") },
          ]}
        />
      ) : (
        <span className="text-sm text-muted-foreground">
          {pick("分镜任务模式", "Storyboard task mode")}：{pick("按项目模式自动选择", "Selected automatically by project mode")}
        </span>
      )}
      <Button size="sm" disabled={busy} onClick={onGenerate}>
        {pick("开始拆分", "Generate Storyboards")}
      </Button>
      <Button size="sm" variant="outline" disabled={!generating || stopping} onClick={onStop} data-testid="stop-generation">
        {stopping ? pick("停止中", "Stopping") : pick("停止生成", "Stop")}
      </Button>
      {generating && progress ? (
        <span className="text-xs text-muted-foreground" data-testid="generation-progress">
          {progress.message} · {progress.detail} · {progress.percent}%
        </span>
      ) : null}
      <label className="flex items-center gap-2 text-sm">
        <Checkbox checked={overwrite} onCheckedChange={(value) => onOverwrite(value === true)} aria-label={pick("覆盖已存在文件", "Override existing storyboards")} />
        {pick("覆盖已存在文件", "Override existing storyboards")}
      </label>
    </div>
  );
});
