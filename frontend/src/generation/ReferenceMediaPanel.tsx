import { useRef, useState, type DragEvent } from "react";
import { FolderPlus, Music, Upload, X } from "lucide-react";
import { convertFileSrc, convertMediaSrc, dialog } from "@/host";
import { ProjectsApi } from "@/lib/api";
import type { VideoGroupProfile } from "@/lib/storyboard/videoGroupProfile";
import { describeError } from "@/lib/tasks/taskRecords";
import { Button, cn, toast } from "@/lib/ui";
import { openImagePreviewWindow, openVideoPlayerWindow } from "@/lib/windows/openers";
import { pathsOfDrop } from "./dropPaths";
import type { AssetFilter } from "./ProjectAssetPicker";
import { ProjectAssetPickerOnDemand } from "./ProjectAssetPickerOnDemand";
import {
  formatMediaDuration,
  loadAssetCandidates,
  mediaKindOf,
  MEDIA_LIST_NAMES,
  areaPickCounts,
  newAssetPaths,
  REFERENCE_DIALOG_FILTERS,
  WHITELIST_DIALOG_FILTERS,
  type MediaItem,
  type MediaListName,
  type MediaLists,
} from "./referenceMedia";
import { fileNameOf, isHttpUrl } from "./taskRecords";

type Pick2 = (zh: string, en: string) => string;
type Area = "whitelist" | "reference";

export interface ReferenceMediaPanelProps {
  projectId: string;
  projectFolder: string;
  mainOnly: boolean;
  lists: MediaLists;
  labels: Map<string, string>;
  whitelistUsable: boolean;
  limits: VideoGroupProfile;
  hideProjectAssetButtons: boolean;
  english: boolean;
  pick: Pick2;
  onAdd(area: Area, paths: string[]): void;
  onRemove(list: MediaListName, id: string): void;
  /** The area under a pointer position (window drag-and-drop), for highlighting. */
  dropTarget: Area | null;
  registerArea(area: Area, element: HTMLElement | null): void;
}

export function ReferenceMediaPanel(props: ReferenceMediaPanelProps) {
  const { lists, labels, pick } = props;
  const [highlight, setHighlight] = useState<Area | null>(null);
  const [assetDialog, setAssetDialog] = useState<Area | null>(null);
  const shown = highlight ?? props.dropTarget;

  const allItems = MEDIA_LIST_NAMES.filter((n) => n !== "whitelist" || props.whitelistUsable).flatMap((name) => lists[name]);

  const upload = async (area: Area) => {
    try {
      const chosen = await dialog.open({ multiple: true, filters: area === "whitelist" ? WHITELIST_DIALOG_FILTERS : REFERENCE_DIALOG_FILTERS });
      const paths = Array.isArray(chosen) ? chosen : chosen ? [chosen] : [];
      if (paths.length) props.onAdd(area, paths);
    } catch (error) {
      const text = describeError(error);
      toast.error(area === "whitelist" ? pick(`选择素材失败：${text}`, `Failed to select media: ${text}`) : pick(`选择参考内容失败：${text}`, `Failed to select reference media: ${text}`));
    }
  };

  const open = async (item: MediaItem) => {
    const kind = mediaKindOf(item.path);
    const entry = (i: MediaItem) => ({ source: i.path, isLocalFile: !isHttpUrl(i.path), localPath: isHttpUrl(i.path) ? null : i.path, title: labels.get(i.id) ?? fileNameOf(i.path) });
    try {
      if (kind === "video") {
        const videos = allItems.filter((i) => mediaKindOf(i.path) === "video");
        await openVideoPlayerWindow({ ...entry(item), playlistItems: videos.map(entry), currentIndex: videos.indexOf(item) });
      } else if (kind === "image") {
        const pictures = allItems.filter((i) => mediaKindOf(i.path) === "image");
        await openImagePreviewWindow({ ...entry(item), previewItems: pictures.map(entry), currentIndex: pictures.indexOf(item) });
      }
    } catch (error) {
      toast.error(pick(`打开预览失败：${describeError(error)}`, `Failed to open preview: ${describeError(error)}`));
    }
  };

  const area = (which: Area) => {
    const items = which === "whitelist" ? lists.whitelist : [...lists.images, ...lists.videos, ...lists.audios];
    const listOf = (item: MediaItem): MediaListName => (which === "whitelist" ? "whitelist" : (MEDIA_LIST_NAMES.find((n) => n !== "whitelist" && lists[n].includes(item)) ?? "images"));
    const disabled = which === "whitelist" && !props.whitelistUsable;
    return (
      <div
        ref={(el) => props.registerArea(which, el)}
        className={cn("flex min-w-0 flex-1 flex-col gap-2 rounded-lg border border-dashed p-3", shown === which && !disabled ? "border-primary bg-primary/5" : "border-border")}
        onDragOver={(e: DragEvent) => {
          e.preventDefault();
          if (!disabled) setHighlight(which);
        }}
        onDragLeave={() => setHighlight(null)}
        onDrop={(e: DragEvent) => {
          e.preventDefault();
          setHighlight(null);
          if (disabled) return;
          const paths = pathsOfDrop(e.dataTransfer);
          if (paths.length) props.onAdd(which, paths);
        }}
        data-testid={which === "whitelist" ? "free-video-whitelist" : "free-video-references"}
      >
        <div className="flex flex-wrap items-center gap-2">
          <span className="text-sm font-medium">{which === "whitelist" ? pick("报白素材", "Whitelist") : pick("参考素材", "Reference media")}</span>
          <div className="ml-auto flex gap-2">
            <Button size="sm" variant="outline" onClick={() => void upload(which)} disabled={disabled}>
              <Upload className="size-4" />
              {pick("上传本地文件", "Upload local files")}
            </Button>
            {!props.hideProjectAssetButtons && (
              <Button size="sm" variant="outline" onClick={() => setAssetDialog(which)} disabled={disabled}>
                <FolderPlus className="size-4" />
                {pick("添加项目资产", "Add project assets")}
              </Button>
            )}
          </div>
        </div>
        {disabled && (
          <p className="text-xs text-amber-600">
            {pick("当前模型不支持报白，报白区素材不会参与生成。", "The selected model does not support whitelisting, so whitelisted assets will not be used.")}{" "}
            {pick("如需作为参考素材，请添加到右侧参考素材区。", "To use these files as references, add them to the reference media area.")}
          </p>
        )}
        <div className="flex flex-wrap gap-2">
          {items.map((item) => (
            <MediaTile key={item.id} item={item} label={labels.get(item.id) ?? ""} pick={pick} onOpen={() => void open(item)} onRemove={() => props.onRemove(listOf(item), item.id)} dimmed={disabled} />
          ))}
          {items.length === 0 && <p className="text-xs text-muted-foreground">{pick("拖入文件或点击上传", "Drop files here or upload")}</p>}
        </div>
      </div>
    );
  };

  return (
    <div className="flex flex-col gap-3 md:flex-row">
      {area("whitelist")}
      {area("reference")}
      {assetDialog && (
        <ProjectAssetPickerOnDemand
          title={pick("添加项目资产", "Add project assets")}
          filters={ASSET_FILTERS}
          pick={pick}
          load={async () => {
            const all = await loadAssetCandidates(ProjectsApi, props.projectId, props.projectFolder, { mainOnly: props.mainOnly, english: props.english });
            const usable = assetDialog === "whitelist" ? all.filter((c) => c.mediaType !== "audio") : all;
            if (usable.length === 0) {
              toast.info(assetDialog === "whitelist" ? pick("当前没有可添加到报白区的图片或视频。", "No images or videos can be added to the whitelist area.") : pick("当前没有可添加的项目图片视频音频。", "No project images, videos, or audio can be added."));
            }
            return usable;
          }}
          count={(picked) => areaPickCounts(lists, assetDialog, picked)}
          max={{ image: props.limits.maxImages, video: props.limits.maxVideos, audio: assetDialog === "whitelist" ? 0 : props.limits.maxAudios }}
          counterText={(n, max) => pick(`已选择：图片 ${n.image}/${max.image} · 视频 ${n.video}/${max.video} · 音频 ${n.audio}/${max.audio}`, `Selected: Images ${n.image}/${max.image} · Videos ${n.video}/${max.video} · Audio ${n.audio}/${max.audio}`)}
          onClose={() => setAssetDialog(null)}
          onAdd={(picked) => {
            const paths = newAssetPaths(lists, picked);
            props.onAdd(assetDialog, paths);
            toast.success(assetDialog === "whitelist" ? pick(`已添加 ${paths.length} 个报白资产。`, `Added ${paths.length} whitelisted assets.`) : pick(`已添加 ${paths.length} 个参考素材。`, `Added ${paths.length} reference items.`));
            setAssetDialog(null);
          }}
        />
      )}
    </div>
  );
}

// Only one audio tile plays at a time.
let playingAudio: HTMLAudioElement | null = null;

function MediaTile({ item, label, pick, onOpen, onRemove, dimmed }: { item: MediaItem; label: string; pick: Pick2; onOpen(): void; onRemove(): void; dimmed: boolean }) {
  const kind = mediaKindOf(item.path);
  const audio = useRef<HTMLAudioElement | null>(null);
  const [audioSeconds, setAudioSeconds] = useState<number | undefined>();
  const seconds = item.duration ?? audioSeconds;
  const title = kind === "audio" || kind === "video" ? (seconds ? `${label} (${formatMediaDuration(seconds)})` : label) : label;
  const play = () => {
    const element = audio.current;
    if (!element) return;
    if (playingAudio && playingAudio !== element) playingAudio.pause();
    playingAudio = element;
    element.play().catch((e) => toast.error(pick(`播放音频失败：${describeError(e)}`, `Failed to play audio: ${describeError(e)}`)));
  };
  return (
    <div className={cn("relative flex w-28 flex-col gap-1", dimmed && "opacity-50")} data-media-label={label} title={fileNameOf(item.path)}>
      <button type="button" className="flex h-20 w-28 items-center justify-center overflow-hidden rounded-md border border-border bg-muted" onClick={kind === "audio" ? play : onOpen}>
        {kind === "image" && <img src={item.previewUrl} alt={label} className="size-full object-cover" />}
        {kind === "video" && (item.thumbnail ? <img src={convertFileSrc(item.thumbnail)} alt={label} className="size-full object-cover" /> : <video src={isHttpUrl(item.path) ? item.path : convertMediaSrc(item.path)} muted preload="metadata" className="size-full object-cover" />)}
        {kind === "audio" && <Music className="size-6 text-muted-foreground" />}
      </button>
      {kind === "audio" && <audio ref={audio} src={isHttpUrl(item.path) ? item.path : convertMediaSrc(item.path)} preload="metadata" onLoadedMetadata={(e) => setAudioSeconds(e.currentTarget.duration || undefined)} />}
      <span className="truncate text-xs">{title}</span>
      <button type="button" aria-label={pick("移除", "Remove")} className="absolute right-0.5 top-0.5 rounded bg-background/80 p-0.5" onClick={onRemove}>
        <X className="size-3" />
      </button>
    </div>
  );
}

const ASSET_FILTERS: readonly AssetFilter[] = [
  { value: "all", zh: "全部", en: "All" },
  { value: "character", zh: "角色", en: "Character" },
  { value: "character_audio", zh: "角色音色", en: "Character voice" },
  { value: "character_reference_video", zh: "角色参考视频", en: "Character reference video" },
  { value: "character_wardrobe", zh: "角色换装", en: "Wardrobe" },
  { value: "scene", zh: "场景", en: "Scene" },
  { value: "prop", zh: "道具", en: "Prop" },
];
