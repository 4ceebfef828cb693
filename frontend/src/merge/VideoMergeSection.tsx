// The merge section: lists the clips of every episode, lets the member pick them and merges each
// picked episode into output/merged_videos/<EPISODE>.mp4, with optional subtitles and a label.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { Film, FolderOpen, Play, RefreshCw, Square } from "lucide-react";
import { convertFileSrc, convertMediaSrc } from "@/host";
import { mediaApi, ProjectsApi, type ProjectRecord } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { Checkbox, Input, NumberInput, Select } from "@/lib/forms";
import { frontendLogger } from "@/lib/logger";
import { countOf, distributionProfile, pickByUiLanguage } from "@/i18n";
import { getTaskService } from "@/lib/tasks/taskServices";
import { useWorkspaceStatus, type WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { Button, cn, Spinner, toast } from "@/lib/ui";
import { openVideoPlayerWindow } from "@/lib/windows/openers";
import { readWindowMemory, sectionStateKey, useSectionState, writeWindowMemory } from "@/lib/windowMemory";
import { startRun, stopRuns, useRuns } from "@/lib/workspace/runs";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { useScrollPositionKeeper } from "./ScrollPositionKeeper";
import {
  CLIPS_DIR,
  DEFAULT_LABEL_TEXTS,
  MERGED_DIR,
  buildFlatEpisodes,
  buildGroupEpisodes,
  clipDisplayName,
  clipKey,
  fitSubtitleFontSize,
  isEpisodeFolder,
  isPortrait,
  isVideoFile,
  mergedThumbnailPath,
  selectAll,
  selectOnly,
  subtitleFontSizes,
  toggleClip,
  toggleEpisode,
  type MergeEpisode,
  type Selection,
  type SourceMode,
} from "./mergeModel";
import { runMerge, type MergeDeps } from "./mergeRun";
import { forgetMergedThumbnails, requestMergedThumbnail } from "./mergedThumbnails";
import { LOG_TARGET } from "./subtitles";

type Project = ProjectRecord & { scriptLanguage?: unknown; videoResolution?: unknown };

/** Lists the clips per episode by the mode's naming rules. */
export async function loadMergeList(projectId: string, mode: SourceMode): Promise<{ project: Project | null; episodes: MergeEpisode[] }> {
  const [project, folders] = await Promise.all([
    ProjectsApi.get(projectId) as Promise<Project | null>,
    mode === "episode-groups" ? ProjectsApi.listProjectDirectories(projectId, CLIPS_DIR) : Promise.resolve([] as string[]),
  ]);
  const merged = (await ProjectsApi.listProjectFiles(projectId, MERGED_DIR)).filter(isVideoFile);
  if (mode === "flat-scenes") {
    const names = (await ProjectsApi.listProjectFiles(projectId, CLIPS_DIR)).filter(isVideoFile);
    return { project, episodes: buildFlatEpisodes(names, merged) };
  }
  const episodeFolders = folders.filter(isEpisodeFolder);
  const listings = await Promise.all(episodeFolders.map((f) => ProjectsApi.listProjectFiles(projectId, `${CLIPS_DIR}/${f}`)));
  const byFolder: Record<string, string[]> = {};
  episodeFolders.forEach((f, i) => (byFolder[f] = listings[i]));
  return { project, episodes: buildGroupEpisodes(byFolder, merged) };
}

function MergedThumbnail({ video, thumbnail, onPlay, label }: { video: string; thumbnail: string; onPlay: () => void; label: string }) {
  const [state, setState] = useState<{ src: string | null; failed: boolean }>({ src: null, failed: false });
  useEffect(() => {
    let live = true;
    setState({ src: null, failed: false });
    requestMergedThumbnail(video, thumbnail).then(
      (path) => live && setState({ src: convertFileSrc(path || thumbnail), failed: false }),
      () => live && setState({ src: null, failed: true }),
    );
    return () => {
      live = false;
    };
  }, [video, thumbnail]);
  return (
    <button type="button" onClick={onPlay} aria-label={label} className="group relative block aspect-video w-40 overflow-hidden rounded-md border border-border bg-muted">
      {state.failed ? (
        <video src={convertMediaSrc(video)} preload="metadata" muted className="size-full bg-black object-contain" />
      ) : state.src ? (
        <img src={state.src} alt="" className="size-full bg-black object-contain" />
      ) : (
        <span className="flex size-full items-center justify-center">
          <Spinner />
        </span>
      )}
      <span className="absolute inset-0 flex items-center justify-center bg-black/0 text-white opacity-0 transition group-hover:bg-black/30 group-hover:opacity-100">
        <Play className="size-6" aria-hidden />
      </span>
    </button>
  );
}

interface MergeListState {
  project: Project | null;
  episodes: MergeEpisode[];
  selection: Selection;
  loading: boolean;
}

const EMPTY_LIST: MergeListState = { project: null, episodes: [], selection: { episodes: {}, clips: {}, mode: "all" }, loading: true };
const loadSeqs = new Map<string, number>();

/**
 * Loads the list into the section's window state, so a run that ends while the member is elsewhere
 * reloads the list of whichever view is shown.
 */
async function reloadList(projectId: string, sectionId: string, mode: SourceMode, status: WorkspaceStatusPublisher, L: (zh: string, en: string) => string): Promise<void> {
  const key = sectionStateKey(projectId, sectionId, "list");
  const seq = (loadSeqs.get(key) ?? 0) + 1;
  loadSeqs.set(key, seq);
  const current = () => loadSeqs.get(key) === seq;
  const update = (patch: Partial<MergeListState>) => writeWindowMemory(key, { ...(readWindowMemory<MergeListState>(key) ?? EMPTY_LIST), ...patch }, true);
  update({ loading: true });
  status.running(L("加载视频片段列表", "Loading video clip list"), mode === "flat-scenes" ? "output/videos" : "output/videos/EPxx");
  try {
    const result = await loadMergeList(projectId, mode);
    if (!current()) return;
    update({ project: result.project, episodes: result.episodes, selection: selectAll(result.episodes) });
    const clips = result.episodes.reduce((n, e) => n + e.files.length, 0);
    const done = result.episodes.filter((e) => e.merged).length;
    status.success(
      L("视频片段列表已加载", "Video clip list loaded"),
      L(`${clips} 个视频文件｜${result.episodes.length} 集｜${done} 集已合成`, `${countOf(clips, "video file")} | ${countOf(result.episodes.length, "episode")} | ${done} merged`),
    );
  } catch (error) {
    if (!current()) return;
    const e = errorText(error);
    toast.error(L(`加载视频片段列表失败：${e}`, `Failed to load video clip list: ${e}`));
    status.error(L("加载视频片段列表失败", "Failed to load video clip list"), e);
  } finally {
    if (current()) update({ loading: false });
  }
}

export default function VideoMergeSection({ projectId, section, sourceMode }: SectionComponentProps & { sourceMode?: SourceMode }) {
  const mode: SourceMode = sourceMode === "flat-scenes" ? "flat-scenes" : "episode-groups";
  const { i18n } = useTranslation();
  const language = i18n.language;
  const L = useCallback((zh: string, en: string) => pickByUiLanguage(language, zh, en), [language]);
  const status = useWorkspaceStatus({ projectId, sectionId: section.id, source: section.title });
  const keepScroll = useScrollPositionKeeper(`premium-video-synthesis:${projectId}:${section.id}:group-list`);

  const [list, setList] = useSectionState<MergeListState>(projectId, section.id, "list", EMPTY_LIST);
  const { project, episodes, selection, loading } = list;
  const setSelection = (next: (s: Selection) => Selection) => setList((l) => ({ ...l, selection: next(l.selection) }));
  const runScope = { projectId, sectionId: section.id, kind: "merge" };
  const runs = useRuns(projectId, section.id, "merge");
  const merging = runs.length > 0;
  const mergeRunning = runs.some((r) => r.status === "running");
  const [addSubtitle, setAddSubtitle] = useState(false);
  const [subtitleFontSize, setSubtitleFontSize] = useState(24);
  const [addLabel, setAddLabel] = useState(false);
  const [labelText, setLabelText] = useState(() => pickByUiLanguage(language, DEFAULT_LABEL_TEXTS.zh, DEFAULT_LABEL_TEXTS.en));
  const [labelFontSize, setLabelFontSize] = useState<number | null>(16);
  const [skipMerged, setSkipMerged] = useState(true);

  const portrait = isPortrait(project?.videoResolution);
  useEffect(() => setSubtitleFontSize((size) => fitSubtitleFontSize(size, portrait)), [portrait]);
  useEffect(() => {
    setLabelText((text) => (text === DEFAULT_LABEL_TEXTS.zh || text === DEFAULT_LABEL_TEXTS.en ? pickByUiLanguage(language, DEFAULT_LABEL_TEXTS.zh, DEFAULT_LABEL_TEXTS.en) : text));
  }, [language]);

  const load = useCallback(() => reloadList(projectId, section.id, mode, status, L), [projectId, section.id, mode, status, L]);

  useEffect(() => {
    void load();
  }, [load]);

  const openOutputFolder = useCallback(async (record: Project | null = project) => {
    const root = String(record?.projectPath ?? "").trim();
    if (!root) {
      toast.error(L("项目目录未加载，无法打开合成结果目录", "Project folder is not loaded, so the output folder cannot be opened."));
      return;
    }
    const outputDir = ProjectsApi.buildAbsoluteProjectPath(record, MERGED_DIR);
    try {
      await ProjectsApi.openLocalPath(outputDir);
    } catch (error) {
      const e = errorText(error);
      toast.error(L(`打开合成结果目录失败：${e}`, `Failed to open output folder: ${e}`));
      void frontendLogger.error("[VideoSynthesis] open merged directory failed", { projectId, outputDir, error: e }, LOG_TARGET);
    }
  }, [project, projectId, L]);

  const play = useCallback(
    async (episode: MergeEpisode) => {
      if (!String(project?.projectPath ?? "").trim()) {
        toast.error(L("项目路径为空，无法播放视频", "Project path is empty, so the video cannot be played."));
        return;
      }
      const pathOf = (e: MergeEpisode) => ProjectsApi.buildAbsoluteProjectPath(project, `${MERGED_DIR}/${e.mergedFile ?? `${e.episode}.mp4`}`);
      const withFiles = episodes.filter((e) => e.mergedFile);
      const items = withFiles.map((e) => ({ source: pathOf(e), isLocalFile: true, localPath: pathOf(e), title: L(`播放视频 - ${e.episode}`, `Play video - ${e.episode}`) }));
      const index = Math.max(0, withFiles.findIndex((e) => e.episode === episode.episode));
      const path = pathOf(episode);
      try {
        await openVideoPlayerWindow({
          source: path,
          isLocalFile: true,
          localPath: path,
          title: L(`播放视频 - ${episode.episode}`, `Play video - ${episode.episode}`),
          playlistItems: items,
          currentIndex: index,
        });
      } catch (error) {
        toast.error(L(`播放视频失败：${errorText(error)}`, `Failed to play video: ${errorText(error)}`));
      }
    },
    [episodes, project, L],
  );

  const startMerge = () => {
    const options = { addSubtitle, subtitleFontSize, addLabel, labelText, labelFontSize: labelFontSize ?? 16, skipMerged };
    const deps: MergeDeps = {
      media: mediaApi,
      files: ProjectsApi,
      createTaskService: () => getTaskService(),
      status,
      toast,
      log: frontendLogger,
      pick: L,
      editionUiLanguage: distributionProfile.uiLanguage,
    };
    const picked = { list: episodes, selection };
    // Refused while a run of the section has not returned, a stopped one included: two runs never
    // write the same merged file.
    void startRun(runScope, (run) =>
      runMerge(
        {
          projectId,
          project,
          loadProject: () => ProjectsApi.get(projectId) as Promise<Project | null>,
          list: picked.list,
          selection: picked.selection,
          mode,
          options,
          token: {
            get stopped() {
              return run.stopped();
            },
          },
          onStarted: () => {
            for (const e of picked.list) forgetMergedThumbnails(ProjectsApi.buildAbsoluteProjectPath(project, `${MERGED_DIR}/${e.episode}.mp4`));
          },
          reloadList: load,
          openOutputFolder: () => openOutputFolder(project ?? readWindowMemory<MergeListState>(sectionStateKey(projectId, section.id, "list"))?.project ?? null),
        },
        deps,
      ),
    );
  };

  const stop = () => {
    stopRuns(runScope);
    const text = L("已请求停止当前视频合成任务", "Requested to stop the current video synthesis task.");
    status.idle(text);
    toast.info(text);
  };

  const clipCount = episodes.reduce((n, e) => n + e.files.length, 0);
  const mergedCount = episodes.filter((e) => e.merged).length;
  const busy = merging || loading;
  const dropDown = [
    { value: "all", label: L("全部分片", "All Episodes") },
    ...episodes.map((e) => ({ value: e.episode, label: e.episode })),
    ...(selection.mode === "custom" ? [{ value: "custom", label: L("自定义选择", "Custom selection"), disabled: true }] : []),
  ];
  const fontSizes = useMemo(() => subtitleFontSizes(portrait).map((n) => ({ value: String(n), label: `${n} px` })), [portrait]);

  return (
    <div className="flex h-full min-h-0 flex-col gap-4" data-testid="video-merge-section" data-source-mode={mode}>
      <section className="rounded-xl border border-border bg-card p-4" aria-label={L("合成控制选项", "Synthesis options")}>
        <h3 className="mb-3 text-sm font-semibold">{L("合成控制选项", "Synthesis options")}</h3>
        <div className="flex flex-wrap items-end gap-x-6 gap-y-3">
          <label className="flex flex-col gap-1 text-xs text-muted-foreground">
            {L("选择分片", "Choose Episodes")}
            <Select
              aria-label={L("选择分片", "Choose Episodes")}
              className="w-40"
              value={selection.mode}
              options={dropDown}
              disabled={merging || loading || episodes.length === 0}
              onValueChange={(v) => setSelection(() => (v === "all" ? selectAll(episodes) : selectOnly(episodes, v)))}
            />
          </label>
          <div className="flex flex-col gap-2">
            <label className="flex items-center gap-2 text-sm">
              <Checkbox data-testid="merge-add-subtitle" checked={addSubtitle} onCheckedChange={setAddSubtitle} />
              {L("添加字幕", "Add subtitles")}
            </label>
            <label className="flex items-center gap-2 text-xs text-muted-foreground">
              {L("字幕字体大小", "Subtitle font size")}
              <Select
                aria-label={L("字幕字体大小", "Subtitle font size")}
                className="h-8 w-24"
                value={String(subtitleFontSize)}
                options={fontSizes}
                disabled={!addSubtitle}
                onValueChange={(v) => setSubtitleFontSize(Number(v))}
              />
            </label>
          </div>
          <div className="flex flex-col gap-2">
            <label className="flex items-center gap-2 text-sm">
              <Checkbox data-testid="merge-add-label" checked={addLabel} onCheckedChange={setAddLabel} />
              {L("添加左上角标识", "Add top-left label")}
            </label>
            <div className="flex items-center gap-2 text-xs text-muted-foreground">
              <label className="flex items-center gap-2">
                {L("左上角文案", "Top-left label text")}
                <Input className="h-8 w-56" value={labelText} disabled={!addLabel} onChange={(e) => setLabelText(e.target.value)} aria-label={L("左上角文案", "Top-left label text")} />
              </label>
              <label className="flex items-center gap-2">
                {L("字体大小", "Font size")}
                <NumberInput className="h-8 w-16" integer min={10} max={30} value={labelFontSize} disabled={!addLabel} onChange={setLabelFontSize} aria-label={L("字体大小", "Font size")} />
              </label>
            </div>
          </div>
          <div className="ml-auto flex items-center gap-3">
            <label className="flex items-center gap-2 text-sm">
              <Checkbox data-testid="merge-skip-merged" checked={skipMerged} disabled={merging} onCheckedChange={setSkipMerged} />
              {L("跳过已合成", "Skip merged")}
            </label>
            {mergeRunning ? (
              <Button variant="destructive" onClick={stop} data-testid="merge-stop">
                <Square className="size-4" aria-hidden />
                {L("停止合成", "Stop")}
              </Button>
            ) : (
              <Button onClick={startMerge} disabled={merging || loading || clipCount === 0} data-testid="merge-start">
                <Film className="size-4" aria-hidden />
                {L("开始合成", "Merge")}
              </Button>
            )}
          </div>
        </div>
      </section>

      <section className="flex min-h-0 flex-1 flex-col rounded-xl border border-border bg-card">
        <header className="flex items-center justify-between border-b border-border px-4 py-3">
          <h3 className="text-sm font-semibold">{L("视频文件列表", "Episode Videos")}</h3>
          <div className="flex gap-2">
            <Button size="sm" variant="outline" onClick={() => void load()} disabled={busy}>
              <RefreshCw className={cn("size-4", loading && "animate-spin")} aria-hidden />
              {L("刷新", "Refresh")}
            </Button>
            <Button size="sm" variant="outline" onClick={() => void openOutputFolder()} disabled={busy || !project}>
              <FolderOpen className="size-4" aria-hidden />
              {L("打开合成结果目录", "Open folder")}
            </Button>
          </div>
        </header>
        <div ref={keepScroll} data-scroll-preserve-id="premium-video-synthesis-group-list" className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-4 *:shrink-0">
          {loading && episodes.length === 0 ? (
            <div className="flex justify-center py-10">
              <Spinner />
            </div>
          ) : episodes.length === 0 ? (
            <p className="py-10 text-center text-sm text-muted-foreground">{L("视频目录为空，请先生成视频片段", "The video folder is empty. Generate video clips first.")}</p>
          ) : (
            episodes.map((ep) => {
              const mergedPath = ep.mergedFile ? ProjectsApi.buildAbsoluteProjectPath(project, `${MERGED_DIR}/${ep.mergedFile}`) : "";
              return (
                <article key={ep.episode} className="rounded-lg border border-border bg-background p-3" data-episode={ep.episode}>
                  <div className="flex items-center gap-3">
                    <Checkbox
                      aria-label={ep.episode}
                      checked={selection.episodes[ep.episode] === true}
                      disabled={merging}
                      onCheckedChange={(on) => setSelection((s) => toggleEpisode(episodes, s, ep.episode, on))}
                    />
                    <h4 className="text-sm font-semibold">{L(`${ep.episode} (${ep.files.length}个片段)`, `${ep.episode} (${countOf(ep.files.length, "clip")})`)}</h4>
                    <span
                      className={cn(
                        "rounded-full px-2 py-0.5 text-xs",
                        ep.merged ? "bg-emerald-500/15 text-emerald-700 dark:text-emerald-300" : "bg-muted text-muted-foreground",
                      )}
                    >
                      {ep.merged ? L("已合成", "Merged") : L("未合成", "Not merged")}
                    </span>
                  </div>
                  <div className="mt-3 flex gap-4">
                    <div className="grid flex-1 grid-cols-[repeat(auto-fill,minmax(8rem,1fr))] content-start gap-2">
                      {ep.files.map((file) => (
                        <label key={file} title={file} className="flex items-center gap-2 rounded-md border border-border px-2 py-1.5 text-xs">
                          <Checkbox
                            checked={selection.clips[clipKey(ep.episode, file)] === true}
                            disabled={merging}
                            onCheckedChange={(on) => setSelection((s) => toggleClip(episodes, s, ep.episode, file, on))}
                          />
                          <span className="truncate">{clipDisplayName(file, L)}</span>
                        </label>
                      ))}
                    </div>
                    <div className="flex shrink-0 flex-col gap-1">
                      <span className="text-xs text-muted-foreground">{L("合成结果", "Merged Result")}</span>
                      {mergedPath ? (
                        <MergedThumbnail video={mergedPath} thumbnail={ProjectsApi.buildAbsoluteProjectPath(project, mergedThumbnailPath(mergedPath))} onPlay={() => void play(ep)} label={L(`播放视频 - ${ep.episode}`, `Play video - ${ep.episode}`)} />
                      ) : (
                        <span className="flex aspect-video w-40 flex-col items-center justify-center gap-1 rounded-md border border-dashed border-border text-xs text-muted-foreground">
                          <Film className="size-5" aria-hidden />
                          {L("暂无", "None")}
                        </span>
                      )}
                    </div>
                  </div>
                </article>
              );
            })
          )}
        </div>
        {episodes.length > 0 && (
          <footer className="border-t border-border px-4 py-2 text-xs text-muted-foreground" data-testid="merge-summary">
            {L(`找到 ${clipCount} 个视频文件，共 ${episodes.length} 集，已合成 ${mergedCount} 集`, `Found ${countOf(clipCount, "video file")} across ${countOf(episodes.length, "episode")}, ${mergedCount} merged`)}
          </footer>
        )}
      </section>
    </div>
  );
}
