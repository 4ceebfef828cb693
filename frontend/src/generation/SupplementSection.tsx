import { useEffect, useState, useSyncExternalStore } from "react";
import { FolderOpen, FolderPlus, Play, RefreshCw, Upload, X } from "lucide-react";
import { convertFileSrc, dialog } from "@/host";
import { countOf, isEnglish } from "@/i18n";
import { mediaApi, ProjectsApi } from "@/lib/api";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { remoteConfigClient } from "@/lib/tasks/remoteConfig";
import { loadTaskService } from "@/lib/tasks/loadTaskServices";
import { describeError } from "@/lib/tasks/taskRecords";
import { createPercentProgress, createWorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { Button, cn, ConfirmDialog, EmptyState, FullScreenPanel, Spinner, toast } from "@/lib/ui";
import { loadAssetCandidates } from "./referenceMedia";
import type { AssetFilter } from "./ProjectAssetPicker";
import { ProjectAssetPickerOnDemand } from "./ProjectAssetPickerOnDemand";
import { extractFrameTo, useFirstFrame } from "./firstFrames";
import { useScrollPositionKeeper } from "@/lib/scrollMemory";
import { useWindowMemory } from "@/lib/windowMemory";
import { openVideoPlayerWindow } from "@/lib/windows/openers";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { SupplementController, type GroupView } from "./supplement/supplementController";
import { windowController } from "./windowController";
import { MAX_ACTIVE, pickerCounts, referenceCardName, shownStatusText, sceneListText, SUPPLEMENT_MODEL_GROUP, supplementFolder, supplementLimits, SYNC_INTERVAL_MS, type Revision } from "./supplement/supplementModel";

export default function SupplementSection({ projectId, section }: SectionComponentProps) {
  const { region, uiLanguage } = useLumetraAuth();
  const english = isEnglish(uiLanguage);
  const pick = (zh: string, en: string) => (english ? en : zh);
  const source = section.title;
  const controller = windowController(projectId, section.id, "supplement", { english, region, uiLanguage }, (binding) => {
    const publisher = createWorkspaceStatusPublisher({ projectId, sectionId: section.id, source });
    return new SupplementController({
      projectId,
      sectionId: section.id,
      files: ProjectsApi,
      taskClient: loadTaskService,
      loadModelItems: () => remoteConfigClient.getConfigItems({ region: binding.region, language: binding.uiLanguage, group: SUPPLEMENT_MODEL_GROUP }),
      durationOf: async (p) => (await mediaApi.getDuration(p)).duration,
      english: () => binding.english,
      status: (state, message, detail, percent) => publisher.publish({ state, message, detail, progress: percent === undefined ? undefined : createPercentProgress({ percent }) }),
      toast: { success: (t) => toast.success(t), warning: (t) => toast.warning(t), error: (t) => toast.error(t) },
    });
  });
  const state = useSyncExternalStore(controller.subscribe, controller.getState);
  const viewKey = `${projectId}:${section.id}:supplement-group-list`;
  // The selected part stays for the window.
  const [part, setPart] = useWindowMemory<number | null>(viewKey, null);
  const [erase, setErase] = useState<{ revision: Revision; title: string } | null>(null);
  // Bumped after a subtitle removal rewrote a clip, so its preview is extracted again.
  const [frameVersion, setFrameVersion] = useState(0);
  const keepScroll = useScrollPositionKeeper(viewKey);

  useEffect(() => {
    void controller.load();
  }, [controller]);
  useEffect(() => {
    if (state.active.length === 0) return;
    const timer = setInterval(() => void controller.sync(), SYNC_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [controller, state.active.length]);

  const parts = [...new Set(state.groups.map((g) => g.part))];
  const shownPart = part !== null && parts.includes(part) ? part : null;
  const groups = shownPart === null ? state.groups : state.groups.filter((g) => g.part === shownPart);

  const play = async (path: string, title: string) => {
    const absolute = controller.absolute(path);
    try {
      await openVideoPlayerWindow({ source: absolute, isLocalFile: !/^https?:/i.test(absolute), localPath: absolute, title: referenceCardName({ name: "", path: absolute }) || title });
    } catch (error) {
      toast.error(pick(`打开播放器失败：${describeError(error)}`, `Failed to open player: ${describeError(error)}`));
    }
  };
  // Pictures (and anything not played) open in the system's viewer.
  const openFile = async (path: string) => {
    try {
      await ProjectsApi.openLocalPath(controller.absolute(path));
    } catch (error) {
      toast.error(pick(`打开文件失败：${describeError(error)}`, `Failed to open file: ${describeError(error)}`));
    }
  };
  const openFolder = async () => {
    if (!state.project) return toast.error(pick("当前项目未加载", "Current project is not loaded"));
    const candidates = shownPart === null ? state.groups.slice(0, 1) : groups;
    if (candidates.length === 0) return toast.error(pick("当前没有可打开的补镜头分组", "No clip revision group is available to open."));
    const withOutput = candidates.find((g) => g.outputPath || g.revisionCount > 0);
    const folder = withOutput ? supplementFolder(withOutput.sceneIds) : "output/videos/reference_video_clips";
    await ProjectsApi.openLocalPath(controller.absolute(folder)).catch((e) => toast.error(describeError(e)));
  };

  const editor = state.editor;
  return (
    <section className="flex flex-col gap-4" data-testid="supplement-section">
      <div className="flex flex-wrap items-center gap-2 rounded-xl border border-border bg-card p-4">
        <h3 className="text-sm font-semibold">{pick("视频分组", "Video Groups")}</h3>
        {state.active.length > 0 && <span className="text-xs text-sky-600">{pick(`当前有 ${state.active.length} 个生成中的视频任务`, `${state.active.length} video tasks currently generating`)}</span>}
        <div className="ml-auto flex gap-2">
          <Button size="sm" variant="outline" onClick={() => void controller.load()} disabled={state.loading}>
            <RefreshCw className={cn("size-4", state.loading && "animate-spin")} />
            {pick("刷新列表", "Refresh List")}
          </Button>
          <Button size="sm" variant="outline" onClick={() => void openFolder()}>
            <FolderOpen className="size-4" />
            {pick("打开补镜头文件夹", "Open Clip Revision Folder")}
          </Button>
        </div>
        <div className="flex w-full flex-wrap gap-1">
          {parts.map((p) => {
            const ofPart = state.groups.filter((g) => g.part === p);
            const done = ofPart.filter((g) => g.status === "success" && g.outputPath).length;
            return (
              <Button key={p} size="sm" variant={shownPart === p ? "default" : "outline"} onClick={() => setPart(shownPart === p ? null : p)}>
                {`EP${String(p).padStart(2, "0")} · ${pick(`已补 ${done}/${ofPart.length}`, `${done}/${ofPart.length}`)}`}
              </Button>
            );
          })}
        </div>
      </div>
      {state.loading && state.groups.length === 0 ? (
        <Spinner />
      ) : groups.length === 0 ? (
        <EmptyState title={pick("当前没有生成中的视频分组", "No video groups are available for clip revisions yet. Finish video clip generation and grouping first.")} />
      ) : (
        <div ref={keepScroll} data-scroll-preserve-id="supplement-group-list" className="grid max-h-[calc(100vh-15rem)] gap-3 overflow-y-auto [grid-template-columns:repeat(auto-fill,minmax(280px,1fr))]" data-testid="supplement-group-list">
          {groups.map((g) => (
            <GroupCard key={g.key} group={g} pick={pick} running={state.active.some((a) => a.groupKey === g.key)} onOpen={() => void controller.openEditor(g)} onPlay={() => void play(g.outputPath, g.title)} onPlaySource={() => g.sourceVideo && void play(g.sourceVideo, g.title)} absolute={(p) => controller.absolute(p)} projectFolder={String(state.project?.projectPath ?? "")} />
          ))}
        </div>
      )}
      {editor && (
        <FullScreenPanel isOpen title={pick(`补镜头 - ${editor.group.title}`, `Clip Revision - ${editor.group.title}`)} onClose={() => controller.closeEditor()}>
          <Editor controller={controller} pick={pick} english={english} frameVersion={frameVersion} onPlay={(p, t) => void play(p, t)} onOpenFile={(p) => void openFile(p)} onErase={(revision, title) => setErase({ revision, title })} />
        </FullScreenPanel>
      )}
      <ConfirmDialog
        isOpen={!!erase}
        title={pick("去字幕", "Remove subtitles")}
        message={erase ? [pick(`确认对 ${erase.title} 执行去字幕吗？`, `Remove subtitles from ${erase.title}?`), pick("处理完成后将直接覆盖原视频文件。", "The original video file will be overwritten when processing completes."), pick("生成时间预计 5-10 分钟。", "Estimated time: 5-10 minutes.")].join("\n") : ""}
        onCancel={() => setErase(null)}
        onConfirm={() => {
          const chosen = erase;
          setErase(null);
          if (chosen) void controller.removeSubtitles(chosen.revision, chosen.title).then(() => setFrameVersion((v) => v + 1));
        }}
      />
    </section>
  );
}

function useGroupThumbnail(group: GroupView, absolute: (path: string) => string, projectFolder: string): string {
  const [thumb, setThumb] = useState("");
  const source = group.sourceVideo ? absolute(group.sourceVideo) : "";
  useEffect(() => {
    if (!source || /^https?:/i.test(source) || !projectFolder) return;
    let live = true;
    const stem = (source.split(/[\\/]/).pop() ?? "").replace(/\.[^.]+$/, "");
    const name = `${group.sceneIds[0] ?? ""}_${stem}`.replace(/[^A-Za-z0-9_-]+/g, "_");
    extractFrameTo(source, `${projectFolder.replace(/[\\/]+$/, "")}/output/videos/thumbnails/${name}.jpg`).then(
      (path) => live && setThumb(path),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [source, projectFolder, group.sceneIds]);
  return thumb;
}

function GroupCard({ group, pick, running, onOpen, onPlay, onPlaySource, absolute, projectFolder }: { group: GroupView; pick: (zh: string, en: string) => string; running: boolean; onOpen(): void; onPlay(): void; onPlaySource(): void; absolute: (path: string) => string; projectFolder: string }) {
  const thumb = useGroupThumbnail(group, absolute, projectFolder);
  return (
    <article className="flex flex-col gap-2 rounded-lg border border-border bg-card p-3" data-group-key={group.key}>
      <div className="flex items-center gap-2">
        <h4 className="text-sm font-semibold">{group.title}</h4>
        <span className={cn("ml-auto rounded px-1.5 py-0.5 text-xs", running ? "bg-sky-500/15 text-sky-600" : "bg-secondary")}>{running ? pick("生成中", "Generating") : pick(`已补 ${group.revisionCount} 个`, `${group.revisionCount} clip revisions`)}</span>
      </div>
      <p className="text-xs text-muted-foreground">{group.sceneIds.length ? sceneListText(group.sceneIds) : pick("暂无分镜", "No scenes yet")}</p>
      <p className="text-xs" data-member-content>
        {group.summary}
      </p>
      {group.sourceVideo && (
        <button type="button" className="flex h-24 items-center justify-center overflow-hidden rounded bg-muted text-muted-foreground" onClick={onPlaySource}>
          {thumb ? <img src={convertFileSrc(thumb)} alt={group.title} className="size-full object-cover" /> : <Play className="size-5" />}
        </button>
      )}
      <p className="text-xs text-muted-foreground">{`${pick("分镜数量", "Scene count")} ${group.sceneIds.length} · ${pick("补镜头", "Clip Revision")} ${group.revisionCount}`}</p>
      <div className="flex gap-2">
        {group.status === "success" && group.outputPath && (
          <Button size="sm" variant="outline" onClick={onPlay}>
            {pick("播放补镜头", "Play Revision")}
          </Button>
        )}
        <Button size="sm" onClick={onOpen} data-testid="supplement-open">
          {pick("进入补镜头", "Revise Clip")}
        </Button>
      </div>
    </article>
  );
}

/** A video's first frame under output/videos/thumbnails; the play icon until it is there. */
function VideoThumb({ path, projectFolder, version = 0, title, onPlay }: { path: string; projectFolder: string; version?: number; title: string; onPlay(): void }) {
  const frame = useFirstFrame(path, projectFolder, version, "output/videos/thumbnails", 48);
  return (
    <button type="button" className="flex h-12 w-20 shrink-0 items-center justify-center overflow-hidden rounded border border-border bg-muted text-muted-foreground" onClick={onPlay} aria-label={title}>
      {frame.path ? <img src={`${convertFileSrc(frame.path)}?v=${version}`} alt={title} className="size-full object-cover" data-testid="supplement-video-thumb" /> : <Play className="size-4" />}
    </button>
  );
}

function Editor({
  controller,
  pick,
  english,
  frameVersion,
  onPlay,
  onOpenFile,
  onErase,
}: {
  controller: SupplementController;
  pick: (zh: string, en: string) => string;
  english: boolean;
  frameVersion: number;
  onPlay(path: string, title: string): void;
  onOpenFile(path: string): void;
  onErase(revision: Revision, title: string): void;
}) {
  const state = useSyncExternalStore(controller.subscribe, controller.getState);
  const editor = state.editor!;
  const group = editor.group;
  const selectedScenes = group.scenes.filter((s) => editor.selected.includes(s.sceneId));
  const seconds = selectedScenes.reduce((sum, s) => sum + Math.max(1, s.duration), 0);
  const model = state.models.find((m) => m.name === editor.modelName);
  const limits = supplementLimits(model);
  const count = (t: string) => editor.references.filter((r) => r.mediaType === t).length;
  const groupActive = state.active.filter((a) => a.groupKey === group.key);
  const full = state.active.length >= MAX_ACTIVE;
  const projectFolder = String(state.project?.projectPath ?? "");

  const [assets, setAssets] = useState<boolean | null>(null);
  const upload = async (whitelist: boolean) => {
    const chosen = await dialog.open({ multiple: true, filters: [{ name: pick("参考素材", "Reference assets"), extensions: ["png", "jpg", "jpeg", "webp", "mp4", "mov", "m4v", "mp3", "wav", "m4a", "aac"] }] }).catch(() => null);
    const paths = Array.isArray(chosen) ? chosen : chosen ? [chosen] : [];
    if (paths.length) await controller.addUploads(paths, whitelist).catch((e) => toast.error(describeError(e)));
  };

  return (
    <div className="grid gap-4 p-4 lg:grid-cols-[1fr_1fr]" data-testid="supplement-editor">
      {assets !== null && (
        <ProjectAssetPickerOnDemand
          title={pick("添加项目资产", "Add Project Assets")}
          filters={ASSET_FILTERS}
          pick={pick}
          load={async () => {
            // Turnarounds are always offered here; voices are character audio.
            const all = await loadAssetCandidates(ProjectsApi, state.project ? String(state.project.id ?? "") : "", projectFolder, { mainOnly: false, english: pick("zh", "en") === "en", fallbackName: "项目资产" });
            return all
              .filter((c) => !(assets && c.mediaType === "audio"))
              .map((c) => (c.kindLabel === "角色音色" ? { ...c, kindLabel: "角色音频", label: c.label.replace(/^[^·]+·/, `${pick("角色音频", "Character audio")} ·`) } : c));
          }}
          count={(picked) => pickerCounts(editor.references, picked, limits)}
          max={{ image: limits.maxImages, video: limits.maxVideos, audio: limits.maxAudios }}
          counterText={(n, max) => pick(`已选择：图片 ${n.image}/${max.image} · 视频 ${n.video}/${max.video} · 音频 ${n.audio}/${max.audio}`, `Selected: images ${n.image}/${max.image} · videos ${n.video}/${max.video} · audio ${n.audio}/${max.audio}`)}
          // Above the editor's full-window panel.
          layer="top"
          onClose={() => setAssets(null)}
          onAdd={(chosen) => {
            controller.addProjectAssets(chosen, assets);
            setAssets(null);
          }}
        />
      )}
      <div className="flex flex-col gap-3">
        <p className="text-sm font-medium">{pick(`${editor.selected.length} 个分镜 · ${seconds}s`, `${countOf(editor.selected.length, "scene")} · ${seconds}s`)}</p>
        <div className="flex flex-col gap-2">
          {group.scenes.map((s) => (
            <label key={s.sceneId} className={cn("flex cursor-pointer gap-2 rounded-md border p-2 text-sm", editor.selected.includes(s.sceneId) ? "border-primary" : "border-border")}>
              <input type="checkbox" checked={editor.selected.includes(s.sceneId)} onChange={() => void controller.toggleScene(s.sceneId)} data-scene-id={s.sceneId} />
              <div className="min-w-0">
                <p className="font-medium" data-member-content>{`${s.sceneId.replace(/^EP\d+_/, "")} · ${s.title} · ${Math.max(1, s.duration)}s`}</p>
                <p className="line-clamp-2 text-xs text-muted-foreground" data-member-content={s.videoDescription || s.sceneDescription ? "" : undefined}>
                  {s.videoDescription || s.sceneDescription || pick("暂无镜头描述", "No scene description yet")}
                </p>
              </div>
            </label>
          ))}
        </div>
        <textarea className="h-56 w-full resize-y rounded-md border border-border bg-background p-2 font-mono text-xs" value={editor.prompt} onChange={(e) => controller.setEditor({ prompt: e.target.value })} data-testid="supplement-prompt" data-member-content />
        <div className="flex flex-wrap items-center gap-2">
          <select className="h-8 rounded-md border border-border bg-background px-2 text-sm" value={editor.modelName} onChange={(e) => controller.setEditor({ modelName: e.target.value })}>
            {state.models.length === 0 && <option value="">{pick("模型配置未加载", "Model configuration not loaded")}</option>}
            {state.models.map((m) => (
              <option key={m.name} value={m.name}>
                {m.name}
              </option>
            ))}
          </select>
          <Button size="sm" variant="outline" onClick={() => void controller.savePrompt()}>
            {pick("保存提示词", "Save prompt")}
          </Button>
          <Button size="sm" onClick={() => void controller.generate()} disabled={full} data-testid="supplement-generate">
            {pick("生成视频", "Generate video")}
          </Button>
        </div>
        <p className="text-xs text-muted-foreground">
          {full
            ? pick("项目已有 10 个补镜头任务正在运行，请等待任务完成后再发起。", "10 clip revision tasks are already running in this project. Wait for one to finish before starting another.")
            : groupActive.length
              ? pick(`本组有 ${groupActive.length} 个补镜头视频生成中 · 仍可继续发起 · 项目并发 ${state.active.length}/10`, `${groupActive.length} clip revision ${groupActive.length === 1 ? "task is" : "tasks are"} generating in this group · You can start another · Project concurrency ${state.active.length}/10`)
              : pick("提示：视频生成时可关闭弹窗，不影响视频生成", "Tip: you can close this panel while the video is generating.")}
        </p>
      </div>
      <div className="flex flex-col gap-3">
        <div className="rounded-lg border border-border p-3">
          <div className="flex items-center gap-2">
            <span className="text-sm font-medium">{pick("参考文件", "References")}</span>
            <span className="text-xs text-muted-foreground">{pick(`图片 ${count("image")}/${limits.maxImages} · 视频 ${count("video")}/${limits.maxVideos} · 音频 ${count("audio")}/${limits.maxAudios}`, `Images ${count("image")}/${limits.maxImages} · Videos ${count("video")}/${limits.maxVideos} · Audio ${count("audio")}/${limits.maxAudios}`)}</span>
          </div>
          {[true, false].map((whitelist) => (
            <div key={String(whitelist)} className="mt-2">
              <div className="flex items-center gap-2">
                <span className="text-xs font-medium">{whitelist ? pick("报白视频/图片", "Whitelist videos/images") : pick("参考图片/视频/音频", "Reference images/videos/audio")}</span>
                <Button className="ml-auto" size="sm" variant="outline" onClick={() => setAssets(whitelist)}>
                  <FolderPlus className="size-4" />
                  {pick("添加项目资产", "Add Project Assets")}
                </Button>
                <Button size="sm" variant="outline" onClick={() => void upload(whitelist)}>
                  <Upload className="size-4" />
                  {pick("上传本地文件", "Upload local files")}
                </Button>
              </div>
              <div className="mt-1 flex flex-wrap gap-2">
                {editor.references
                  .filter((r) => r.requiresAsset === whitelist)
                  .map((r) => {
                    const name = referenceCardName(r, english);
                    return (
                    <div key={r.refId} className="relative flex w-28 flex-col gap-1 text-xs" data-ref-label={r.label}>
                      {r.mediaType === "video" ? (
                        <VideoThumb path={controller.absolute(r.path)} projectFolder={projectFolder} title={name} onPlay={() => onPlay(r.path, name)} />
                      ) : (
                        <button
                          type="button"
                          className="flex h-16 items-center justify-center overflow-hidden rounded border border-border bg-muted"
                          onClick={() => (r.mediaType === "audio" ? onPlay(r.path, name) : onOpenFile(r.path))}
                          aria-label={name}
                          data-testid="supplement-reference-open"
                        >
                          {r.mediaType === "image" ? <img src={convertFileSrc(controller.absolute(r.path))} alt={name} className="size-full object-cover" /> : pick("音色", "Voice")}
                        </button>
                      )}
                      <span className="truncate" title={r.label} data-member-content>
                        {name}
                      </span>
                      {r.mediaType !== "audio" && (
                        <button type="button" className="text-left text-primary" onClick={() => controller.toggleWhitelist(r.refId)}>
                          {whitelist ? pick("移到参考", "Use as ref") : pick("添加报白", "Use as whitelist")}
                        </button>
                      )}
                      <button type="button" aria-label={pick("移除", "Remove")} className="absolute right-0.5 top-0.5 rounded bg-background/80 p-0.5" onClick={() => controller.removeReference(r.refId)}>
                        <X className="size-3" />
                      </button>
                    </div>
                    );
                  })}
              </div>
            </div>
          ))}
        </div>
        <div className="rounded-lg border border-border p-3">
          {controller.contextGroups(group).map(({ role, group: g }) => (
            <div key={g.key} className="flex items-center gap-2 text-xs">
              <span className="w-16 shrink-0 text-muted-foreground">{role === "previous" ? pick("上一组", "Previous group") : role === "next" ? pick("下一组", "Next group") : pick("当前组", "Current group")}</span>
              <span className="min-w-0 flex-1 truncate">{`${g.title} · ${sceneListText(g.sceneIds)}`}</span>
              {g.sourceVideo && <VideoThumb path={controller.absolute(g.sourceVideo)} projectFolder={projectFolder} title={g.title} onPlay={() => onPlay(g.sourceVideo, g.title)} />}
            </div>
          ))}
        </div>
        <div className="rounded-lg border border-border p-3" data-testid="supplement-revisions">
          <span className="text-sm font-medium">{pick("补镜头", "Clip Revisions")}</span>
          {groupActive.map((a) => (
            <p key={a.id} className="mt-1 text-xs text-sky-600">{`${sceneListText(a.selected)} · ${shownStatusText(a.statusText, english)}`}</p>
          ))}
          {editor.revisions.map((r) => {
            const title = `${sceneListText(r.sceneIds)}${r.current ? pick(" · 当前结果", " · Current result") : ""}`;
            return (
              <div key={r.path} className="mt-2 flex items-center gap-2 text-xs" data-revision-path={r.path}>
                <span className="min-w-0 flex-1 truncate">{title}</span>
                {r.ready && (
                  <>
                    <VideoThumb path={controller.absolute(r.path)} projectFolder={projectFolder} version={frameVersion} title={title} onPlay={() => onPlay(r.path, title)} />
                    <Button size="sm" variant="outline" onClick={() => void ProjectsApi.openLocalPath(controller.absolute(r.path.slice(0, r.path.lastIndexOf("/")))).catch((e) => toast.error(pick(`打开补镜头所在文件夹失败：${describeError(e)}`, `Failed to open the clip revision folder: ${describeError(e)}`)))}>
                      <FolderOpen className="size-4" />
                    </Button>
                    <Button size="sm" variant="outline" onClick={() => onErase(r, title)}>
                      {pick("去字幕", "Remove subtitles")}
                    </Button>
                  </>
                )}
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}

const ASSET_FILTERS: readonly AssetFilter[] = [
  { value: "all", zh: "全部", en: "All" },
  { value: "character", zh: "角色", en: "Character" },
  { value: "character_audio", zh: "角色音频", en: "Character audio" },
  { value: "character_reference_video", zh: "角色参考视频", en: "Character reference video" },
  { value: "character_wardrobe", zh: "角色换装", en: "Character wardrobe" },
  { value: "scene", zh: "场景", en: "Scene" },
  { value: "prop", zh: "道具", en: "Prop" },
];

