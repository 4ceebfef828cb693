// Lip-sync section: faces in each spoken shot's clip, then the clip redone with moving lips.
import { useCallback, useEffect, useMemo, useState } from "react";
import { FolderOpen, RefreshCw, ScanFace, Wand2 } from "lucide-react";
import { useLumetraAuth } from "@/lib/auth/LumetraAuthProvider";
import { Checkbox, Select } from "@/lib/forms";
import { openVideoPlayerWindow } from "@/lib/windows/openers";
import { Button, Spinner } from "@/lib/ui";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { baseName, messageOf, pad2 } from "../common";
import { Badge, Box, Empty, projectFileSrc, SectionHeader, Thumb, useConfigItems, usePick, useRunEnded, useSectionDeps, useSectionRun } from "../ui";
import { pair } from "../texts";
import { eligibleLipSync, faceServices, type FaceService, type LipSyncRow } from "./model";
import { detectFaces, generateLipSync, loadLipSync, type LipSyncData } from "./run";

const SOURCE = "对口型视频生成";
// What a row lacks, as the model names it.
const MISSING_TEXT: Record<string, (pick: (zh: string, en: string) => string) => string> = {
  缺少音频: (pick) => pick("缺少音频", "No audio"),
  未识别人脸: (pick) => pick("未识别人脸", "No faces identified"),
};

export default function LipSyncSection({ projectId, section }: SectionComponentProps) {
  const pick = usePick();
  const { region, uiLanguage } = useLumetraAuth();
  const deps = useSectionDeps(projectId, section.id, section.title || SOURCE);
  const fetchItems = useConfigItems("ref_lip_sync_model_dropdown");
  const [data, setData] = useState<LipSyncData>({ project: null, rows: [], selection: {}, faceData: {}, frames: [] });
  const [loading, setLoading] = useState(true);
  const [modelsLoading, setModelsLoading] = useState(true);
  const [services, setServices] = useState<FaceService[]>([]);
  const [serviceName, setServiceName] = useState("");
  const [part, setPart] = useState<number | null>(null);
  const [ticked, setTicked] = useState<string[]>([]);
  const [skip, setSkip] = useState(true);
  const [stamp, setStamp] = useState(() => Date.now());
  // Detection and generation are one run of the section at a time, kept by the window: leaving the
  // section never stops them; only the project's cancellation does.
  const run = useSectionRun(projectId, section.id);
  const { busyNow } = run;

  const loadServices = useCallback(async () => {
    setModelsLoading(true);
    try {
      const list = faceServices(await fetchItems());
      if (!list.length) deps.toast.warning(pick("对口型服务配置为空。", "Lip sync configuration is empty."));
      setServices(list);
      setServiceName((n) => (list.some((s) => s.name === n) ? n : (list[0]?.name ?? "")));
    } catch {
      setServices([]);
      deps.toast.error(pick("对口型服务配置加载失败。", "Failed to load lip sync configuration."));
    } finally {
      setModelsLoading(false);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the texts follow the language the items are loaded for
  }, [deps, fetchItems]);

  // A reload after a run is quiet: the run's own last line stays on the bar.
  const load = useCallback(async (quiet = false) => {
    setLoading(true);
    if (!quiet) deps.status.running(pair("加载对口型场景", "Loading lip-sync shots"), pair("扫描分镜、音频、视频和人脸数据", "Scanning storyboard, audio, video, and face data"));
    try {
      const next = await loadLipSync(deps, projectId);
      setData(next);
      setTicked((t) => t.filter((id) => next.rows.some((r) => r.sceneId === id)));
      setStamp(Date.now());
      if (!quiet)
        deps.status.success(
          pair("对口型场景已加载", "Lip-sync shots loaded"),
          pair(`可生成 ${eligibleLipSync(next.rows).length} / 已生成 ${next.rows.filter((r) => r.hasOutput).length}`, `ready ${eligibleLipSync(next.rows).length} / generated ${next.rows.filter((r) => r.hasOutput).length}`),
        );
    } catch (e) {
      const message = messageOf(e);
      deps.toast.error(pair(`加载对口型场景失败：${message}`, `Failed to load lip-sync shots: ${message}`));
      deps.status.error(pair("加载对口型场景失败", "Failed to load lip-sync shots"), message);
    } finally {
      setLoading(false);
    }
  }, [deps, projectId]);

  useEffect(() => {
    // Shown while a run goes on, the view loads quietly so the run keeps its line on the bar.
    void load(busyNow());
    void loadServices();
  }, [load, loadServices, busyNow, region, uiLanguage]);
  useRunEnded(projectId, section.id, useCallback(() => load(true), [load]));

  const parts = useMemo(() => [...new Set(data.rows.map((r) => r.part).filter((p): p is number => p !== null))].sort((a, b) => a - b), [data.rows]);
  const shown = part === null ? data.rows : data.rows.filter((r) => r.part === part);
  const eligible = eligibleLipSync(shown);
  const service = services.find((s) => s.name === serviceName) ?? null;
  const busy = loading || modelsLoading || run.busy;

  const identify = async () => {
    const rows = shown.filter((r) => r.source && (!skip || !r.hasFaces));
    if (!rows.length) return void deps.toast.info(skip ? pair("当前场景均已有人脸，已按设置跳过识别", "Every shot already has faces; identification skipped as set") : pair("当前没有可识别人脸的场景", "No shots to identify faces in"));
    if (!service) return void deps.toast.error(pair("人脸识别服务配置未加载，请刷新后重试", "The face identification service is not loaded. Refresh and try again"));
    await run.start(() => detectFaces({ projectId, data, rows, service }, deps), "identify");
  };

  const generate = async (row?: LipSyncRow) => {
    let rows = row ? [row] : ticked.length ? eligible.filter((r) => ticked.includes(r.sceneId)) : eligible;
    if (!row && skip) rows = rows.filter((r) => !r.hasOutput);
    if (!rows.length) return void deps.toast.info(pair("当前没有可生成的对口型场景", "No lip-sync shots to generate"));
    if (!service) return void deps.toast.error(pair("人脸识别服务配置未加载，请刷新后重试", "The face identification service is not loaded. Refresh and try again"));
    await run.start((token) => generateLipSync({ projectId, data, rows, token }, deps, pick), "generate");
  };

  const play = (rel: string, title: string) => {
    const path = deps.files.buildAbsoluteProjectPath(data.project as { projectPath?: string }, rel);
    if (!path) return void deps.toast.info(pair("项目目录未就绪", "The project folder is not ready"));
    void openVideoPlayerWindow({ source: path, title, isLocalFile: true, localPath: path }).catch(() => undefined);
  };

  const openFolder = () => {
    const path = data.project ? deps.files.buildAbsoluteProjectPath(data.project as { projectPath?: string }, "output/videos") : "";
    if (!path) return void deps.toast.info(pair("项目目录未就绪", "The project folder is not ready"));
    void deps.files.openLocalPath(path).catch((e: unknown) => deps.toast.error(messageOf(e)));
  };

  return (
    <div className="flex flex-col gap-4" data-testid="lip-sync-section">
      <SectionHeader
        title={section.title || pick(SOURCE, "Lip-sync video generation")}
        description={pick("读取非旁白分镜的视频片段、配音音频和人脸选择，生成 _s2v.mp4 对口型视频。", "Reads the clips, voice audio and chosen faces of the non-narrator shots and makes _s2v.mp4 lip-sync videos.")}
        actions={
          <>
            <Button size="sm" variant="outline" disabled={busy || !shown.length || !service} onClick={() => void identify()}>
              <ScanFace className="size-4" />
              {pick("一键识别人脸", "Identify all faces")}
            </Button>
            <Button size="sm" disabled={busy || !eligible.length || !service} onClick={() => void generate()}>
              <Wand2 className="size-4" />
              {pick("一键批量对口型", "Lip-sync all")}
            </Button>
            <Button size="sm" variant="outline" onClick={openFolder}>
              <FolderOpen className="size-4" />
              {pick("输出目录", "Output folder")}
            </Button>
            <Button size="sm" variant="outline" disabled={busy} onClick={() => void load()}>
              <RefreshCw className="size-4" />
              {pick("刷新", "Refresh")}
            </Button>
          </>
        }
      />
      <Box title={pick("生成控制", "Generation")}>
        <div className="flex flex-wrap items-center gap-4 text-sm">
          <label className="flex items-center gap-2">
            {pick("选择分片", "Part")}
            <Select
              className="w-28"
              value={part === null ? "all" : String(part)}
              onValueChange={(v) => {
                setPart(v === "all" ? null : Number(v));
                setTicked([]);
              }}
              disabled={busy}
              options={[{ value: "all", label: pick("全部", "All") }, ...parts.map((p) => ({ value: String(p), label: `EP${pad2(p)}` }))]}
            />
          </label>
          <label className="flex items-center gap-2">
            {pick("人脸识别服务", "Face service")}
            <Select
              className="w-48"
              value={serviceName}
              onValueChange={setServiceName}
              disabled={busy}
              placeholder={modelsLoading ? pick("正在获取模型", "Loading models") : pick("模型配置未加载", "Model config not loaded")}
              options={services.map((s) => ({ value: s.name, label: s.name }))}
            />
          </label>
          <label className="flex items-center gap-2">
            <Checkbox checked={skip} onCheckedChange={(v) => setSkip(v === true)} disabled={busy} />
            {pick("跳过已生成的 _s2v 视频", "Skip generated _s2v videos")}
          </label>
          <Badge>{pick(`当前场景 ${shown.length}`, `Shots ${shown.length}`)}</Badge>
          <Badge tone="info">{pick(`可生成 ${eligible.length}`, `Ready ${eligible.length}`)}</Badge>
          <Badge tone="ok">{pick(`已生成 ${shown.filter((r) => r.hasOutput).length}`, `Generated ${shown.filter((r) => r.hasOutput).length}`)}</Badge>
          {run.busy && <Spinner />}
        </div>
      </Box>
      {loading && !data.rows.length ? (
        <Empty>{pick("正在加载对口型场景", "Loading lip-sync shots")}</Empty>
      ) : !shown.length ? (
        <Empty>{pick("未找到可对口型场景。请先完成分镜、TTS、人脸识别和视频片段生成。", "No lip-sync shots found. Finish the storyboard, TTS, face identification and video clips first.")}</Empty>
      ) : (
        <ul className="grid gap-3 md:grid-cols-2 xl:grid-cols-3">
          {shown.map((row) => {
            const canRun = row.hasSpeech && row.hasFaces;
            return (
              <li key={row.sceneId} className="rounded-lg border border-border p-3 text-sm" data-scene-id={row.sceneId}>
                <button type="button" className="block w-full" onClick={() => play(row.source, row.sceneId)}>
                  <Thumb
                    className="aspect-video w-full"
                    src={data.frames.includes(`${row.sceneId}_first_frame.jpg`) ? projectFileSrc(data.project, `assets/s2v_faces/${row.sceneId}_first_frame.jpg`, stamp) : ""}
                    alt={row.sceneId}
                    empty={pick("原视频", "Source video")}
                  />
                </button>
                <div className="mt-2 flex flex-wrap items-center gap-1">
                  <span className="font-semibold">{row.sceneId}</span>
                  {row.part !== null && <Badge tone="info">{`EP${pad2(row.part)}`}</Badge>}
                  {row.hasOutput && <Badge tone="ok">{pick("已生成对口型", "Lip-sync generated")}</Badge>}
                  <span className="ml-auto">
                    <Checkbox
                      aria-label={row.sceneId}
                      checked={ticked.includes(row.sceneId)}
                      disabled={busy || !canRun}
                      onCheckedChange={(v) => setTicked((t) => (v === true ? [...t, row.sceneId] : t.filter((x) => x !== row.sceneId)))}
                    />
                  </span>
                </div>
                {row.title && (
                  <p className="text-xs" data-member-content>
                    {row.title}
                  </p>
                )}
                <p className="mt-1 text-xs text-muted-foreground">
                  <span data-member-content>{row.voiceRole}</span>
                  {pick("：", ": ")}
                  {row.voiceContent ? <span data-member-content>{row.voiceContent}</span> : pick("未填写对白", "No dialogue")}
                </p>
                <p className="text-xs">{pick(`音频：${row.speech ? baseName(row.speech) : "缺失"}`, `Audio: ${row.speech ? baseName(row.speech) : "missing"}`)}</p>
                <div className="flex items-center gap-2 text-xs">
                  {pick(`人脸：${row.face ? baseName(row.face) : "未选择"}`, `Face: ${row.face ? baseName(row.face) : "none chosen"}`)}
                  {row.face && <Thumb className="size-8" src={projectFileSrc(data.project, row.face, stamp)} alt={baseName(row.face)} empty="" />}
                </div>
                <p className="text-xs">{pick(`时长：${row.duration === null ? "未识别" : `${row.duration}s`}`, `Duration: ${row.duration === null ? "unknown" : `${row.duration}s`}`)}</p>
                {row.missing.length > 0 && <p className="text-xs text-amber-600">{row.missing.map((m) => MISSING_TEXT[m]?.(pick) ?? m).join(" / ")}</p>}
                <div className="mt-2 flex gap-2">
                  <Button size="sm" variant="outline" disabled={!row.hasOutput} onClick={() => play(row.output, `${row.sceneId}_s2v`)}>
                    {pick("播放结果", "Play result")}
                  </Button>
                  <Button size="sm" disabled={busy || !canRun} onClick={() => void generate(row)}>
                    {row.hasOutput ? pick("重新生成", "Regenerate") : pick("生成对口型", "Generate lip-sync")}
                  </Button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
