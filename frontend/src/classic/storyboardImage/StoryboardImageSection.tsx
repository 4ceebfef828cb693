// Storyboard image section: one first-frame picture per shot, from its prompt and references.
import { useCallback, useEffect, useMemo, useState } from "react";
import { Play, RefreshCw, Square } from "lucide-react";
import { Checkbox, RadioGroup, Select, Textarea } from "@/lib/forms";
import { useProjectQuery } from "@/lib/query/projects";
import { Button, cn, Spinner } from "@/lib/ui";
import { useSectionState } from "@/lib/windowMemory";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { messageOf, pad2, type Json } from "../common";
import { referenceKindName, type AssetMode, type Reference } from "../sceneProps/model";
import { countOf, pair } from "../texts";
import { Badge, Box, Empty, projectFileSrc, SectionHeader, Thumb, useConfigItems, useLoadGeneration, usePick, useRunEnded, useSectionDeps, useSectionRun } from "../ui";
import { shotPicturePath, type ImageRow } from "./model";
import { generateStoryboardImages, loadStoryboardImages, SOURCE } from "./run";

/** The missing references by kind; the names are the member's. */
function MissingReferences({ missing }: { missing: Reference[] }) {
  if (!missing.length) return <>{pair("参考图齐全", "All references present")}</>;
  const groups = new Map<Reference["kind"], string[]>();
  for (const m of missing) groups.set(m.kind, [...(groups.get(m.kind) ?? []), m.name]);
  return (
    <>
      {[...groups].map(([kind, names], i) => (
        <span key={kind}>
          {`${i ? " " : ""}${referenceKindName(kind)}${pair("（", " (")}`}
          <span data-member-content>{names.join("、")}</span>
          {pair("）", ")")}
        </span>
      ))}
    </>
  );
}

export default function StoryboardImageSection({ projectId, section, assetMode }: SectionComponentProps & { assetMode?: AssetMode }) {
  const mode: AssetMode = assetMode === "reference-image-new" ? "reference-image-new" : "legacy";
  const pick = usePick();
  const deps = useSectionDeps(projectId, section.id, section.title || SOURCE);
  const fetchModels = useConfigItems("ref_storyboard_image_model_dropdown");
  const { data: project } = useProjectQuery(projectId);
  const generation = useLoadGeneration();
  const [rows, setRows] = useState<ImageRow[]>([]);
  const [models, setModels] = useState<{ key: string; name: string; service: string; taskCode: string }[]>([]);
  const [modelKey, setModelKey] = useState("");
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [genMode, setGenMode] = useState<"part" | "all">("part");
  const [shownPart, setShownPart] = useState<number | null>(null);
  const [skipExisting, setSkipExisting] = useState(true);
  const [allowMissing, setAllowMissing] = useState(false);
  const [ticked, setTicked] = useState<string[]>([]);
  const [detail, setDetail] = useState<string | null>(null);
  const [edited, setEdited] = useState<Record<string, string>>({});
  // The shots of a run in progress are marked in every view shown while it runs.
  const [inProgress, setInProgress] = useSectionState<string[]>(projectId, section.id, "inProgress", []);
  const [stamp, setStamp] = useState(() => Date.now());
  const run = useSectionRun(projectId, section.id);
  const generating = run.running;

  // A reload after a run is quiet: the run's own last line stays on the bar.
  const load = useCallback(async (quiet = false) => {
    const n = generation.next();
    setLoading(true);
    setError("");
    if (!quiet) deps.status.running(pair("正在读取参考生图分镜文件", "Reading the reference storyboard files"));
    try {
      const next = await loadStoryboardImages(deps, projectId, mode, fetchModels);
      if (!generation.current(n)) return;
      setModels(next.models);
      setModelKey((k) => (next.models.some((m) => m.key === k) ? k : (next.models[0]?.key ?? "")));
      setRows(next.rows);
      setDetail((d) => (d && next.rows.some((r) => r.shot.sceneId === d) ? d : (next.rows[0]?.shot.sceneId ?? null)));
      setStamp(Date.now());
      if (!quiet) deps.status.success(pair("参考生图分镜文件读取完成", "Reference storyboard files read"), pair(`分镜 ${next.rows.length} 个`, countOf(next.rows.length, "shot")), deps.status.createCountProgress({ completed: next.rows.length, total: next.rows.length }));
    } catch (e) {
      if (!generation.current(n)) return;
      const message = messageOf(e) || pair("读取参考生图分镜失败", "Failed to read the reference storyboard");
      setRows([]);
      setError(message);
      deps.status.error(pair("参考生图分镜读取失败", "Failed to read the reference storyboard"), message);
    } finally {
      if (generation.current(n)) setLoading(false);
    }
  }, [deps, fetchModels, generation, mode, projectId]);

  // Shown while a run goes on, the view loads quietly so the run keeps its line on the bar.
  const { busyNow } = run;
  useEffect(() => void load(busyNow()), [load, busyNow]);
  useRunEnded(projectId, section.id, useCallback(() => load(true), [load]));

  const parts = useMemo(() => [...new Set(rows.map((r) => r.shot.part).filter((p): p is number => p !== null))].sort((a, b) => a - b), [rows]);
  const shown = shownPart === null ? rows : rows.filter((r) => r.shot.part === shownPart);
  const model = models.find((m) => m.key === modelKey) ?? null;

  const generate = async (list: ImageRow[]) => {
    await run.start(async (token) => {
    setInProgress(list.map((r) => r.shot.sceneId));
    try {
      await generateStoryboardImages(
        {
          projectId,
          project: (project ?? null) as Json | null,
          rows: list,
          model,
          skipExisting,
          allowMissing,
          edited,
          token,
          onDone: (id, picture) => {
            setRows((rs) => rs.map((r) => (r.shot.sceneId === id ? { ...r, picture } : r)));
            setInProgress((p) => p.filter((x) => x !== id));
            setStamp(Date.now());
          },
        },
        deps,
      );
    } finally {
      setInProgress([]);
    }
    });
  };

  const start = () => {
    let list: ImageRow[];
    if (ticked.length) list = rows.filter((r) => ticked.includes(r.shot.sceneId));
    else if (genMode === "all") list = rows;
    else {
      const part = shownPart ?? parts[0] ?? null;
      if (shownPart === null && part !== null) setShownPart(part);
      list = rows.filter((r) => r.shot.part === part);
    }
    void generate(list);
  };

  const stop = () => {
    run.stop();
    deps.status.warning(pair("正在停止分镜图片生成", "Stopping storyboard image generation"));
  };

  const perPart = parts
    .map((p) => {
      const n = rows.filter((r) => r.shot.part === p).length;
      return pick(`part${p}(${n}个场景)`, `part${p} (${countOf(n, "scene")})`);
    })
    .join(pick("，", ", "));
  const generated = rows.filter((r) => r.picture).length;
  const current = rows.find((r) => r.shot.sceneId === detail) ?? null;
  const busy = loading || run.busy;

  return (
    <div className="flex flex-col gap-4" data-testid="storyboard-image-section" data-asset-mode={mode}>
      <SectionHeader
        title={section.title || pick("分镜图片生成", "Storyboard image generation")}
        actions={
          <>
            <Button size="sm" disabled={busy || !rows.length} onClick={start}>
              <Play className="size-4" />
              {pick("开始生成", "Start generation")}
            </Button>
            <Button size="sm" variant="outline" disabled={!generating} onClick={stop}>
              <Square className="size-4" />
              {pick("停止生成", "Stop generation")}
            </Button>
            <Button size="sm" variant="outline" disabled={busy} onClick={() => void load()}>
              <RefreshCw className="size-4" />
              {pick("刷新统计", "Refresh counts")}
            </Button>
          </>
        }
      />
      <div className="grid gap-4 lg:grid-cols-2">
        <Box title={pick("分镜图像生成统计", "Storyboard image counts")}>
          <ol className="grid gap-1 text-sm">
            <li>{pick(`1. 当前分镜脚本集数：共${parts.length}集；`, `1. Storyboard script episodes: ${parts.length} in all;`)}</li>
            <li>{pick(`2. 当前已生成分镜提示词：${perPart || "暂无"}。`, `2. Storyboard prompts generated: ${perPart || "none yet"}.`)}</li>
            <li>{pick(`3. 分镜图统计：已生成：${generated} / 待生成：${rows.length - generated}`, `3. Storyboard images: generated: ${generated} / to generate: ${rows.length - generated}`)}</li>
          </ol>
        </Box>
        <Box title={pick("生成控制", "Generation")}>
          <div className="grid gap-2 text-sm">
            <div className="flex flex-wrap items-center gap-2">
              {pick("生成模式:", "Mode:")}
              <RadioGroup
                orientation="horizontal"
                value={genMode}
                onValueChange={(v) => setGenMode(v as "part" | "all")}
                disabled={busy}
                options={[
                  { value: "all", label: pick("生成全部场景", "Generate all scenes") },
                  { value: "part", label: pick("生成指定分片", "Generate one part") },
                ]}
              />
            </div>
            {genMode === "part" && (
              <label className="flex items-center gap-2">
                {pick("分片:", "Part:")}
                <Select
                  className="w-32"
                  value={shownPart === null ? "all" : String(shownPart)}
                  onValueChange={(v) => setShownPart(v === "all" ? null : Number(v))}
                  disabled={busy}
                  options={[{ value: "all", label: pick("全部", "All") }, ...parts.map((p) => ({ value: String(p), label: `part${pad2(p)}` }))]}
                />
              </label>
            )}
            <label className="flex items-center gap-2">
              {pick("图片生成服务:", "Image service:")}
              <Select
                className="w-48"
                value={modelKey}
                onValueChange={setModelKey}
                disabled={busy}
                placeholder={loading ? pick("正在获取模型", "Loading models") : pick("模型配置未加载", "Model config not loaded")}
                options={models.map((m) => ({ value: m.key, label: m.name }))}
              />
            </label>
            <div className="flex flex-wrap gap-4">
              <label className="flex items-center gap-2">
                <Checkbox checked={skipExisting} onCheckedChange={(v) => setSkipExisting(v === true)} disabled={busy} />
                {pick("跳过已存在图像", "Skip existing images")}
              </label>
              <label className="flex items-center gap-2">
                <Checkbox checked={allowMissing} onCheckedChange={(v) => setAllowMissing(v === true)} disabled={busy} />
                {pick("本次允许缺失参考图", "Allow missing references this time")}
              </label>
            </div>
          </div>
        </Box>
      </div>
      {error && <p className="rounded-lg border border-destructive/40 bg-destructive/10 p-3 text-sm text-destructive">{error}</p>}
      <div className="grid gap-4 xl:grid-cols-[1fr_360px]">
        <Box
          title={pick("已生成的场景", "Generated scenes")}
          actions={
            <span className="text-xs text-muted-foreground">{pick(
                `已选择 ${ticked.length} 个｜参考图 ${shown.reduce((n, r) => n + r.found.length, 0)} 个｜缺参考 ${shown.filter((r) => r.missing.length).length} 个`,
                `${ticked.length} selected | ${countOf(shown.reduce((n, r) => n + r.found.length, 0), "reference")} | ${countOf(shown.filter((r) => r.missing.length).length, "shot")} missing references`,
              )}</span>
          }
        >
          <div className="flex gap-3">
            <nav className="flex w-24 shrink-0 flex-col gap-1">
              <Button size="sm" variant={shownPart === null ? "secondary" : "ghost"} disabled={busy} onClick={() => setShownPart(null)}>
                {pick("全部", "All")}
              </Button>
              {parts.map((p) => (
                <Button key={p} size="sm" variant={shownPart === p ? "secondary" : "ghost"} disabled={busy} onClick={() => setShownPart(p)}>
                  {`part${pad2(p)}`}
                </Button>
              ))}
            </nav>
            <div className="min-w-0 flex-1">
              <p className="mb-2 text-sm font-medium">{pick(
                  `场景 - ${shownPart === null ? "全部" : `part${pad2(shownPart)}`} (${shown.length}个场景)`,
                  `Scenes - ${shownPart === null ? "all" : `part${pad2(shownPart)}`} (${countOf(shown.length, "scene")})`,
                )}</p>
              {loading && !rows.length ? (
                <Spinner />
              ) : !rows.length ? (
                <Empty>{pick("暂未找到 voice_scenes_out_part*.json，请先完成分镜脚本生成。", "No voice_scenes_out_part*.json yet. Generate the storyboard scripts first.")}</Empty>
              ) : (
                <ul className="grid gap-3 md:grid-cols-2 2xl:grid-cols-3">
                  {shown.map((row) => {
                    const id = row.shot.sceneId;
                    return (
                      <li
                        key={id}
                        data-scene-id={id}
                        className={cn("cursor-pointer rounded-lg border p-2 text-sm", detail === id ? "border-primary" : "border-border")}
                        onClick={() => setDetail(id)}
                      >
                        <Thumb className="aspect-video w-full" src={projectFileSrc(project, row.picture, stamp)} alt={id} empty={inProgress.includes(id) ? pick("生成中…", "Generating…") : pick("未生成", "Not generated")} />
                        <div className="mt-2 flex flex-wrap items-center gap-1">
                          <span className="font-semibold">{id}</span>
                          <Badge tone={row.picture ? "ok" : "muted"}>{row.picture ? pick("已生成", "Generated") : pick("未生成", "Not generated")}</Badge>
                          <Badge tone={row.missing.length ? "warn" : "ok"}>{row.missing.length ? pick("缺参考", "Missing references") : pick("参考齐", "References complete")}</Badge>
                          <span className="ml-auto" onClick={(e) => e.stopPropagation()}>
                            <Checkbox
                              aria-label={id}
                              checked={ticked.includes(id)}
                              disabled={busy}
                              onCheckedChange={(v) => setTicked((t) => (v === true ? [...t, id] : t.filter((x) => x !== id)))}
                            />
                          </span>
                        </div>
                        <p className="mt-1 line-clamp-2 text-xs text-muted-foreground" data-member-content>
                          {edited[id] ?? row.prompt}
                        </p>
                        <p className="mt-1 text-xs">
                          {pick(`参考图 ${row.found.length} 个｜`, `${countOf(row.found.length, "reference")} | `)}
                          <MissingReferences missing={row.missing} />
                        </p>
                        <Button
                          size="sm"
                          variant="outline"
                          className="mt-2"
                          disabled={busy}
                          onClick={(e) => {
                            e.stopPropagation();
                            void generate([row]);
                          }}
                        >
                          {pick("生成当前分镜", "Generate this shot")}
                        </Button>
                      </li>
                    );
                  })}
                </ul>
              )}
            </div>
          </div>
        </Box>
        <Box title={pick("当前分镜详情", "Shot details")}>
          {!current ? (
            <Empty>{pick("请选择一个分镜。", "Select a shot.")}</Empty>
          ) : (
            <div className="grid gap-2 text-sm">
              <p className="text-xs text-muted-foreground">
                {pick("Prompt 编辑只影响本次生成，不回写分镜脚本。", "Prompt edits apply to this generation only and are not written back to the storyboard script.")}
              </p>
              <Textarea
                data-member-content
                rows={6}
                value={edited[current.shot.sceneId] ?? current.prompt}
                disabled={busy}
                onChange={(e) => setEdited((m) => ({ ...m, [current.shot.sceneId]: e.target.value }))}
              />
              <p className="text-xs font-medium">{pick("参考图条", "References")}</p>
              {current.found.length ? (
                <div className="flex flex-wrap gap-2">
                  {current.found.map((f) => (
                    <figure key={f.path} className="w-20">
                      <Thumb className="h-14 w-20" src={projectFileSrc(project, f.path, stamp)} alt={f.label} empty="" />
                      <figcaption className="truncate text-[10px]">
                        {`${referenceKindName(f.kind)}${pick("：", ": ")}`}
                        <span data-member-content>{f.name}</span>
                      </figcaption>
                    </figure>
                  ))}
                </div>
              ) : (
                <p className="text-xs text-muted-foreground">{pick("暂无可用参考图。", "No references available.")}</p>
              )}
              <p className="text-xs">
                <MissingReferences missing={current.missing} />
              </p>
              <Button size="sm" disabled={busy} onClick={() => void generate([current])}>
                {pick("生成当前分镜", "Generate this shot")}
              </Button>
              <p className="text-xs text-muted-foreground">{pick(`保存路径：${shotPicturePath(current.shot.sceneId)}`, `Saved to: ${shotPicturePath(current.shot.sceneId)}`)}</p>
            </div>
          )}
        </Box>
      </div>
    </div>
  );
}
