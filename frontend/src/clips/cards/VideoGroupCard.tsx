import { useEffect, useRef, useState, type ReactNode } from "react";
import { Film, Play, RefreshCw, Scissors, SquarePen, Undo2 } from "lucide-react";
import { convertFileSrc } from "@/host";
import { mediaApi } from "@/lib/api";
import type { ProjectFolderHolder } from "@/lib/paths";
import { buildAbsoluteProjectPath } from "@/lib/paths";
import { ensureThumbnail, shotThumbnailPath, type PickText } from "@/lib/storyboard";
import { Button, cn } from "@/lib/ui";
import { failureUserText } from "../generation/failureText";
import { canPlayGroup, groupClipPath, type PlayableGroup } from "./playback";
import { modeLabelText } from "../grouping/labels";

export interface CardActiveTask {
  type: "video" | "smart-erase";
  startedAt: number;
}

export interface VideoGroupCardGroup extends PlayableGroup {
  title: string;
  reason?: string;
  groupModeLabel?: string;
  directorNote?: string;
  /** The saved prompt entry's prompt; empty when the group has none (it is then not generated). */
  rewrittenPrompt?: string;
}

export interface VideoGroupCardProps {
  group: VideoGroupCardGroup;
  project: ProjectFolderHolder | null;
  pick: PickText;
  busy: boolean;
  mayEditPrompt?: boolean;
  mayRegenerate: boolean;
  promptJustUpdated?: boolean;
  erasing: boolean;
  activeTask: CardActiveTask | null;
  partHasClip: boolean;
  /** The width:height of the project's frames. */
  aspect: { width: number; height: number };
  /** The reference strip and its heading, given by the reference plans. */
  references?: ReactNode;
  onPlay(): void;
  onPlayPart(): void;
  onEditPrompt?(): void;
  onRestorePrompt?(): void;
  onSmartErase(): void;
  onRegenerate(): void;
}

/** Whole seconds since the start, at least 1, ticking while mounted. */
function useElapsed(startedAt: number | null): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (startedAt === null) return undefined;
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [startedAt]);
  return startedAt === null ? 0 : Math.max(1, Math.floor((now - startedAt) / 1000) + 1);
}

function ClipPreview({ path, thumbnail, aspect, pick, onPlay }: { path: string; thumbnail: string; aspect: { width: number; height: number }; pick: PickText; onPlay(): void }) {
  const holder = useRef<HTMLButtonElement>(null);
  const [near, setNear] = useState(false);
  const [picture, setPicture] = useState<{ path: string; src: string } | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    const element = holder.current;
    if (!element || near) return undefined;
    if (typeof IntersectionObserver === "undefined") {
      setNear(true);
      return undefined;
    }
    // Measured against the list that scrolls the cards, so the margin reaches below its edge.
    const root = element.closest<HTMLElement>("[data-clip-preview-root]");
    const observer = new IntersectionObserver((entries) => entries.some((entry) => entry.isIntersecting) && setNear(true), { root, rootMargin: "320px" });
    observer.observe(element);
    return () => observer.disconnect();
  }, [near]);
  useEffect(() => {
    if (!near || !thumbnail) return undefined;
    let live = true;
    setFailed(false);
    ensureThumbnail(mediaApi, path, thumbnail).then(
      async (written) => {
        // A new clip gets a new picture; the time keeps the web view from showing the old one.
        const time = await mediaApi.getFileModifiedTimeMs(written).catch(() => null);
        if (live) setPicture({ path, src: `${convertFileSrc(written)}?t=${time ?? Date.now()}` });
      },
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [near, path, thumbnail]);
  const shown = picture?.path === path ? picture.src : "";
  return (
    <button
      ref={holder}
      type="button"
      className="relative mx-auto block max-h-72 w-full overflow-hidden rounded-md bg-black/80"
      style={{ aspectRatio: `${aspect.width} / ${aspect.height}`, maxWidth: `${(18 * aspect.width) / aspect.height}rem` }}
      onClick={onPlay}
      data-testid="video-group-card-preview"
      data-clip-path={path}
    >
      {shown && !failed ? (
        <img className="h-full w-full object-contain" src={shown} alt="" onError={() => setFailed(true)} data-testid="video-group-card-thumbnail" />
      ) : (
        <span className="absolute inset-x-0 bottom-3 text-center text-xs text-white/70">{failed ? pick("视频预览加载失败", "Video preview failed to load") : pick("正在加载视频预览…", "Loading video preview…")}</span>
      )}
      <Play className="absolute left-1/2 top-1/2 size-8 -translate-x-1/2 -translate-y-1/2 text-white/80" />
    </button>
  );
}

export function VideoGroupCard(props: VideoGroupCardProps) {
  const { group, project, pick, busy, activeTask, erasing } = props;
  const elapsed = useElapsed(activeTask?.startedAt ?? null);
  const clip = groupClipPath(project, group);
  const failure = String(group.failureMessage ?? "").trim();
  const playable = canPlayGroup(project, group);
  const prompt = String(group.rewrittenPrompt ?? "").trim();
  const generating = activeTask?.type === "video";
  const mayEdit = props.mayEditPrompt ?? Boolean(props.onEditPrompt);
  return (
    <article className="flex flex-col gap-3 rounded-lg border border-border bg-card p-4" data-testid="video-group-card" data-group-id={group.id}>
      <header className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <h3 className="truncate text-sm font-semibold" title={group.title}>
            {group.title}
          </h3>
          {group.reason ? (
            <p className="text-xs text-muted-foreground">
              {pick("分组原因：", "Reason: ")}
              <span data-member-content>{group.reason}</span>
            </p>
          ) : group.groupModeLabel ? (
            <p className="text-xs text-muted-foreground">{pick(`分组方式：${group.groupModeLabel}`, `Mode: ${modeLabelText(group.groupModeLabel, pick)}`)}</p>
          ) : null}
        </div>
        {activeTask ? (
          <span className="shrink-0 rounded bg-primary/10 px-2 py-0.5 text-xs text-primary" data-testid="video-group-card-timer">
            {activeTask.type === "video" ? pick(`生成中 ${elapsed}s`, `Generating ${elapsed}s`) : pick(`去字幕中 ${elapsed}s`, `Removing subtitles ${elapsed}s`)}
          </span>
        ) : null}
      </header>
      {group.directorNote ? (
        <p className="text-xs">
          {`${pick("导演备注", "Director note")}${pick("：", ": ")}`}
          <span data-member-content>{group.directorNote}</span>
        </p>
      ) : null}
      <section className="flex flex-col gap-1">
        <h4 className="text-xs font-medium text-muted-foreground">{pick("视频", "Video")}</h4>
        {generating ? (
          <div className="flex flex-col items-center justify-center gap-1 rounded-md border border-dashed p-4 text-xs" style={{ aspectRatio: `${props.aspect.width} / ${props.aspect.height}` }}>
            <Film className="size-5 animate-pulse" />
            <span>{pick("正在生成中，请稍后", "Generating, please wait")}</span>
            <span className="text-muted-foreground">{pick(`已等待 ${elapsed}s`, `Waited ${elapsed}s`)}</span>
          </div>
        ) : failure ? (
          <div className="rounded-md border border-destructive/40 bg-destructive/5 p-3 text-xs" data-testid="video-group-card-failure">
            <p className="font-medium text-destructive">{pick("生成失败", "Generation failed")}</p>
            <p className="mt-1 break-words">{failureUserText(failure, pick)}</p>
          </div>
        ) : clip ? (
          <ClipPreview path={clip} thumbnail={thumbnailOf(project, group, clip)} aspect={props.aspect} pick={pick} onPlay={props.onPlay} />
        ) : (
          <p className="rounded-md border border-dashed p-4 text-center text-xs text-muted-foreground">{pick("当前还没有视频", "No video yet")}</p>
        )}
      </section>
      <section className={cn("flex flex-col gap-1 rounded-md p-2 transition-colors", props.promptJustUpdated && "bg-primary/10")}>
        <h4 className="text-xs font-medium text-muted-foreground">{pick("分组提示词", "Group prompt")}</h4>
        <p className="line-clamp-4 whitespace-pre-wrap text-xs" data-testid="video-group-card-prompt" data-member-content={prompt ? "" : undefined}>
          {prompt || pick("暂无分组提示词", "No group prompt available.")}
        </p>
      </section>
      {props.references}
      <footer className="flex flex-wrap gap-2">
        <Button size="sm" variant="outline" disabled={!playable || busy} onClick={props.onPlay} data-testid="video-group-card-play">
          <Play className="size-3.5" />
          {pick("播放视频", "Play video")}
        </Button>
        <Button size="sm" variant="outline" disabled={!props.partHasClip || busy || Boolean(failure)} onClick={props.onPlayPart} data-testid="video-group-card-play-part">
          <Play className="size-3.5" />
          {pick(`从头播放 ${episodeText(group.partNum)} 分片`, `Play ${episodeText(group.partNum)} from start`)}
        </Button>
        {props.onEditPrompt ? (
          <Button size="sm" variant="outline" disabled={!mayEdit || !prompt} onClick={props.onEditPrompt} data-testid="video-group-card-edit-prompt">
            <SquarePen className="size-3.5" />
            {pick("修改提示词", "Edit prompt")}
          </Button>
        ) : null}
        {props.onRestorePrompt ? (
          <Button size="sm" variant="ghost" disabled={busy} onClick={props.onRestorePrompt}>
            <Undo2 className="size-3.5" />
            {pick("恢复系统提示词", "Restore system prompt")}
          </Button>
        ) : null}
        <Button size="sm" variant="outline" disabled={!clip || busy || erasing} onClick={props.onSmartErase} data-testid="video-group-card-erase">
          <Scissors className="size-3.5" />
          {erasing ? pick("去字幕处理中...", "Removing subtitles...") : pick("去字幕", "Remove subtitles")}
        </Button>
        <Button size="sm" disabled={!props.mayRegenerate} onClick={props.onRegenerate} data-testid="video-group-card-regenerate">
          <RefreshCw className="size-3.5" />
          {pick("重新生成视频", "Regenerate video")}
        </Button>
      </footer>
    </article>
  );
}

/** The preview picture of the group's first shot with a clip, absolute. */
function thumbnailOf(project: ProjectFolderHolder | null, group: PlayableGroup, clip: string): string {
  const shot = group.scenes.find((item) => String(item.videoPath ?? "").trim());
  return shot?.sceneId ? buildAbsoluteProjectPath(project, shotThumbnailPath(shot.sceneId, clip)) : "";
}

const episodeText = (part: number) => `EP${String(part).padStart(2, "0")}`;
