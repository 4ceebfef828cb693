// Scene and prop section: identifies the scenes and props of every shot, then pictures them.
import { useCallback, useEffect, useMemo, useState } from "react";
import { FolderOpen, Play, RefreshCw, Square, Upload } from "lucide-react";
import { dialog } from "@/host";
import { Checkbox, RadioGroup, Select } from "@/lib/forms";
import { useProjectQuery } from "@/lib/query/projects";
import { Button, Spinner } from "@/lib/ui";
import { useSectionState } from "@/lib/windowMemory";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { messageOf } from "../common";
import { Badge, Box, Empty, SectionHeader, useConfigItems, useLoadGeneration, usePick, useRunEnded, useSectionDeps, useSectionRun } from "../ui";
import { countOf, pair } from "../texts";
import { currentPicture, referenceKindName, resolveReferences, scenePropPicturePath, type Kind, type ShotItem } from "./model";
import { generatePictures, identify, loadSceneProps, pictureCandidates, uploadPicture, type ScenePropsData } from "./run";

const ep = (n: number) => `EP${String(n).padStart(2, "0")}`;
const EMPTY: ScenePropsData = { files: [], storyboards: [], models: [], available: [] };

export default function ScenePropsSection({ projectId, section }: SectionComponentProps) {
  const pick = usePick();
  const deps = useSectionDeps(projectId, section.id);
  const fetchModels = useConfigItems("ref_scene_props_image_model_dropdown");
  const { data: project } = useProjectQuery(projectId);
  const generation = useLoadGeneration();
  const [data, setData] = useState<ScenePropsData>(EMPTY);
  const [modelKey, setModelKey] = useState("");
  const [loading, setLoading] = useState(true);
  // What a run reports stays with the window, so a view shown while (or after) it runs shows it.
  const [error, setError] = useSectionState(projectId, section.id, "error", "");
  const [progress, setProgress] = useSectionState(projectId, section.id, "progress", "");
  const steps = useSectionRun(projectId, section.id);
  const step = steps.job as "step1" | "step2" | null;
  const [scope, setScope] = useState<"all" | "part">("all");
  const [scopePart, setScopePart] = useState<number | null>(null);
  const [overwrite, setOverwrite] = useState(false);
  const [selectedParts, setSelectedParts] = useState<number[]>([]);
  const [skipExisting, setSkipExisting] = useState(true);
  const [strategy, setStrategy] = useState("keep_desc_regen_image");
  const [filter, setFilter] = useState<number | null>(null);
  const [uploading, setUploading] = useState(false);

  const load = useCallback(async () => {
    const n = generation.next();
    setLoading(true);
    setError("");
    try {
      const next = await loadSceneProps(deps.files, projectId, fetchModels);
      if (!generation.current(n)) return;
      setData(next);
      setModelKey((k) => (next.models.some((m) => m.key === k) ? k : (next.models[0]?.key ?? "")));
      setScopePart((p) => p ?? next.storyboards[0]?.part ?? null);
    } catch (e) {
      if (!generation.current(n)) return;
      setData(EMPTY);
      setModelKey("");
      setError(messageOf(e));
    } finally {
      if (generation.current(n)) setLoading(false);
    }
  }, [deps, fetchModels, generation, projectId, setError]);

  useEffect(() => void load(), [load]);
  useRunEnded(projectId, section.id, load);

  const callbacks = { progress: setProgress, error: setError, files: (files: ScenePropsData["files"], available: string[]) => setData((d) => ({ ...d, files, available })) };
  const model = data.models.find((m) => m.key === modelKey) ?? null;
  const candidates = useMemo(() => pictureCandidates(data.files, selectedParts, skipExisting, data.available), [data, selectedParts, skipExisting]);
  const scoped = scope === "all" ? data.storyboards : data.storyboards.filter((b) => b.part === scopePart);
  const partsWithShots = [...new Set(data.files.filter((f) => f.shots.length).map((f) => f.part))].sort((a, b) => a - b);
  const busy = steps.busy;

  const run = async (kind: "step1" | "step2") => {
    if (busy) return;
    if (kind === "step1" && !scoped.length) return;
    if (kind === "step2" && (!candidates.length || !model)) return;
    setError("");
    // The view shown when the run ends reloads (useRunEnded).
    await steps.start(async (token) => {
      if (kind === "step1") await identify({ projectId, storyboards: scoped, loaded: data.files, overwrite, token }, deps, callbacks);
      else
        await generatePictures(
          { projectId, candidates, files: data.files, available: data.available, model: model!, regenerateDescription: strategy === "regen_desc_and_image", token },
          deps,
          callbacks,
        );
    }, kind);
  };

  const stop = () => {
    steps.stop();
    setProgress(pair("正在停止当前任务...", "Stopping the current task..."));
  };

  const upload = async (shot: ShotItem, kind: Kind, name: string) => {
    const chosen = await dialog.open({ multiple: false, filters: [{ name: "Image", extensions: ["png", "jpg", "jpeg", "webp"] }] });
    const source = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!source) return;
    setUploading(true);
    try {
      const files = await uploadPicture(projectId, String(source), data.files, shot, kind, name, deps.files);
      const path = scenePropPicturePath(kind, name);
      setData((d) => ({ ...d, files, available: d.available.includes(path) ? d.available : [...d.available, path] }));
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setUploading(false);
    }
  };

  const openFolder = () => {
    const path = project ? deps.files.buildAbsoluteProjectPath(project as { projectPath?: string }, "assets/sceneandprops") : "";
    const done = path ? deps.files.openLocalPath(path) : deps.files.openDirectory(projectId);
    void done.catch((e: unknown) => setError(messageOf(e)));
  };

  const shown = data.files.filter((f) => filter === null || f.part === filter).flatMap((f) => f.shots);
  const rows = shown.map((shot) => ({ shot, refs: resolveReferences("legacy", { characters: shot.roles, scenes: shot.scenes, props: shot.props }, data.available) }));
  const sceneCount = shown.reduce((n, s) => n + s.scenes.length, 0);
  const propCount = shown.reduce((n, s) => n + s.props.length, 0);
  const missingCount = rows.reduce((n, r) => n + r.refs.missing.length, 0);
  const summary = pick(
    `${shown.length} 个分镜｜${sceneCount} 个场景｜${propCount} 个道具｜${missingCount} 个缺失引用`,
    `${countOf(shown.length, "shot")} | ${countOf(sceneCount, "scene")} | ${countOf(propCount, "prop")} | ${countOf(missingCount, "missing reference")}`,
  );
  const have = new Set(data.available);
  const partState = data.files
    .map((f) => {
      const entries = f.shots.flatMap((s) => [...s.scenes, ...s.props]);
      return entries.length ? { part: f.part, complete: entries.every((e) => currentPicture(e) && have.has(currentPicture(e))) } : null;
    })
    .filter((p): p is { part: number; complete: boolean } => p !== null);
  const listParts = (list: { part: number }[]) => (list.length ? list.map((p) => ep(p.part)).join("、") : pick("无", "None"));

  return (
    <div className="flex flex-col gap-4" data-testid="scene-props-section">
      <SectionHeader
        title={section.title || pick("场景道具生成", "Scene and prop generation")}
        actions={
          <Button size="sm" variant="outline" onClick={() => void load()} disabled={busy || loading}>
            <RefreshCw className="size-4" />
            {pick("刷新", "Refresh")}
          </Button>
        }
      />
      <div className="grid gap-4 lg:grid-cols-2">
        <Box
          title={pick("第一步：场景道具识别", "Step 1: identify scenes and props")}
          actions={
            <>
              <Button size="sm" disabled={busy || !scoped.length} onClick={() => void run("step1")}>
                <Play className="size-4" />
                {pick("开始生成", "Start generation")}
              </Button>
              <Button size="sm" variant="outline" disabled={step !== "step1"} onClick={stop}>
                <Square className="size-4" />
                {pick("停止生成", "Stop generation")}
              </Button>
            </>
          }
        >
          <p className="mb-3 text-xs text-muted-foreground">
            {pick("从 voice_scenes_out_part*.json 识别每集场景、道具和角色引用。", "Identifies each episode's scenes, props and character references from voice_scenes_out_part*.json.")}
          </p>
          {data.storyboards.length === 0 ? (
            <p className="text-sm text-muted-foreground">{pick("未找到可识别的 voice_scenes_out_part*.json。", "No voice_scenes_out_part*.json to identify.")}</p>
          ) : (
            <div className="flex flex-wrap items-center gap-3 text-sm">
              <RadioGroup
                orientation="horizontal"
                value={scope}
                onValueChange={(v) => setScope(v as "all" | "part")}
                disabled={busy}
                options={[
                  { value: "all", label: pick("生成全部场景", "Generate all scenes") },
                  { value: "part", label: pick("生成指定分片", "Generate one part") },
                ]}
              />
              {scope === "part" && (
                <Select
                  className="w-28"
                  value={scopePart === null ? "" : String(scopePart)}
                  onValueChange={(v) => setScopePart(Number(v))}
                  disabled={busy}
                  options={data.storyboards.map((b) => ({ value: String(b.part), label: ep(b.part) }))}
                />
              )}
              <label className="flex items-center gap-2">
                <Checkbox checked={overwrite} onCheckedChange={(v) => setOverwrite(v === true)} disabled={busy} />
                {pick("覆盖已识别的场景和道具", "Overwrite identified scenes and props")}
              </label>
            </div>
          )}
        </Box>
        <Box
          title={pick("第二步：设计场景道具", "Step 2: design scenes and props")}
          actions={
            <>
              <Button size="sm" disabled={busy || !candidates.length || !model} onClick={() => void run("step2")}>
                <Play className="size-4" />
                {pick("开始生成", "Start generation")}
              </Button>
              <Button size="sm" variant="outline" disabled={step !== "step2"} onClick={stop}>
                <Square className="size-4" />
                {pick("停止生成", "Stop generation")}
              </Button>
            </>
          }
        >
          <p className="mb-3 text-xs text-muted-foreground">
            {pick("按分片为场景和道具生成参考图，写入 assets/sceneandprops。", "Generates reference images for scenes and props by part, written to assets/sceneandprops.")}
          </p>
          <div className="flex flex-col gap-3 text-sm">
            <div className="flex flex-wrap items-center gap-3">
              {pick("选择分片：", "Parts:")}
              <label className="flex items-center gap-1">
                <Checkbox checked={selectedParts.length === 0 || selectedParts.length === partsWithShots.length} onCheckedChange={() => setSelectedParts([])} disabled={busy} />
                {pick("全选", "All")}
              </label>
              {partsWithShots.map((p) => (
                <label key={p} className="flex items-center gap-1">
                  <Checkbox
                    checked={selectedParts.length === 0 || selectedParts.includes(p)}
                    disabled={busy}
                    onCheckedChange={(v) => {
                      const base = selectedParts.length ? selectedParts : partsWithShots;
                      setSelectedParts(v === true ? [...new Set([...base, p])] : base.filter((x) => x !== p));
                    }}
                  />
                  {ep(p)}
                </label>
              ))}
            </div>
            <label className="flex items-center gap-2">
              {pick("图片生成服务：", "Image service:")}
              <Select
                className="w-48"
                value={modelKey}
                onValueChange={setModelKey}
                disabled={busy}
                placeholder={loading ? pick("正在获取模型", "Loading models") : pick("模型配置未加载", "Model config not loaded")}
                options={data.models.map((m) => ({ value: m.key, label: m.name }))}
              />
            </label>
            <div className="flex flex-wrap items-center gap-3">
              <label className="flex items-center gap-2">
                <Checkbox checked={skipExisting} onCheckedChange={(v) => setSkipExisting(v === true)} disabled={busy} />
                {pick("跳过已生成图片", "Skip generated images")}
              </label>
              <Select
                className="w-56"
                value={strategy}
                onValueChange={setStrategy}
                disabled={busy}
                options={[
                  { value: "regen_desc_and_image", label: pick("重生描述和图", "Regenerate descriptions and images") },
                  { value: "keep_desc_regen_image", label: pick("保留现有描述，仅重生图片", "Keep descriptions, regenerate images only") },
                ]}
              />
            </div>
            <p className="text-xs text-muted-foreground">{pick(`待生成 ${candidates.length} 个资产。`, `${countOf(candidates.length, "asset")} to generate.`)}</p>
          </div>
        </Box>
      </div>
      {(progress || error) && (
        <div className="text-sm">
          {progress && <p className="text-muted-foreground">{progress}</p>}
          {error && <p className="text-destructive">{error}</p>}
        </div>
      )}
      <Box
        title={pick("🗂️ 场景和道具", "🗂️ Scenes and props")}
        actions={
          <>
            <span className="text-xs text-muted-foreground">{summary}</span>
            <Select
              className="w-32"
              value={filter === null ? "all" : String(filter)}
              onValueChange={(v) => setFilter(v === "all" ? null : Number(v))}
              options={[{ value: "all", label: pick("全部分片", "All parts") }, ...data.files.map((f) => ({ value: String(f.part), label: pick(`分片 ${f.part}`, `Part ${f.part}`) }))]}
            />
            <Button size="sm" variant="outline" onClick={openFolder}>
              <FolderOpen className="size-4" />
              {pick("打开图片目录", "Open image folder")}
            </Button>
          </>
        }
      >
        <div className="mb-3 flex flex-wrap gap-2 text-xs">
          {data.files.map((f) => (
            <Badge key={f.part}>{pick(`分片 ${f.part}`, `Part ${f.part}`)}</Badge>
          ))}
          <span>
            {pick("已生成全部图片的分片：", "Parts with all images: ")}
            {listParts(partState.filter((p) => p.complete))}
          </span>
          <span>
            {pick("缺失图片的分片：", "Parts missing images: ")}
            {listParts(partState.filter((p) => !p.complete))}
          </span>
        </div>
        {loading && !data.files.length ? (
          <Empty>{pick("正在加载场景道具引用...", "Loading scene and prop references...")}</Empty>
        ) : error && !data.files.length ? (
          <Empty>{pick(`加载失败：${error}`, `Failed to load: ${error}`)}</Empty>
        ) : rows.length === 0 ? (
          <Empty>{pick("暂未找到 scene_props_step1_part*.json 场景道具设定。", "No scene and prop settings (scene_props_step1_part*.json) yet.")}</Empty>
        ) : (
          <ul className="grid gap-3 lg:grid-cols-2">
            {rows.map(({ shot, refs }) => (
              <li key={`${shot.sourceFile}:${shot.sceneId}`} className="rounded-lg border border-border p-3 text-sm" data-scene-id={shot.sceneId}>
                <div className="flex items-center justify-between gap-2">
                  <span className="font-semibold">{shot.sceneId || pick("未命名场景", "Unnamed scene")}</span>
                  <Badge tone={refs.missing.length ? "warn" : "ok"}>{refs.missing.length ? pick(`缺失 ${refs.missing.length} 项`, `${refs.missing.length} missing`) : pick("引用完整", "References complete")}</Badge>
                </div>
                <p className="text-xs text-muted-foreground">{shot.sourceFile}</p>
                <p className="mt-2 text-xs font-medium">{pick("已找到引用", "References found")}</p>
                {refs.found.length ? (
                  <ul className="text-xs text-muted-foreground">
                    {refs.found.map((f) => (
                      <li key={`${f.kind}:${f.path}`}>
                        {`${referenceKindName(f.kind)}${pick("：", ": ")}`}
                        <span data-member-content>{`${f.name} · ${f.path}`}</span>
                      </li>
                    ))}
                  </ul>
                ) : (
                  <p className="text-xs text-muted-foreground">{pick("暂无可用引用文件。", "No reference files available.")}</p>
                )}
                <p className="mt-2 text-xs font-medium">{pick("缺失项", "Missing")}</p>
                {refs.missing.length ? (
                  <div className="mt-1 flex flex-wrap gap-2">
                    {refs.missing.map((m) =>
                      m.kind === "character" ? (
                        <Badge key={`${m.kind}:${m.name}`} tone="warn">
                          {`${referenceKindName(m.kind)}${pick("：", ": ")}`}
                          <span data-member-content>{m.name}</span>
                        </Badge>
                      ) : (
                        <Button key={`${m.kind}:${m.name}`} size="sm" variant="outline" disabled={uploading || busy} onClick={() => void upload(shot, m.kind as Kind, m.name)}>
                          <Upload className="size-3" />
                          {pick(`上传 ${referenceKindName(m.kind)}：`, `Upload ${referenceKindName(m.kind)}: `)}
                          <span data-member-content>{m.name}</span>
                        </Button>
                      ),
                    )}
                  </div>
                ) : (
                  <p className="text-xs text-muted-foreground">{pick("没有缺失项。", "Nothing missing.")}</p>
                )}
              </li>
            ))}
          </ul>
        )}
        {(loading || uploading) && data.files.length > 0 && <Spinner />}
      </Box>
    </div>
  );
}
