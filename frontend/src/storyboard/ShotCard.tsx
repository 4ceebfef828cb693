// One shot of the storyboard list: its head, six fields and the insert and delete menu.
import { memo, useState, type KeyboardEvent, type PointerEvent } from "react";
import { MoreHorizontal, Pencil } from "lucide-react";
import { countOf } from "@/i18n";
import { secondsLabel, durationMicros, type PickText, type ShotReferenceCounts, type StoryboardRecord } from "@/lib/storyboard";
import { Button, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/lib/ui";
import { sceneAndCharacters, voiceLine } from "./shotText";

export interface ShotCardProps {
  shot: StoryboardRecord;
  pick: PickText;
  disabled: boolean;
  projectType?: string;
  scriptLanguage?: string;
  onEdit: (shot: StoryboardRecord) => void;
  onInsert: (shot: StoryboardRecord, before: boolean) => void;
  onDelete: (shot: StoryboardRecord) => void;
  /** Reference counts once the picture index is loaded. */
  counts?: ShotReferenceCounts | null;
}

export const ShotCard = memo(function ShotCard({ shot, pick, disabled, projectType, scriptLanguage, onEdit, onInsert, onDelete, counts }: ShotCardProps) {
  const assetCount = counts?.referenceCount ?? shot.characters.length + shot.scenes.length + shot.props.length;
  const missingCount = counts?.missingCount ?? 0;
  const fields: [string, string][] = [
    [pick("说话内容", "Voice content"), voiceLine(shot, pick, { projectType, scriptLanguage })],
    [pick("空间调度", "Spatial staging"), shot.spatialAnchor],
    [pick("运镜", "Camera movement"), shot.videoDescription],
    [pick("场景和出镜角色", "Scene and on-screen characters"), sceneAndCharacters(shot, pick)],
    [pick("画面描述", "Visual description"), shot.sceneDescription],
    [pick("道具", "Props"), shot.props.join("、")],
  ];
  const title = shot.title && shot.title !== shot.sceneId ? shot.title : pick("未命名分镜", "Untitled shot");
  return (
    <article className="rounded-lg border border-border bg-card p-3" data-testid="shot-card" data-shot-id={shot.sceneId}>
      <header className="mb-2 flex items-center gap-2">
        <span className="font-mono text-xs font-semibold">{shot.sceneId}</span>
        <span className="min-w-0 flex-1 truncate text-sm font-medium" data-member-content={shot.title && shot.title !== shot.sceneId ? "" : undefined}>
          {title}
        </span>
        <span className="text-xs text-muted-foreground">{secondsLabel(durationMicros(shot.duration), pick)}</span>
        <span className="text-xs text-muted-foreground">
          {pick("引用", "Uses")} {pick(`${assetCount} 项资产`, countOf(assetCount, "asset"))}
        </span>
        {missingCount > 0 ? (
          <span className="text-xs text-destructive" data-testid="shot-missing">
            {pick(`缺 ${missingCount} 项`, `${missingCount} missing`)}
          </span>
        ) : null}
        <Button size="sm" variant="ghost" title={pick("编辑分镜脚本", "Edit shot script")} disabled={disabled} onClick={() => onEdit(shot)}>
          <Pencil className="size-4" aria-hidden />
          {pick("编辑", "Edit")}
        </Button>
        <RowMenu shot={shot} pick={pick} disabled={disabled} onInsert={onInsert} onDelete={onDelete} />
      </header>
      <dl className="grid grid-cols-2 gap-x-4 gap-y-1 text-xs">
        {fields.map(([label, value]) => (
          <div key={label} className="min-w-0">
            <dt className="text-muted-foreground">{label}</dt>
            <dd className="line-clamp-3 break-words" data-member-content>
              {value.trim() || "—"}
            </dd>
          </div>
        ))}
      </dl>
    </article>
  );
});

type RowMenuProps = Pick<ShotCardProps, "shot" | "pick" | "disabled" | "onInsert" | "onDelete">;

// A list shows dozens of cards and their menus are seldom opened: each card starts with a plain
// button and mounts its menu, open, on the first press.
function RowMenu({ shot, pick, disabled, onInsert, onDelete }: RowMenuProps) {
  const [armed, setArmed] = useState(false);
  const label = pick("更多操作", "More actions");
  if (!armed) {
    // The presses the menu's own trigger opens on.
    const onPointerDown = (event: PointerEvent<HTMLButtonElement>) => {
      if (event.button === 0 && !event.ctrlKey) {
        event.preventDefault();
        setArmed(true);
      }
    };
    const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
      if (["Enter", " ", "ArrowDown"].includes(event.key)) {
        event.preventDefault();
        setArmed(true);
      }
    };
    return (
      <Button size="icon" variant="ghost" aria-label={label} aria-haspopup="menu" aria-expanded={false} disabled={disabled} onPointerDown={onPointerDown} onKeyDown={onKeyDown}>
        <MoreHorizontal className="size-4" aria-hidden />
      </Button>
    );
  }
  return (
    // Not modal: a modal menu that opens a dialog can leave the page without pointer events once both close.
    <DropdownMenu modal={false} defaultOpen>
      <DropdownMenuTrigger asChild>
        <Button size="icon" variant="ghost" aria-label={label} disabled={disabled}>
          <MoreHorizontal className="size-4" aria-hidden />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent>
        <DropdownMenuItem onSelect={() => onInsert(shot, true)}>{pick("在这个分镜前面添加分镜", "Insert shot before this one")}</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => onInsert(shot, false)}>{pick("在这个分镜后面添加分镜", "Insert shot after this one")}</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => onDelete(shot)}>{pick("删除分镜", "Delete shot")}</DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
