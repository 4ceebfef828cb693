// An episode choice: every part by default, or the parts ticked in its list.
import { episodeLabel } from "@/lib/storyboard/shotIds";
import type { PickText } from "@/lib/storyboard/values";
import { Button, Popover, PopoverContent, PopoverTrigger } from "@/lib/ui";

export interface EpisodeChoiceProps {
  pick: PickText;
  /** The parts to choose from, ascending. */
  parts: readonly number[];
  /** The ticked parts; null for every part. */
  chosen: readonly number[] | null;
  onChange(chosen: number[] | null): void;
  testId?: string;
}

/** The chosen parts that are still on offer; every part when nothing was chosen. */
export function chosenEpisodes(parts: readonly number[], chosen: readonly number[] | null): number[] {
  return (chosen ?? parts).filter((part) => parts.includes(part));
}

export function EpisodeChoice({ pick, parts, chosen, onChange, testId }: EpisodeChoiceProps) {
  const targets = chosenEpisodes(parts, chosen);
  const all = chosen === null || targets.length === parts.length;
  const text = all ? pick("全部分片", "All episodes") : targets.length === 1 ? episodeLabel(targets[0]) : pick(`已选 ${targets.length} 个分片`, `${targets.length} episodes selected`);
  const toggle = (part: number) => {
    const next = targets.includes(part) ? targets.filter((p) => p !== part) : [...targets, part].sort((a, b) => a - b);
    onChange(next.length === parts.length ? null : next);
  };
  return (
    <Popover>
      <PopoverTrigger asChild>
        <Button size="sm" variant="outline" disabled={!parts.length} data-testid={testId}>
          {pick(`选择分片：${text}`, `Choose episodes: ${text}`)}
        </Button>
      </PopoverTrigger>
      <PopoverContent className="flex max-h-72 w-48 flex-col gap-1 overflow-auto p-2 text-xs">
        <label className="flex items-center gap-2">
          <input type="checkbox" checked={all} onChange={(event) => onChange(event.target.checked ? null : [])} />
          {pick("全部分片", "All episodes")}
        </label>
        {parts.map((part) => (
          <label key={part} className="flex items-center gap-2">
            <input type="checkbox" checked={targets.includes(part)} onChange={() => toggle(part)} />
            {episodeLabel(part)}
          </label>
        ))}
      </PopoverContent>
    </Popover>
  );
}
