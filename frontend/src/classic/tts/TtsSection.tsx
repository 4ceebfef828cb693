// Speech synthesis section: one timed speech file per shot with voice content.
import { useCallback, useEffect, useMemo, useState } from "react";
import { FolderOpen, Play, RefreshCw, Square } from "lucide-react";
import { Checkbox, RadioGroup, Select } from "@/lib/forms";
import { Button, Spinner } from "@/lib/ui";
import { useSectionState } from "@/lib/windowMemory";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { messageOf, pad2 } from "../common";
import { countOf, pair } from "../texts";
import { Badge, Box, Empty, MemberMarked, SectionHeader, useLoadGeneration, usePick, useRunEnded, useSectionDeps, useSectionRun } from "../ui";
import { isSpeechOf, missingVoices, speakerOf, workList } from "./model";
import { loadTts, runTts, type TtsData } from "./run";

type Scope = "all" | "part" | "selected";

export default function TtsSection({ projectId, section }: SectionComponentProps) {
  const deps = useSectionDeps(projectId, section.id);
  const pick = usePick();
  const generation = useLoadGeneration();
  const [data, setData] = useState<TtsData | null>(null);
  const [loading, setLoading] = useState(true);
  // What a run reports stays with the window, so a view shown while (or after) it runs shows it.
  const [progress, setProgress] = useSectionState(projectId, section.id, "progress", "");
  const [error, setError] = useSectionState(projectId, section.id, "error", "");
  const [errorName, setErrorName] = useSectionState(projectId, section.id, "errorName", "");
  const [scope, setScope] = useState<Scope>("all");
  const [part, setPart] = useState<number | null>(null);
  const [ticked, setTicked] = useState<string[]>([]);
  const [skipExisting, setSkipExisting] = useState(true);
  const run = useSectionRun(projectId, section.id);
  const generating = run.busy;

  const load = useCallback(async () => {
    const n = generation.next();
    setLoading(true);
    setError("");
    try {
      const next = await loadTts(deps, projectId);
      if (!generation.current(n)) return;
      setData(next);
      setProgress(
        pair(
          `配置刷新完成：${next.storyboardCount} 个分片，${next.audioFiles.length} 个音频`,
          `Refreshed: ${countOf(next.storyboardCount, "part")}, ${countOf(next.audioFiles.length, "audio file")}`,
        ),
      );
    } catch (e) {
      if (!generation.current(n)) return;
      setError(messageOf(e));
      setData((d) => (d ? { ...d, shots: [], audioFiles: [], mapping: {} } : d));
    } finally {
      if (generation.current(n)) setLoading(false);
    }
  }, [deps, generation, projectId, setError, setProgress]);

  useEffect(() => void load(), [load]);
  useRunEnded(projectId, section.id, load);

  const shots = useMemo(() => data?.shots ?? [], [data]);
  const audio = useMemo(() => data?.audioFiles ?? [], [data]);
  const parts = [...new Set(shots.map((s) => s.part).filter((p): p is number => p !== null))].sort((a, b) => a - b);
  const scoped = useMemo(() => {
    const list = workList(shots, audio, skipExisting);
    if (scope === "part" && part !== null) return list.filter((s) => s.part === part);
    if (scope === "selected") return list.filter((s) => ticked.includes(s.sceneId));
    return list;
  }, [shots, audio, skipExisting, scope, part, ticked]);
  const missing = missingVoices(scoped, data?.mapping ?? {});
  const withSpeech = shots.filter((s) => audio.some((f) => isSpeechOf(f, s.sceneId))).length;
  const pending = Math.max(0, shots.filter((s) => s.voiceContent.trim()).length - withSpeech);

  const start = async () => {
    if (!data) return;
    setError("");
    await run.start(async (token) => {
      const out = await runTts({ projectId, data, shots: scoped, token, progress: setProgress, reload: load }, deps);
      if (out.error) setError(out.error);
      setErrorName(out.memberName ?? "");
    });
  };

  const openFolder = () => {
    const path = data?.project ? deps.files.buildAbsoluteProjectPath(data.project as { projectPath?: string }, "assets/audios") : "";
    if (path) void deps.files.openLocalPath(path).catch((e: unknown) => setError(messageOf(e)));
  };

  return (
    <div className="flex flex-col gap-4" data-testid="tts-section">
      <SectionHeader
        title={section.title || pick("TTS语音生成", "TTS speech generation")}
        actions={
          <>
            <Button size="sm" disabled={loading || generating || !scoped.length} onClick={() => void start()}>
              <Play className="size-4" />
              {pick("开始生成", "Start generation")}
            </Button>
            <Button
              size="sm"
              variant="outline"
              disabled={!run.running}
              onClick={() => {
                // The synthesis in progress is not given the stop: it finishes, the loop ends after it.
                run.stop();
                setProgress(pair("已请求停止，当前任务完成后停止", "Stop requested; stops after the current task"));
              }}
            >
              <Square className="size-4" />
              {pick("停止生成", "Stop generation")}
            </Button>
            <Button size="sm" variant="outline" disabled={loading || generating} onClick={() => void load()}>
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
      <div className="grid gap-4 lg:grid-cols-2">
        <Box
          title={pick("场景选择", "Shots")}
          actions={<Badge tone="info">{pick(`音色映射 ${Object.keys(data?.mapping ?? {}).length} 个`, countOf(Object.keys(data?.mapping ?? {}).length, "voice mapping"))}</Badge>}
        >
          <div className="grid gap-3 text-sm">
            <RadioGroup
              orientation="horizontal"
              value={scope}
              onValueChange={(v) => setScope(v as Scope)}
              disabled={generating}
              options={[
                { value: "all", label: pick("全部场景", "All shots") },
                { value: "part", label: pick("指定分片", "One part") },
                { value: "selected", label: pick("指定场景", "Chosen shots") },
              ]}
            />
            {scope === "part" && (
              <label className="flex items-center gap-2">
                {pick("选择分片", "Part")}
                <Select
                  className="w-32"
                  value={part === null ? "all" : String(part)}
                  onValueChange={(v) => setPart(v === "all" ? null : Number(v))}
                  options={[{ value: "all", label: pick("全部分片", "All parts") }, ...parts.map((p) => ({ value: String(p), label: `EP${pad2(p)}` }))]}
                />
              </label>
            )}
            <label className="flex items-center gap-2">
              <Checkbox checked={skipExisting} onCheckedChange={(v) => setSkipExisting(v === true)} disabled={generating} />
              {pick("跳过已生成音频", "Skip generated audio")}
            </label>
            <p className="text-muted-foreground">
              {pick(`将生成 ${scoped.length} 个场景`, `${countOf(scoped.length, "shot")} to generate`)}
              {missing.length > 0 && (
                <>
                  {pick("，缺失音色：", "; no voice for: ")}
                  <span data-member-content>{missing.join("、")}</span>
                </>
              )}
            </p>
            {loading && !data ? (
              <p className="text-muted-foreground">{pick("正在加载 TTS 场景...", "Loading TTS shots...")}</p>
            ) : !shots.length ? (
              <Empty>{pick("暂未找到 voice_scenes_out_part*.json。", "No voice_scenes_out_part*.json yet.")}</Empty>
            ) : (
              <ul className="grid max-h-[420px] gap-1 overflow-auto">
                {shots.map((s, i) => {
                  const has = audio.some((f) => isSpeechOf(f, s.sceneId));
                  return (
                    <li key={`${s.sceneId}-${i}`} className="flex items-start gap-2 rounded-md border border-border p-2" data-scene-id={s.sceneId}>
                      {scope === "selected" && (
                        <Checkbox
                          aria-label={s.sceneId}
                          checked={ticked.includes(s.sceneId)}
                          onCheckedChange={(v) => setTicked((t) => (v === true ? [...t, s.sceneId] : t.filter((x) => x !== s.sceneId)))}
                        />
                      )}
                      <div className="min-w-0">
                        <div className="flex items-center gap-2">
                          <span className="font-medium">{s.sceneId}</span>
                          <Badge tone={has ? "ok" : "muted"}>{has ? pick("已生成", "Generated") : s.partLabel}</Badge>
                        </div>
                        <p className="truncate text-xs text-muted-foreground">
                          {speakerOf(s) ? <span data-member-content>{speakerOf(s)}</span> : pick("未配置角色", "No character")}
                          {pick("：", ": ")}
                          {s.voiceContent ? <span data-member-content>{s.voiceContent}</span> : pick("无", "None")}
                        </p>
                      </div>
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
        </Box>
        <Box
          title={pick("生成结果", "Results")}
          actions={
            <Button size="sm" variant="ghost" disabled={loading || generating} onClick={() => void load()}>
              <RefreshCw className="size-4" />
              {pick("刷新", "Refresh")}
            </Button>
          }
        >
          <div className="flex flex-wrap gap-2">
            <Badge>{pick(`全剧场景：${shots.length}`, `Shots in all: ${shots.length}`)}</Badge>
            <Badge tone="ok">{pick(`已生成音频：${withSpeech}`, `Audio generated: ${withSpeech}`)}</Badge>
            <Badge tone="warn">{pick(`待生成：${pending}`, `To generate: ${pending}`)}</Badge>
          </div>
          <p className="mt-3 text-sm">
            {generating && <Spinner />} {progress || pick("等待操作", "Waiting")}
          </p>
          {error && (
            <p className="mt-2 text-sm text-destructive">
              <MemberMarked text={error} names={[errorName]} />
            </p>
          )}
          {audio.length ? (
            <ul className="mt-3 grid gap-1 text-xs text-muted-foreground">
              {audio.map((f) => (
                <li key={f}>{f}</li>
              ))}
            </ul>
          ) : (
            <p className="mt-3 text-xs text-muted-foreground">{pick("暂无已生成音频。", "No audio generated yet.")}</p>
          )}
        </Box>
      </div>
    </div>
  );
}
