// The project-asset dialog of the free video references and of the clip revision editor: category
// filters, a grid of candidates to tick, a counter against the model's limits and "添加", locked
// while nothing is ticked or a count is over its limit. The callers give the candidates, the texts
// that differ and how the counter counts.
import { useEffect, useState } from "react";
import { Music } from "lucide-react";
import { convertFileSrc, convertMediaSrc } from "@/host";
import { describeError } from "@/lib/tasks/taskRecords";
import { Button, cn, Dialog, DialogContent, DialogDescription, DialogTitle, toast, type DialogLayer } from "@/lib/ui";
import type { AssetCandidate } from "./referenceMedia";

type Pick2 = (zh: string, en: string) => string;

export interface AssetFilter {
  value: string;
  zh: string;
  en: string;
}

export interface MediaCounts {
  image: number;
  video: number;
  audio: number;
}

export interface ProjectAssetPickerProps {
  title: string;
  filters: readonly AssetFilter[];
  pick: Pick2;
  /** The candidates offered; read once when the dialog opens. */
  load(): Promise<AssetCandidate[]>;
  /** The counts with these candidates ticked. */
  count(picked: AssetCandidate[]): MediaCounts;
  max: MediaCounts;
  counterText(counts: MediaCounts, max: MediaCounts): string;
  layer?: DialogLayer;
  onClose(): void;
  onAdd(picked: AssetCandidate[]): void;
}

export function ProjectAssetPicker(props: ProjectAssetPickerProps) {
  const { pick, max } = props;
  const [candidates, setCandidates] = useState<AssetCandidate[]>([]);
  const [filter, setFilter] = useState("all");
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    let live = true;
    props.load().then(
      (all) => live && setCandidates(all),
      (error) => live && toast.error(pick(`加载项目资产失败：${describeError(error)}`, `Failed to load project assets: ${describeError(error)}`)),
    );
    return () => {
      live = false;
    };
    // Filled afresh each time the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const visible = candidates.filter((c) => filter === "all" || c.filterCategory === filter);
  const picked = candidates.filter((c) => chosen.has(c.id));
  const counts = props.count(picked);
  const over = counts.image > max.image || counts.video > max.video || counts.audio > max.audio;
  const toggle = (id: string) =>
    setChosen((old) => {
      const next = new Set(old);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  return (
    <Dialog open onOpenChange={(o) => !o && props.onClose()}>
      <DialogContent layer={props.layer} className="max-w-3xl">
        <DialogTitle className="text-base font-semibold">{props.title}</DialogTitle>
        <DialogDescription className="text-sm text-muted-foreground">
          {pick("从项目资产中选择一个或多个素材，支持按角色、音频、视频、换装、场景和道具过滤。", "Select one or more assets from the project, with filters for character, audio, video, wardrobe, scene, and prop.")}
        </DialogDescription>
        <div className="flex flex-wrap gap-1">
          {props.filters.map((f) => (
            <Button key={f.value} size="sm" variant={filter === f.value ? "default" : "outline"} onClick={() => setFilter(f.value)}>
              {pick(f.zh, f.en)}
            </Button>
          ))}
        </div>
        <div className="grid max-h-96 grid-cols-3 gap-2 overflow-auto" data-testid="project-asset-candidates">
          {visible.map((c) => (
            <label key={c.id} className={cn("flex cursor-pointer flex-col gap-1 rounded-md border p-2 text-xs", chosen.has(c.id) ? "border-primary" : "border-border")}>
              <span className="flex items-center gap-2">
                <input type="checkbox" checked={chosen.has(c.id)} onChange={() => toggle(c.id)} />
                {/* The kind is ours, the name after " · " is the member's. */}
                <span className="truncate" data-candidate-label>
                  {c.label.includes(" · ") ? (
                    <>
                      {`${c.label.slice(0, c.label.indexOf(" · "))} · `}
                      <span data-member-content>{c.label.slice(c.label.indexOf(" · ") + 3)}</span>
                    </>
                  ) : (
                    c.label
                  )}
                </span>
              </span>
              <span className="flex h-20 items-center justify-center overflow-hidden rounded bg-muted">
                {c.mediaType === "image" ? (
                  <img src={convertFileSrc(c.absolutePath)} alt={c.name} className="size-full object-cover" />
                ) : c.mediaType === "video" ? (
                  <video src={convertMediaSrc(c.absolutePath)} muted preload="metadata" className="size-full object-cover" />
                ) : (
                  <Music className="size-6" />
                )}
              </span>
            </label>
          ))}
        </div>
        <div className="flex items-center gap-2">
          <span className={cn("mr-auto text-xs", over ? "text-destructive" : "text-muted-foreground")} data-testid="project-asset-counts">
            {props.counterText(counts, max)}
          </span>
          <Button variant="outline" onClick={props.onClose}>
            {pick("取消", "Cancel")}
          </Button>
          <Button disabled={picked.length === 0 || over} onClick={() => props.onAdd(picked)}>
            {pick("添加", "Add")}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
