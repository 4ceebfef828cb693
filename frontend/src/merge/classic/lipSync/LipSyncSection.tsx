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
import { eligibleLipSync, faceServices, type FaceService, type LipSyncRow } from "./model";
import { detectFaces, generateLipSync, loadLipSync, type LipSyncData } from "./run";

const SOURCE = "对口型视频生成";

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
    if (!quiet) deps.status.running("加载对口型场景", "扫描分镜、音频、视频和人脸数据");
    try {
      const next = await loadLipSync(deps, projectId);
      setData(next);
      setTicked((t) => t.filter((id) => next.rows.some((r) => r.sceneId === id)));
      setStamp(Date.now());
      if (!quiet) deps.status.success("对口型场景已加载", `可生成 ${eligibleLipSync(next.rows).length} / 已生成 ${next.rows.filter((r) => r.hasOutput).length}`);
    } catch (e) {
      const message = messageOf(e);
      deps.toast.error(`加载对口型场景失败：${message}`);
      deps.status.error("加载对口型场景失败", message);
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
    if (!rows.length) return void deps.toast.info(skip ? "当前场景均已有人脸，已按设置跳过识别" : "当前没有可识别人脸的场景");
    if (!service) return void deps.toast.error("人脸识别服务配置未加载，请刷新后重试");
    await run.start(() => detectFaces({ projectId, data, rows, service }, deps), "identify");
  };

  const generate = async (row?: LipSyncRow) => {
    let rows = row ? [row] : ticked.length ? eligible.filter((r) => ticked.includes(r.sceneId)) : eligible;
    if (!row && skip) rows = rows.filter((r) => !r.hasOutput);
    if (!rows.length) return void deps.toast.info("当前没有可生成的对口型场景");
    if (!service) return void deps.toast.error("人脸识别服务配置未加载，请刷新后重试");
    await run.start((token) => generateLipSync({ projectId, data, rows, token }, deps, pick), "generate");
  };

  const play = (rel: string, title: string) => {
    const path = deps.files.buildAbsoluteProjectPath(data.project as { projectPath?: string }, rel);
    if (!path) return void deps.toast.info("项目目录未就绪");
    void openVideoPlayerWindow({ source: path, title, isLocalFile: true, localPath: path }).catch(() => undefined);
  };

  const openFolder = () => {
    const path = data.project ? deps.files.buildAbsoluteProjectPath(data.project as { projectPath?: string }, "output/videos") : "";
    if (!path) return void deps.toast.info("项目目录未就绪");
    void deps.files.openLocalPath(path).catch((e: unknown) => deps.toast.error(messageOf(e)));
  };

  return (
    <div className="flex flex-col gap-4" data-testid="lip-sync-section">
      <SectionHeader
        title={section.title || SOURCE}
        description="读取非旁白分镜的视频片段、配音音频和人脸选择，生成 _s2v.mp4 对口型视频。"
        actions={
          <>
            <Button size="sm" variant="outline" disabled={busy || !shown.length || !service} onClick={() => void identify()}>
              <ScanFace className="size-4" />
              一键识别人脸
            </Button>
            <Button size="sm" disabled={busy || !eligible.length || !service} onClick={() => void generate()}>
              <Wand2 className="size-4" />
              一键批量对口型
            </Button>
            <Button size="sm" variant="outline" onClick={openFolder}>
              <FolderOpen className="size-4" />
              输出目录
            </Button>
            <Button size="sm" variant="outline" disabled={busy} onClick={() => void load()}>
              <RefreshCw className="size-4" />
              刷新
            </Button>
          </>
        }
      />
      <Box title="生成控制">
        <div className="flex flex-wrap items-center gap-4 text-sm">
          <label className="flex items-center gap-2">
            选择分片
            <Select
              className="w-28"
              value={part === null ? "all" : String(part)}
              onValueChange={(v) => {
                setPart(v === "all" ? null : Number(v));
                setTicked([]);
              }}
              disabled={busy}
              options={[{ value: "all", label: "全部" }, ...parts.map((p) => ({ value: String(p), label: `EP${pad2(p)}` }))]}
            />
          </label>
          <label className="flex items-center gap-2">
            人脸识别服务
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
            跳过已生成的 _s2v 视频
          </label>
          <Badge>{`当前场景 ${shown.length}`}</Badge>
          <Badge tone="info">{`可生成 ${eligible.length}`}</Badge>
          <Badge tone="ok">{`已生成 ${shown.filter((r) => r.hasOutput).length}`}</Badge>
          {run.busy && <Spinner />}
        </div>
      </Box>
      {loading && !data.rows.length ? (
        <Empty>正在加载对口型场景</Empty>
      ) : !shown.length ? (
        <Empty>未找到可对口型场景。请先完成分镜、TTS、人脸识别和视频片段生成。</Empty>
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
                    empty="原视频"
                  />
                </button>
                <div className="mt-2 flex flex-wrap items-center gap-1">
                  <span className="font-semibold">{row.sceneId}</span>
                  {row.part !== null && <Badge tone="info">{`EP${pad2(row.part)}`}</Badge>}
                  {row.hasOutput && <Badge tone="ok">已生成对口型</Badge>}
                  <span className="ml-auto">
                    <Checkbox
                      aria-label={row.sceneId}
                      checked={ticked.includes(row.sceneId)}
                      disabled={busy || !canRun}
                      onCheckedChange={(v) => setTicked((t) => (v === true ? [...t, row.sceneId] : t.filter((x) => x !== row.sceneId)))}
                    />
                  </span>
                </div>
                {row.title && <p className="text-xs">{row.title}</p>}
                <p className="mt-1 text-xs text-muted-foreground">{`${row.voiceRole}：${row.voiceContent || "未填写对白"}`}</p>
                <p className="text-xs">{`音频：${row.speech ? baseName(row.speech) : "缺失"}`}</p>
                <div className="flex items-center gap-2 text-xs">
                  {`人脸：${row.face ? baseName(row.face) : "未选择"}`}
                  {row.face && <Thumb className="size-8" src={projectFileSrc(data.project, row.face, stamp)} alt={baseName(row.face)} empty="" />}
                </div>
                <p className="text-xs">{`时长：${row.duration === null ? "未识别" : `${row.duration}s`}`}</p>
                {row.missing.length > 0 && <p className="text-xs text-amber-600">{row.missing.join(" / ")}</p>}
                <div className="mt-2 flex gap-2">
                  <Button size="sm" variant="outline" disabled={!row.hasOutput} onClick={() => play(row.output, `${row.sceneId}_s2v`)}>
                    播放结果
                  </Button>
                  <Button size="sm" disabled={busy || !canRun} onClick={() => void generate(row)}>
                    {row.hasOutput ? "重新生成" : "生成对口型"}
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
