// Scene and prop section: identifies the scenes and props of every shot, then pictures them.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { FolderOpen, Play, RefreshCw, Square, Upload } from "lucide-react";
import { dialog } from "@/host";
import { Checkbox, RadioGroup, Select } from "@/lib/forms";
import { useProjectQuery } from "@/lib/query/projects";
import { Button, Spinner } from "@/lib/ui";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { messageOf, type StopToken } from "../common";
import { Badge, Box, Empty, SectionHeader, useConfigItems, useLoadGeneration, usePick, useSectionDeps, useStopOnCancel } from "../ui";
import { currentPicture, resolveReferences, scenePropPicturePath, type Kind, type ShotItem } from "./model";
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
  const [error, setError] = useState("");
  const [progress, setProgress] = useState("");
  const [step, setStep] = useState<"step1" | "step2" | null>(null);
  const [scope, setScope] = useState<"all" | "part">("all");
  const [scopePart, setScopePart] = useState<number | null>(null);
  const [overwrite, setOverwrite] = useState(false);
  const [selectedParts, setSelectedParts] = useState<number[]>([]);
  const [skipExisting, setSkipExisting] = useState(true);
  const [strategy, setStrategy] = useState("keep_desc_regen_image");
  const [filter, setFilter] = useState<number | null>(null);
  const [uploading, setUploading] = useState(false);
  const token = useRef<StopToken>({ stopped: false });
  useStopOnCancel(projectId, token, false);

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
  }, [deps, fetchModels, generation, projectId]);

  useEffect(() => void load(), [load]);

  const callbacks = { progress: setProgress, error: setError, files: (files: ScenePropsData["files"], available: string[]) => setData((d) => ({ ...d, files, available })) };
  const model = data.models.find((m) => m.key === modelKey) ?? null;
  const candidates = useMemo(() => pictureCandidates(data.files, selectedParts, skipExisting, data.available), [data, selectedParts, skipExisting]);
  const scoped = scope === "all" ? data.storyboards : data.storyboards.filter((b) => b.part === scopePart);
  const partsWithShots = [...new Set(data.files.filter((f) => f.shots.length).map((f) => f.part))].sort((a, b) => a - b);
  const busy = step !== null;

  const run = async (kind: "step1" | "step2") => {
    if (busy) return;
    if (kind === "step1" && !scoped.length) return;
    if (kind === "step2" && (!candidates.length || !model)) return;
    token.current = { stopped: false };
    setStep(kind);
    setError("");
    try {
      if (kind === "step1") await identify({ projectId, storyboards: scoped, loaded: data.files, overwrite, token: token.current }, deps, callbacks);
      else
        await generatePictures(
          { projectId, candidates, files: data.files, available: data.available, model: model!, regenerateDescription: strategy === "regen_desc_and_image", token: token.current },
          deps,
          callbacks,
        );
      await load();
    } finally {
      setStep(null);
      token.current.stopped = false;
    }
  };

  const stop = () => {
    token.current.stopped = true;
    setProgress("正在停止当前任务...");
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
  const summary = `${shown.length} 个分镜｜${shown.reduce((n, s) => n + s.scenes.length, 0)} 个场景｜${shown.reduce((n, s) => n + s.props.length, 0)} 个道具｜${rows.reduce((n, r) => n + r.refs.missing.length, 0)} 个缺失引用`;
  const have = new Set(data.available);
  const partState = data.files
    .map((f) => {
      const entries = f.shots.flatMap((s) => [...s.scenes, ...s.props]);
      return entries.length ? { part: f.part, complete: entries.every((e) => currentPicture(e) && have.has(currentPicture(e))) } : null;
    })
    .filter((p): p is { part: number; complete: boolean } => p !== null);
  const listParts = (list: { part: number }[]) => (list.length ? list.map((p) => ep(p.part)).join("、") : "无");

  return (
    <div className="flex flex-col gap-4" data-testid="scene-props-section">
      <SectionHeader
        title={section.title || "场景道具生成"}
        actions={
          <Button size="sm" variant="outline" onClick={() => void load()} disabled={busy || loading}>
            <RefreshCw className="size-4" />
            刷新
          </Button>
        }
      />
      <div className="grid gap-4 lg:grid-cols-2">
        <Box
          title="第一步：场景道具识别"
          actions={
            <>
              <Button size="sm" disabled={busy || !scoped.length} onClick={() => void run("step1")}>
                <Play className="size-4" />
                开始生成
              </Button>
              <Button size="sm" variant="outline" disabled={step !== "step1"} onClick={stop}>
                <Square className="size-4" />
                停止生成
              </Button>
            </>
          }
        >
          <p className="mb-3 text-xs text-muted-foreground">从 voice_scenes_out_part*.json 识别每集场景、道具和角色引用。</p>
          {data.storyboards.length === 0 ? (
            <p className="text-sm text-muted-foreground">未找到可识别的 voice_scenes_out_part*.json。</p>
          ) : (
            <div className="flex flex-wrap items-center gap-3 text-sm">
              <RadioGroup
                orientation="horizontal"
                value={scope}
                onValueChange={(v) => setScope(v as "all" | "part")}
                disabled={busy}
                options={[
                  { value: "all", label: "生成全部场景" },
                  { value: "part", label: "生成指定分片" },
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
                覆盖已识别的场景和道具
              </label>
            </div>
          )}
        </Box>
        <Box
          title="第二步：设计场景道具"
          actions={
            <>
              <Button size="sm" disabled={busy || !candidates.length || !model} onClick={() => void run("step2")}>
                <Play className="size-4" />
                开始生成
              </Button>
              <Button size="sm" variant="outline" disabled={step !== "step2"} onClick={stop}>
                <Square className="size-4" />
                停止生成
              </Button>
            </>
          }
        >
          <p className="mb-3 text-xs text-muted-foreground">按分片为场景和道具生成参考图，写入 assets/sceneandprops。</p>
          <div className="flex flex-col gap-3 text-sm">
            <div className="flex flex-wrap items-center gap-3">
              选择分片：
              <label className="flex items-center gap-1">
                <Checkbox checked={selectedParts.length === 0 || selectedParts.length === partsWithShots.length} onCheckedChange={() => setSelectedParts([])} disabled={busy} />
                全选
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
              图片生成服务：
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
                跳过已生成图片
              </label>
              <Select
                className="w-56"
                value={strategy}
                onValueChange={setStrategy}
                disabled={busy}
                options={[
                  { value: "regen_desc_and_image", label: "重生描述和图" },
                  { value: "keep_desc_regen_image", label: "保留现有描述，仅重生图片" },
                ]}
              />
            </div>
            <p className="text-xs text-muted-foreground">{`待生成 ${candidates.length} 个资产。`}</p>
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
        title="🗂️ 场景和道具"
        actions={
          <>
            <span className="text-xs text-muted-foreground">{summary}</span>
            <Select
              className="w-32"
              value={filter === null ? "all" : String(filter)}
              onValueChange={(v) => setFilter(v === "all" ? null : Number(v))}
              options={[{ value: "all", label: "全部分片" }, ...data.files.map((f) => ({ value: String(f.part), label: `分片 ${f.part}` }))]}
            />
            <Button size="sm" variant="outline" onClick={openFolder}>
              <FolderOpen className="size-4" />
              打开图片目录
            </Button>
          </>
        }
      >
        <div className="mb-3 flex flex-wrap gap-2 text-xs">
          {data.files.map((f) => (
            <Badge key={f.part}>{`分片 ${f.part}`}</Badge>
          ))}
          <span>已生成全部图片的分片：{listParts(partState.filter((p) => p.complete))}</span>
          <span>缺失图片的分片：{listParts(partState.filter((p) => !p.complete))}</span>
        </div>
        {loading && !data.files.length ? (
          <Empty>正在加载场景道具引用...</Empty>
        ) : error && !data.files.length ? (
          <Empty>{`加载失败：${error}`}</Empty>
        ) : rows.length === 0 ? (
          <Empty>暂未找到 scene_props_step1_part*.json 场景道具设定。</Empty>
        ) : (
          <ul className="grid gap-3 lg:grid-cols-2">
            {rows.map(({ shot, refs }) => (
              <li key={`${shot.sourceFile}:${shot.sceneId}`} className="rounded-lg border border-border p-3 text-sm" data-scene-id={shot.sceneId}>
                <div className="flex items-center justify-between gap-2">
                  <span className="font-semibold">{shot.sceneId || "未命名场景"}</span>
                  <Badge tone={refs.missing.length ? "warn" : "ok"}>{refs.missing.length ? `缺失 ${refs.missing.length} 项` : "引用完整"}</Badge>
                </div>
                <p className="text-xs text-muted-foreground">{shot.sourceFile}</p>
                <p className="mt-2 text-xs font-medium">已找到引用</p>
                {refs.found.length ? (
                  <ul className="text-xs text-muted-foreground">
                    {refs.found.map((f) => (
                      <li key={`${f.kind}:${f.path}`}>{`${f.label} · ${f.path}`}</li>
                    ))}
                  </ul>
                ) : (
                  <p className="text-xs text-muted-foreground">暂无可用引用文件。</p>
                )}
                <p className="mt-2 text-xs font-medium">缺失项</p>
                {refs.missing.length ? (
                  <div className="mt-1 flex flex-wrap gap-2">
                    {refs.missing.map((m) =>
                      m.kind === "character" ? (
                        <Badge key={`${m.kind}:${m.name}`} tone="warn">
                          {m.label}
                        </Badge>
                      ) : (
                        <Button key={`${m.kind}:${m.name}`} size="sm" variant="outline" disabled={uploading || busy} onClick={() => void upload(shot, m.kind as Kind, m.name)}>
                          <Upload className="size-3" />
                          {`上传 ${m.label}`}
                        </Button>
                      ),
                    )}
                  </div>
                ) : (
                  <p className="text-xs text-muted-foreground">没有缺失项。</p>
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
