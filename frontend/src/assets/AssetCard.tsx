// One asset as a card: title, actions by kind, the usage line and fields, and its media.
import { useRef, useState, type ReactNode } from "react";
import { Box, Edit3, Image as ImageIcon, MapPin, MoreHorizontal, RefreshCw, Shirt, User } from "lucide-react";
import type { AssetItem } from "@/lib/assets/items";
import { isNarratorRecord, textOf } from "@/lib/assets/records";
import { buttonVariants, cn, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/lib/ui";
import { PictureTile } from "./PictureTile";
import { NarratorPictureNote, ReferenceVideoTile } from "./voices";
import { ta } from "./texts";
import { narratorText } from "./narratorText";

export type CardAction =
  | "edit"
  | "regen-portrait"
  | "regen-turnaround"
  | "regen-voice"
  | "regen-wardrobe"
  | "regen-picture"
  | "refine"
  | "upload-portrait"
  | "upload-turnaround"
  | "upload-reference"
  | "add-voice"
  | "narrator-voice"
  | "add-reference-video"
  | "merge"
  | "delete"
  | "merge-source"
  | "delete-source"
  | "play-video";

export interface PictureState {
  path?: string | null;
  version?: number;
  generating?: boolean;
  error?: string | null;
}

export interface AssetCardProps {
  item: AssetItem;
  /** The paired source asset of a redraw project. */
  source?: AssetItem | null;
  /** A source asset without a target. */
  placeholder?: boolean;
  projectPath: string;
  mainOnly: boolean;
  busy: boolean;
  refining?: boolean;
  voiceBusy?: boolean;
  pictures: { main?: PictureState; turnaround?: PictureState };
  onAction: (action: CardAction, item: AssetItem) => void;
  onPreview: (path: string, label: string) => void;
  /** The voice area of a character card. */
  renderVoice?: (item: AssetItem) => React.ReactNode;
  /** Version of the reference video's thumbnail. */
  videoVersion?: number;
}

// The kit's ghost icon button, its class made once: a library view mounts dozens of cards with
// four such buttons each.
const ICON_BUTTON = cn(buttonVariants({ size: "icon", variant: "ghost" }));

const KIND_ICONS = { character: User, scene: MapPin, prop: Box, wardrobe: Shirt } as const;
const kindWord = (kind: AssetItem["kind"]) => ta(`kind.${kind}`);

function withoutLabel(text: string | undefined) {
  return textOf(text).replace(/^[^：:]*[：:]\s*/, "");
}

function Fields({ rows }: { rows: Array<[string, string]> }) {
  return (
    <dl className="flex flex-col gap-0.5 text-xs">
      {rows.map(([label, value]) => (
        <div key={label} className="flex min-w-0 gap-1">
          <dt className="shrink-0 text-muted-foreground">{ta("card.fieldLabel", { label })}</dt>
          <dd className="truncate" title={value} data-member-content>
            {value}
          </dd>
        </div>
      ))}
    </dl>
  );
}

function cardRows(item: AssetItem): Array<[string, string]> {
  const raw = item.raw;
  switch (item.kind) {
    case "character": {
      const own = isNarratorRecord(raw) ? narratorText : (text: string) => text;
      return [
        [ta("card.dialogue"), withoutLabel(item.cardLocationText)],
        [ta("card.background"), own(item.subtitle)],
        [ta("card.description"), own(item.description)],
      ];
    }
    case "scene": {
      const status = textOf(raw.status);
      return [
        [ta("card.area"), item.name],
        [ta("card.distribution"), withoutLabel(item.cardLocationText)],
        [ta("card.sceneType"), status ? `${item.subtitle}（${status}）` : item.subtitle],
        [ta("card.sceneDescription"), item.description],
      ];
    }
    case "prop":
      return [
        [ta("card.distribution"), withoutLabel(item.cardLocationText)],
        [ta("card.propBackground"), item.subtitle],
        [ta("card.propDescription"), item.description],
      ];
    case "wardrobe": {
      const from = textOf(raw.from_sc);
      const to = textOf(raw.to_sc);
      const shots = from && to ? (from === to ? from : `${from}—${to}`) : item.subtitle.replace(/^.*｜本套服装适用分镜：/, "");
      return [
        [ta("card.shots"), shots],
        [ta("card.reason"), textOf(raw.redesign_reason) || ta("card.noReason")],
        [ta("card.clothing"), textOf(raw.clothing) || item.description],
      ];
    }
  }
}

/** A strip that scrolls by dragging; a click right after a drag is swallowed. */
function DragStrip({ children }: { children: React.ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const drag = useRef<{ x: number; left: number; moved: boolean } | null>(null);
  const lastDrag = useRef(0);
  return (
    <div
      ref={ref}
      className="flex gap-2 overflow-x-auto pb-1"
      onPointerDown={(event) => {
        if (event.pointerType === "touch") return;
        drag.current = { x: event.clientX, left: ref.current?.scrollLeft ?? 0, moved: false };
      }}
      onPointerMove={(event) => {
        const state = drag.current;
        if (!state || !ref.current) return;
        const dx = event.clientX - state.x;
        if (!state.moved && Math.abs(dx) < 4) return;
        state.moved = true;
        ref.current.scrollLeft = state.left - dx;
      }}
      onPointerUp={() => {
        if (drag.current?.moved) lastDrag.current = Date.now();
        drag.current = null;
      }}
      onPointerLeave={() => {
        drag.current = null;
      }}
      onClickCapture={(event) => {
        if (Date.now() - lastDrag.current < 250) {
          event.stopPropagation();
          event.preventDefault();
        }
      }}
    >
      {children}
    </div>
  );
}

interface MenuEntry {
  action: CardAction;
  label: string;
  disabled?: boolean;
  danger?: boolean;
}

/**
 * A card's menu. Until it is first opened it is a plain button: a library shows hundreds of cards,
 * and their closed menus cost more to mount than the rest of the cards. Its entries are made when
 * it opens.
 */
function CardMenu({ label, icon, disabled, entries, onSelect }: { label: string; icon: ReactNode; disabled: boolean; entries: () => MenuEntry[]; onSelect(action: CardAction): void }) {
  const [open, setOpen] = useState<boolean | null>(null);
  const trigger = (extra: React.ComponentProps<"button"> = {}) => (
    <button type="button" className={ICON_BUTTON} aria-label={label} title={label} aria-haspopup="menu" disabled={disabled} {...extra}>
      {icon}
    </button>
  );
  if (open === null) {
    return trigger({
      onPointerDown: (event) => {
        if (event.button !== 0 || event.ctrlKey) return;
        event.preventDefault();
        setOpen(true);
      },
      onKeyDown: (event) => {
        if (event.key !== "Enter" && event.key !== " " && event.key !== "ArrowDown") return;
        event.preventDefault();
        setOpen(true);
      },
      onClick: () => setOpen(true),
    });
  }
  return (
    <DropdownMenu open={open} onOpenChange={setOpen}>
      <DropdownMenuTrigger asChild>{trigger()}</DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        {entries().map((entry) => (
          <DropdownMenuItem key={entry.action} disabled={entry.disabled} className={entry.danger ? "text-destructive" : undefined} onSelect={() => onSelect(entry.action)}>
            {entry.label}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

/** The entries of a card's regenerate and more menus. */
function menuEntries({ item, placeholder, mainOnly, refining, voiceBusy, pictures }: AssetCardProps, narrator: boolean): { regenerate: MenuEntry[]; more: MenuEntry[] } {
  const word = kindWord(item.kind);
  const regenerate: Array<[CardAction, string, boolean]> = [];
  const more: Array<[CardAction, string, boolean?]> = [];
  if (placeholder) {
    more.push(["merge-source", ta("card.mergeAsset")], ["delete-source", ta("card.deleteAsset"), true]);
  } else if (item.kind === "character") {
    if (!narrator) {
      regenerate.push(["regen-portrait", ta("card.regenPortrait"), !!pictures.main?.generating]);
      if (!mainOnly) regenerate.push(["regen-turnaround", ta("card.regenTurnaround"), !!pictures.turnaround?.generating]);
    }
    regenerate.push(["regen-voice", ta("card.regenVoice"), !!voiceBusy]);
    more.push(["refine", refining ? ta("card.refining") : ta("card.refine")]);
    if (!narrator) {
      more.push(["upload-portrait", ta("card.uploadPortrait")]);
      if (!mainOnly) more.push(["upload-turnaround", ta("card.uploadTurnaround")]);
    }
    more.push(["add-voice", ta("card.addVoice")]);
    if (narrator) more.push(["narrator-voice", ta("card.narratorVoice")]);
    if (!narrator) more.push(["add-reference-video", ta("card.addReferenceVideo")], ["merge", ta("card.mergeCharacter")], ["delete", ta("card.deleteCharacter"), true]);
  } else if (item.kind === "wardrobe") {
    regenerate.push(["regen-wardrobe", mainOnly ? ta("card.regenWardrobe") : ta("card.regenWardrobeTurnaround"), !!pictures.main?.generating]);
    more.push(["upload-reference", ta("card.uploadReference")], ["delete", ta("card.deleteWardrobe"), true]);
  } else {
    more.push(["merge", ta("card.mergeKind", { kind: word })], ["upload-reference", ta("card.uploadReference")], ["delete", ta("card.deleteKind", { kind: word }), true]);
  }
  return {
    regenerate: regenerate.map(([action, label, disabled]) => ({ action, label, disabled })),
    more: more.map(([action, label, danger]) => ({ action, label, danger })),
  };
}

export function AssetCard(props: AssetCardProps) {
  const { item, source, placeholder, projectPath, mainOnly, busy, pictures, onAction, onPreview, renderVoice, videoVersion } = props;
  const absolute = (path?: string | null) => (path ? `${projectPath.replace(/[\\/]+$/, "")}/${path}` : null);
  const Icon = KIND_ICONS[item.kind];
  const narrator = item.kind === "character" && isNarratorRecord(item.raw);
  const title = item.kind === "scene" ? textOf(item.raw.group) || item.name : narrator ? narratorText(item.name) : item.name;
  const act = (action: CardAction) => () => onAction(action, item);
  // Characters and wardrobes have something to regenerate; scenes and props one button for it.
  const regenerates = !placeholder && (item.kind === "character" || item.kind === "wardrobe");
  const entries = () => menuEntries(props, narrator);

  const main = pictures.main;
  return (
    <article className={cn("flex min-h-[290px] min-w-[264px] flex-col gap-2 rounded-lg border bg-card p-3", placeholder && "bg-amber-50/60 dark:bg-amber-950/20")} data-asset-id={item.id} aria-labelledby={`asset-title-${item.id}`}>
      <header className="flex items-center gap-2">
        <Icon className="size-4 shrink-0 text-muted-foreground" aria-hidden />
        <h3 id={`asset-title-${item.id}`} className="min-w-0 flex-1 truncate text-sm font-semibold" title={title} data-member-content>
          {title}
        </h3>
        {placeholder ? <span className="rounded bg-amber-100 px-1.5 text-xs text-amber-800">{ta("card.pending")}</span> : null}
        {!placeholder ? (
          <button type="button" className={ICON_BUTTON} aria-label={ta("card.edit")} title={ta("card.edit")} disabled={busy} onClick={act("edit")}>
            <Edit3 className="size-4" />
          </button>
        ) : null}
        {!placeholder && (item.kind === "scene" || item.kind === "prop") ? (
          <button type="button" className={ICON_BUTTON} aria-label={ta("card.regenPicture")} title={ta("card.regenPicture")} disabled={busy || !!main?.generating} onClick={act("regen-picture")}>
            <RefreshCw className="size-4" />
          </button>
        ) : null}
        {regenerates ? (
          <CardMenu label={ta("card.regenerate")} icon={<RefreshCw className="size-4" />} disabled={busy} entries={() => entries().regenerate} onSelect={(action) => onAction(action, item)} />
        ) : null}
        <CardMenu label={ta("card.more")} icon={<MoreHorizontal className="size-4" />} disabled={busy} entries={() => entries().more} onSelect={(action) => onAction(action, item)} />
      </header>

      {placeholder ? (
        <div className="flex flex-1 items-center justify-center rounded-md border border-dashed text-sm text-muted-foreground">{ta("card.targetPending")}</div>
      ) : (
        <>
          <Fields rows={cardRows(item)} />
          {item.kind === "character" && !narrator ? (
            <DragStrip>
              <PictureTile
                className={cn("h-36 shrink-0", mainOnly ? "w-full" : "w-32")}
                projectPath={projectPath}
                path={main?.path}
                version={main?.version}
                generating={main?.generating}
                error={main?.error}
                label={mainOnly ? undefined : ta("tile.portrait")}
                onOpen={() => main?.path && onPreview(main.path, ta("tile.portrait"))}
              />
              {!mainOnly ? (
                <PictureTile
                  className="h-36 w-48 shrink-0"
                  projectPath={projectPath}
                  path={pictures.turnaround?.path}
                  version={pictures.turnaround?.version}
                  generating={pictures.turnaround?.generating}
                  error={pictures.turnaround?.error}
                  label={ta("tile.turnaround")}
                  onOpen={() => pictures.turnaround?.path && onPreview(pictures.turnaround.path, ta("tile.turnaround"))}
                />
              ) : null}
              {item.referenceVideoPath ? (
                <div className="h-36 w-48 shrink-0">
                  <ReferenceVideoTile
                    videoPath={absolute(item.referenceVideoPath)!}
                    thumbnailPath={absolute(item.referenceVideoThumbnailPath)}
                    isLocal={item.referenceVideoIsLocal}
                    version={videoVersion}
                    onPlay={act("play-video")}
                  />
                </div>
              ) : null}
            </DragStrip>
          ) : null}
          {narrator ? <NarratorPictureNote /> : null}
          {item.kind === "character" ? renderVoice?.(item) : null}
          {item.kind === "wardrobe" ? (
            <div className="grid grid-cols-[3fr_2fr] gap-2">
              <PictureTile
                className="h-36"
                projectPath={projectPath}
                path={main?.path}
                version={main?.version}
                generating={main?.generating}
                error={main?.error}
                label={mainOnly ? ta("tile.wardrobeMain") : ta("tile.wardrobeTurnaround")}
                onOpen={() => main?.path && onPreview(main.path, ta("tile.wardrobeTurnaround"))}
              />
              {item.referenceVideoPath ? (
                <ReferenceVideoTile
                  videoPath={absolute(item.referenceVideoPath)!}
                  thumbnailPath={absolute(item.referenceVideoThumbnailPath)}
                  isLocal={item.referenceVideoIsLocal}
                  version={videoVersion}
                  onPlay={act("play-video")}
                />
              ) : null}
            </div>
          ) : null}
          {item.kind === "scene" || item.kind === "prop" ? (
            <PictureTile
              className="h-40"
              projectPath={projectPath}
              path={main?.path}
              version={main?.version}
              generating={main?.generating}
              error={main?.error}
              labelMode="none"
              label={ta("tile.asset")}
              onOpen={() => main?.path && onPreview(main.path, ta("tile.asset"))}
            />
          ) : null}
        </>
      )}
      {source && !placeholder ? (
        <button type="button" className="mt-auto rounded-md border border-dashed p-2 text-left text-xs" onClick={act("edit")}>
          <div className="flex items-center gap-1 font-medium">
            <ImageIcon className="size-3" aria-hidden />
            {ta("card.sourceAsset")} · {kindWord(source.kind)} · {source.name}
          </div>
          <div className="truncate text-muted-foreground">{source.subtitle}</div>
          <div className="line-clamp-2 text-muted-foreground">{textOf(source.raw.description) || ta("card.noDescription")}</div>
        </button>
      ) : null}
    </article>
  );
}
