// Image-to-video clip section: one clip per shot picture, as long as the shot's speech.
import { useCallback, useEffect, useMemo, useState } from "react";
import { FolderOpen, Play, RefreshCw, Square } from "lucide-react";
import { Checkbox, RadioGroup, Select } from "@/lib/forms";
import { openVideoPlayerWindow } from "@/lib/windows/openers";
import { Button, Spinner } from "@/lib/ui";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { baseName, messageOf, trimmed } from "../common";
import { Badge, Box, Empty, projectFileSrc, SectionHeader, Thumb, useConfigItems, usePick, useRunEnded, useSectionDeps, useSectionRun } from "../ui";
import { pair } from "../texts";
import { clipGroup, clipLength, eligibleClipRows, partTag, videoOptions, type ClipRow, type VideoOption } from "./model";
import { generateClips, loadClips, type ClipData } from "./run";

const SOURCE = "视频片段生成";

function ClipPreview({ row, project, deps, stamp }: { row: ClipRow; project: ClipData["project"]; deps: ReturnType<typeof useSectionDeps>; stamp: number }) {
  const [poster, setPoster] = useState("");
  useEffect(() => {
    let live = true;
    const frame = `output/videos/first_frames/${row.sceneId}.jpg`;
    const clip = deps.files.buildAbsoluteProjectPath(project as { projectPath?: string }, row.clip);
    const out = deps.files.buildAbsoluteProjectPath(project as { projectPath?: string }, frame);
    if (clip && out)
      deps.media
        .extractFirstFrame(clip, out)
        .then(() => live && setPoster(projectFileSrc(project, frame, Date.now())))
        .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [deps, project, row.clip, row.sceneId, stamp]);
  const open = () => {
    const path = deps.files.buildAbsoluteProjectPath(project as { projectPath?: string }, row.clip);
    if (!path) return void deps.toast.info(pair("视频文件路径未就绪", "The video file path is not ready"));
    void openVideoPlayerWindow({ source: path, title: row.sceneId, isLocalFile: true, localPath: path }).catch(() => undefined);
  };
  return (
    <button type="button" className="block w-full text-left" onClick={open}>
      <Thumb className="aspect-video w-full" src={poster} alt={row.sceneId} empty="▶" />
      <span className="text-xs text-muted-foreground">{pair(`已生成：${baseName(row.clip)}`, `Generated: ${baseName(row.clip)}`)}</span>
    </button>
  );
}

export default function ImageToVideoClipSection({ projectId, section }: SectionComponentProps & { flowVariant?: string }) {
  const pick = usePick();
  const deps = useSectionDeps(projectId, section.id, section.title || SOURCE);
  const fetchItems = useConfigItems(clipGroup(section.id));
  const [data, setData] = useState<ClipData>({ project: null, rows: [] });
  const [loading, setLoading] = useState(true);
  const [modelsLoading, setModelsLoading] = useState(true);
  const [genMode, setGenMode] = useState<"batch" | "single">("batch");
  const [chosen, setChosen] = useState("");
  const [resolution, setResolution] = useState("720P");
  const [skipExisting, setSkipExisting] = useState(true);
  const [options, setOptions] = useState<VideoOption[]>([]);
  const [optionName, setOptionName] = useState("");
  const [stamp, setStamp] = useState(() => Date.now());
  const run = useSectionRun(projectId, section.id);
  const generating = run.running;

  // A reload after a run is quiet: the run's own last line stays on the bar.
  const load = useCallback(async (quiet = false) => {
    setLoading(true);
    if (!quiet) deps.status.running(pair("加载视频片段", "Loading video clips"), pair("扫描 assets/env 与 assets/audios", "Scanning assets/env and assets/audios"));
    try {
      const next = await loadClips(deps, projectId);
      setData(next);
      setStamp(Date.now());
      const mode = trimmed(next.project?.projectMode);
      if (!quiet)
        deps.status.success(
          pair("视频片段已加载", "Video clips loaded"),
          pair(`可生成 ${eligibleClipRows(next.rows, mode).length} / 已生成 ${next.rows.filter((r) => r.clip).length}`, `ready ${eligibleClipRows(next.rows, mode).length} / generated ${next.rows.filter((r) => r.clip).length}`),
        );
    } catch (e) {
      const message = messageOf(e);
      deps.toast.error(pair(`加载视频片段失败：${message}`, `Failed to load video clips: ${message}`));
      deps.status.error(pair("加载视频片段失败", "Failed to load video clips"), message);
    } finally {
      setLoading(false);
    }
  }, [deps, projectId]);

  // Shown while a run goes on, the view loads quietly so the run keeps its line on the bar.
  const { busyNow } = run;
  useEffect(() => void load(busyNow()), [load, busyNow]);
  useRunEnded(projectId, section.id, useCallback(() => load(true), [load]));
  useEffect(() => {
    let live = true;
    setModelsLoading(true);
    fetchItems()
      .then((items) => videoOptions(items, resolution))
      .catch(() => [] as VideoOption[])
      .then((list) => {
        if (!live) return;
        setOptions(list);
        setOptionName((n) => (list.some((o) => o.name === n) ? n : (list[0]?.name ?? "")));
        setModelsLoading(false);
      });
    return () => {
      live = false;
    };
  }, [fetchItems, resolution]);

  const mode = trimmed(data.project?.projectMode);
  const eligible = useMemo(() => eligibleClipRows(data.rows, mode), [data.rows, mode]);
  useEffect(() => setChosen((c) => (eligible.some((r) => r.sceneId === c) ? c : (eligible[0]?.sceneId ?? ""))), [eligible]);
  const option = options.find((o) => o.name === optionName) ?? null;
  const withClip = data.rows.filter((r) => r.clip).length;
  const busy = loading || modelsLoading || run.busy;
  const pendingClips = Math.max(0, eligible.length - eligible.filter((r) => r.clip).length);

  const generate = (single?: ClipRow) => {
    if (!option) return void deps.toast.error(pair("视频生成服务未加载", "The video service is not loaded"));
    const rows = single ? [single] : genMode === "single" ? eligible.filter((r) => r.sceneId === chosen) : eligible.filter((r) => !(skipExisting && r.clip));
    if (!rows.length) return void deps.toast.info(pair("当前没有可生成的场景", "No shots to generate"));
    // The view that shows when the run ends reloads (useRunEnded), this one or a later one.
    void run.start((token) => generateClips({ projectId, project: data.project, rows, option, resolution, token }, deps, pick));
  };

  const stop = () => {
    // Refused starts until the stopped run returns from its task, so no shot is generated twice.
    run.stop();
    deps.status.idle(pair("已停止当前视频片段生成任务", "Video clip generation stopped"));
  };

  const openFolder = () => {
    const path = data.project ? deps.files.buildAbsoluteProjectPath(data.project as { projectPath?: string }, "output/videos") : "";
    if (!path) return void deps.toast.info(pair("项目目录未就绪", "The project folder is not ready"));
    void deps.files.openLocalPath(path).catch((e: unknown) => deps.toast.error(messageOf(e)));
  };

  return (
    <div className="flex flex-col gap-4" data-testid="image-to-video-section">
      <SectionHeader
        title={section.title || pick(SOURCE, "Video clip generation")}
        description={pick("读取分镜图片与配音音频，为每个分镜生成一个 MP4 视频片段。", "Reads the storyboard images and voice audio and makes one MP4 clip per shot.")}
        actions={
          <>
            <Button size="sm" disabled={busy || !eligible.length || !option} onClick={() => generate()}>
              <Play className="size-4" />
              {pick("开始生成", "Start generation")}
            </Button>
            <Button size="sm" variant="outline" disabled={!generating} onClick={stop}>
              <Square className="size-4" />
              {pick("停止生成", "Stop generation")}
            </Button>
            <Button size="sm" variant="outline" disabled={busy} onClick={() => void load()}>
              <RefreshCw className="size-4" />
              {pick("刷新", "Refresh")}
            </Button>
            <Button size="sm" variant="outline" onClick={openFolder}>
              <FolderOpen className="size-4" />
              {pick("打开输出目录", "Open output folder")}
            </Button>
          </>
        }
      />
      <Box title={pick("生成控制", "Generation")}>
        <div className="flex flex-wrap items-center gap-4 text-sm">
          <label className="flex items-center gap-2">
            {pick("分辨率", "Resolution")}
            <Select className="w-28" value={resolution} onValueChange={setResolution} disabled={busy} options={["720P", "1080P"].map((v) => ({ value: v, label: v }))} />
          </label>
          <label className="flex items-center gap-2">
            {pick("视频生成服务", "Video service")}
            <Select
              className="w-56"
              value={optionName}
              onValueChange={setOptionName}
              disabled={busy}
              placeholder={modelsLoading ? pick("正在获取模型", "Loading models") : pick("模型配置未加载", "Model config not loaded")}
              options={options.map((o) => ({ value: o.name, label: o.name }))}
            />
          </label>
          <div className="flex items-center gap-2">
            {pick("生成模式", "Mode")}
            <RadioGroup
              orientation="horizontal"
              value={genMode}
              onValueChange={(v) => setGenMode(v as "batch" | "single")}
              disabled={busy}
              options={[
                { value: "batch", label: pick("批量生成", "Batch") },
                { value: "single", label: pick("单个生成", "Single") },
              ]}
            />
          </div>
          {genMode === "single" && (
            <label className="flex items-center gap-2">
              {pick("选择场景", "Shot")}
              <Select
                className="w-48"
                value={chosen}
                onValueChange={setChosen}
                disabled={busy}
                options={eligible.map((r) => ({ value: r.sceneId, label: `${r.sceneId}${r.clip ? pick("（已生成）", " (generated)") : ""}` }))}
              />
            </label>
          )}
          <label className="flex items-center gap-2">
            <Checkbox checked={skipExisting} onCheckedChange={(v) => setSkipExisting(v === true)} disabled={busy} />
            {pick("跳过已存在的视频文件", "Skip existing video files")}
          </label>
        </div>
        <p className="mt-2 text-xs text-muted-foreground">{pick(
            `全剧场景 ${data.rows.length} / 可生视频 ${eligible.length} / 已生成 ${withClip} / 待生成 ${pendingClips}`,
            `Shots ${data.rows.length} / ready ${eligible.length} / generated ${withClip} / to generate ${pendingClips}`,
          )}</p>
      </Box>
      <Box
        title={pick("生成结果", "Results")}
        actions={
          <span className="text-xs text-muted-foreground">
            {genMode === "single" ? pick(`单个生成：${chosen || "未选择场景"}`, `Single: ${chosen || "no shot chosen"}`) : pick("批量生成：全部可生成场景", "Batch: every shot that can be generated")}
          </span>
        }
      >
        {loading && !data.rows.length ? (
          <Spinner />
        ) : !data.rows.length ? (
          <Empty>{pick("暂无分镜图或分镜脚本。请先完成分镜图片生成。", "No storyboard images or scripts yet. Generate the storyboard images first.")}</Empty>
        ) : (
          <ul className="grid gap-3 md:grid-cols-2 xl:grid-cols-3">
            {data.rows.map((row) => {
              const length = clipLength(row, "解说模式");
              const canRun = eligible.includes(row);
              return (
                <li key={row.sceneId} className="rounded-lg border border-border p-3 text-sm" data-scene-id={row.sceneId}>
                  <div className="grid grid-cols-2 gap-2">
                    <Thumb className="aspect-video w-full" src={projectFileSrc(data.project, row.picture, stamp)} alt={row.sceneId} empty={pick("缺失", "Missing")} />
                    {row.clip ? <ClipPreview row={row} project={data.project} deps={deps} stamp={stamp} /> : <Thumb className="aspect-video w-full" src="" alt="" empty={pick("未生成", "Not generated")} />}
                  </div>
                  <div className="mt-2 flex flex-wrap items-center gap-1">
                    <span className="font-semibold">{row.sceneId}</span>
                    <Badge tone={row.part === null ? "warn" : "info"}>{partTag(row.part)}</Badge>
                    {row.clip && <Badge tone="ok">{pick("已生成", "Generated")}</Badge>}
                  </div>
                  <p className="mt-1 line-clamp-2 text-xs text-muted-foreground" data-member-content>
                    {row.prompt}
                  </p>
                  <p className="mt-1 text-xs">{pick(`分镜图：${row.picture ? baseName(row.picture) : "缺失"}`, `Image: ${row.picture ? baseName(row.picture) : "missing"}`)}</p>
                  <p className="text-xs">{pick(`音频：${row.speech ? baseName(row.speech) : "缺失"}`, `Audio: ${row.speech ? baseName(row.speech) : "missing"}`)}</p>
                  <p className="text-xs">{pick(`时长：${length === null ? "未识别" : `${length}s`}`, `Duration: ${length === null ? "unknown" : `${length}s`}`)}</p>
                  <Button size="sm" variant="outline" className="mt-2" disabled={busy || !canRun} onClick={() => generate(row)}>
                    {pick("重新生成", "Regenerate")}
                  </Button>
                </li>
              );
            })}
          </ul>
        )}
      </Box>
    </div>
  );
}
