// Scene script section: splits every script part into a storyboard and edits single shots.
import { useCallback, useEffect, useMemo, useState } from "react";
import { Pencil, Play, RefreshCw, Square } from "lucide-react";
import { Checkbox, Input, Select, Textarea } from "@/lib/forms";
import { getTaskReferenceService } from "@/lib/tasks/taskServices";
import { Button, Spinner } from "@/lib/ui";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { messageOf } from "../common";
import { countOf, pair } from "../texts";
import { Badge, Box, Empty, SectionHeader, useLoadGeneration, usePick, useRunEnded, useSectionDeps, useSectionRun } from "../ui";
import { editValuesOf, partLabel, scriptPartNumber, type EditValues, type Shot } from "./model";
import { loadSceneScript, runSceneScript, saveShot, type SceneScriptData } from "./run";

const EMPTY: SceneScriptData = { project: null, scriptParts: [], storyboardFiles: [], shots: [] };

const FIELDS: [keyof EditValues, string, string, boolean][] = [
  ["title", "标题", "Title", false],
  ["duration", "时长", "Duration", false],
  ["sceneDescription", "画面描述", "Scene description", true],
  ["videoDescription", "镜头语言", "Camera language", true],
  ["narrator", "配音角色", "Voice role", false],
  ["voiceContent", "对白/旁白", "Dialogue / narration", true],
  ["characters", "角色", "Characters", false],
  ["scenes", "场景", "Scenes", false],
  ["props", "道具", "Props", false],
];

export default function SceneScriptSection({ projectId, section }: SectionComponentProps) {
  const deps = useSectionDeps(projectId, section.id);
  const pick = usePick();
  const generation = useLoadGeneration();
  const [data, setData] = useState<SceneScriptData>(EMPTY);
  const [loading, setLoading] = useState(true);
  const [overwrite, setOverwrite] = useState(false);
  const [choice, setChoice] = useState("all");
  const [filter, setFilter] = useState<number | null>(null);
  const [editing, setEditing] = useState<{ id: string; values: EditValues } | null>(null);
  const [saving, setSaving] = useState<string | null>(null);
  const run = useSectionRun(projectId, section.id);
  const running = run.busy;

  // The reload after a run is quiet, so the run's own last line stays in the status bar.
  const load = useCallback(async (quiet = false) => {
    const n = generation.next();
    setLoading(true);
    if (!quiet) deps.status.running(pair("加载分镜脚本", "Loading storyboard scripts"), "assets/script/voice_scenes_out_part*.json");
    try {
      const next = await loadSceneScript(deps.files, projectId);
      if (!generation.current(n)) return;
      setData(next);
      if (!quiet) {
        deps.status.success(
          pair("分镜脚本已加载", "Storyboard scripts loaded"),
          pair(`剧本分片 ${next.scriptParts.length}｜分镜文件 ${next.storyboardFiles.length}`, `${countOf(next.scriptParts.length, "script part")} | ${countOf(next.storyboardFiles.length, "storyboard file")}`),
        );
      }
    } catch (error) {
      if (!generation.current(n)) return;
      const message = messageOf(error);
      setData((d) => ({ ...d, shots: [], storyboardFiles: [] }));
      deps.status.error(pair("加载分镜脚本失败", "Failed to load storyboard scripts"), message);
      deps.toast.error(pair(`加载分镜脚本失败：${message}`, `Failed to load storyboard scripts: ${message}`));
    } finally {
      if (generation.current(n)) setLoading(false);
    }
    }, [deps, generation, projectId]);

  useEffect(() => void load(), [load]);
  useRunEnded(projectId, section.id, useCallback(() => load(true), [load]));

  const start = async () => {
    if (running) {
      deps.toast.info(pair("当前已有分镜脚本任务在执行", "A storyboard script task is already running"));
      return;
    }
    // The run's own reload reaches the view that started it; a view shown later reloads when it ends.
    await run.start((token) =>
      runSceneScript(
        { projectId, project: data.project, partFilter: choice === "all" ? null : Number(choice), overwrite, token, reload: load },
        { ...deps, chat: () => getTaskReferenceService() },
      ),
    );
  };

  const stop = () => {
    run.stop();
    deps.status.running(pair("正在停止分镜脚本处理", "Stopping storyboard script processing"), pair("等待当前远端任务返回", "Waiting for the current remote task to return"));
    deps.toast.info(pair("已请求停止当前分镜脚本处理任务", "Stop requested for the current storyboard script task"));
  };

  const save = async (shot: Shot) => {
    if (!editing) return;
    setSaving(shot.sceneId);
    const ok = await saveShot(projectId, shot, editing.values, deps);
    setSaving(null);
    if (ok) {
      setEditing(null);
      await load(true);
    }
  };

  const busy = loading || running || saving !== null;
  const parts = useMemo(() => [...new Set(data.scriptParts.map(scriptPartNumber))].sort((a, b) => a - b), [data.scriptParts]);
  const shotParts = useMemo(() => [...new Set(data.shots.map((s) => s.part).filter((p): p is number => p !== null))].sort((a, b) => a - b), [data.shots]);
  const shown = filter === null ? data.shots : data.shots.filter((s) => s.part === filter);
  const names = (list: string[]) => (list.length ? list.join("、") : pick("无", "None"));

  return (
    <div className="flex flex-col gap-4" data-testid="scene-script-section">
      <SectionHeader
        title={section.title || pick("分镜脚本生成", "Storyboard script generation")}
        actions={
          <>
            <Button size="sm" onClick={() => void start()} disabled={busy || data.scriptParts.length === 0}>
              <Play className="size-4" />
              {pick("开始分拆", "Start split")}
            </Button>
            <Button size="sm" variant="outline" onClick={stop} disabled={!run.running}>
              <Square className="size-4" />
              {pick("停止分拆", "Stop split")}
            </Button>
            <Button size="sm" variant="outline" onClick={() => void load()} disabled={busy}>
              <RefreshCw className="size-4" />
              {pick("刷新", "Refresh")}
            </Button>
          </>
        }
      />
      <Box title={pick("输入配置", "Input settings")}>
        <div className="flex flex-wrap items-center gap-4 text-sm">
          <label className="flex items-center gap-2">
            {pick("可用文件", "Available files")}
            <Select
              className="w-48"
              value={choice}
              onValueChange={setChoice}
              disabled={busy}
              aria-label={pick("可用文件", "Available files")}
              options={[{ value: "all", label: pick("全部分集文件", "All episode files") }, ...parts.map((p) => ({ value: String(p), label: partLabel(p) }))]}
            />
          </label>
          <label className="flex items-center gap-2">
            <Checkbox checked={overwrite} onCheckedChange={(v) => setOverwrite(v === true)} disabled={busy} />
            {pick("覆盖已存在文件", "Overwrite existing files")}
          </label>
          <span className="text-muted-foreground">
            {data.scriptParts.length
              ? pick(
                  `${data.scriptParts.length} 个剧本分片｜${data.storyboardFiles.length} 个分镜文件`,
                  `${countOf(data.scriptParts.length, "script part")} | ${countOf(data.storyboardFiles.length, "storyboard file")}`,
                )
              : pick("暂无可处理的剧本分片", "No script parts to process")}
          </span>
          {running && <Spinner />}
        </div>
      </Box>
      <Box title={pick("已生成的分镜文件", "Generated storyboard files")}>
        <div className="flex gap-4">
          <nav className="flex w-28 shrink-0 flex-col gap-1">
            <Button size="sm" variant={filter === null ? "secondary" : "ghost"} onClick={() => setFilter(null)}>
              {pick("全部", "All")}
            </Button>
            {shotParts.map((p) => (
              <Button key={p} size="sm" variant={filter === p ? "secondary" : "ghost"} onClick={() => setFilter(p)}>
                {partLabel(p)}
              </Button>
            ))}
          </nav>
          <div className="min-w-0 flex-1">
            <p className="mb-2 text-sm font-medium">{`${filter === null ? pick("全部分镜", "All shots") : partLabel(filter)}${pick(`｜${shown.length} 个镜头`, ` | ${countOf(shown.length, "shot")}`)}`}</p>
            {loading && data.shots.length === 0 ? (
              <Spinner />
            ) : shown.length === 0 ? (
              <Empty>{pick("暂无分镜脚本，请先选择剧本分片并开始分拆。", "No storyboard scripts yet. Select script parts and start the split.")}</Empty>
            ) : (
              <ul className="grid gap-3">
                {shown.map((shot) => {
                  const edit = editing?.id === shot.sceneId ? editing : null;
                  return (
                    <li key={`${shot.sourceFile}:${shot.sceneId}`} className="rounded-lg border border-border p-3 text-sm" data-scene-id={shot.sceneId}>
                      <div className="flex items-center justify-between gap-2">
                        <div className="flex items-center gap-2">
                          <Badge tone="info">{shot.sceneId}</Badge>
                          <span className="font-medium" data-member-content>
                            {shot.title || shot.sceneId}
                          </span>
                          <span className="text-muted-foreground">{shot.duration ? `${shot.duration}s` : pick("未设置时长", "No duration")}</span>
                        </div>
                        {edit ? (
                          <div className="flex gap-2">
                            <Button size="sm" onClick={() => void save(shot)} disabled={saving !== null || shot.part === null}>
                              {pick("保存", "Save")}
                            </Button>
                            <Button size="sm" variant="outline" onClick={() => setEditing(null)}>
                              {pick("取消", "Cancel")}
                            </Button>
                          </div>
                        ) : (
                          <Button size="sm" variant="ghost" disabled={busy} onClick={() => setEditing({ id: shot.sceneId, values: editValuesOf(shot) })}>
                            <Pencil className="size-4" />
                            {pick("编辑", "Edit")}
                          </Button>
                        )}
                      </div>
                      {edit ? (
                        <div className="mt-3 grid gap-2 md:grid-cols-2">
                          {FIELDS.map(([key, zh, en, long]) => (
                            <label key={key} className={long ? "md:col-span-2" : undefined}>
                              <span className="mb-1 block text-xs text-muted-foreground">{pick(zh, en)}</span>
                              {long ? (
                                <Textarea value={edit.values[key]} onChange={(e) => setEditing({ id: shot.sceneId, values: { ...edit.values, [key]: e.target.value } })} />
                              ) : (
                                <Input value={edit.values[key]} onChange={(e) => setEditing({ id: shot.sceneId, values: { ...edit.values, [key]: e.target.value } })} />
                              )}
                            </label>
                          ))}
                        </div>
                      ) : (
                        <dl className="mt-2 grid gap-1 text-muted-foreground">
                          <div>
                            <span className="text-foreground">{pick("画面描述：", "Scene description: ")}</span>
                            {shot.sceneDescription ? <span data-member-content>{shot.sceneDescription}</span> : pick("未填写", "Not filled in")}
                          </div>
                          <div>
                            <span className="text-foreground">{pick("镜头语言：", "Camera language: ")}</span>
                            {shot.videoDescription ? <span data-member-content>{shot.videoDescription}</span> : pick("未填写", "Not filled in")}
                          </div>
                          <div className="flex flex-wrap gap-x-4">
                            <span>
                              {pick("角色：", "Characters: ")}
                              <span data-member-content>{names(shot.characters)}</span>
                            </span>
                            <span>
                              {pick("场景：", "Scenes: ")}
                              <span data-member-content>{names(shot.scenes)}</span>
                            </span>
                            <span>
                              {pick("道具：", "Props: ")}
                              <span data-member-content>{names(shot.props)}</span>
                            </span>
                          </div>
                          <div>{shot.voiceContent ? <span data-member-content>{`${shot.narrator}：${shot.voiceContent}`}</span> : pick("无对白", "No dialogue")}</div>
                        </dl>
                      )}
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
        </div>
      </Box>
    </div>
  );
}
