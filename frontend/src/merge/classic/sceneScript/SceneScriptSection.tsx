// Scene script section: splits every script part into a storyboard and edits single shots.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Pencil, Play, RefreshCw, Square } from "lucide-react";
import { Checkbox, Input, Select, Textarea } from "@/lib/forms";
import { getTaskReferenceService } from "@/lib/tasks/taskServices";
import { Button, Spinner } from "@/lib/ui";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { messageOf, type StopToken } from "../common";
import { Badge, Box, Empty, SectionHeader, useLoadGeneration, useSectionDeps, useStopOnCancel } from "../ui";
import { editValuesOf, partLabel, scriptPartNumber, type EditValues, type Shot } from "./model";
import { loadSceneScript, runSceneScript, saveShot, type SceneScriptData } from "./run";

const EMPTY: SceneScriptData = { project: null, scriptParts: [], storyboardFiles: [], shots: [] };

const FIELDS: [keyof EditValues, string, boolean][] = [
  ["title", "标题", false],
  ["duration", "时长", false],
  ["sceneDescription", "画面描述", true],
  ["videoDescription", "镜头语言", true],
  ["narrator", "配音角色", false],
  ["voiceContent", "对白/旁白", true],
  ["characters", "角色", false],
  ["scenes", "场景", false],
  ["props", "道具", false],
];

export default function SceneScriptSection({ projectId, section }: SectionComponentProps) {
  const deps = useSectionDeps(projectId, section.id);
  const generation = useLoadGeneration();
  const [data, setData] = useState<SceneScriptData>(EMPTY);
  const [loading, setLoading] = useState(true);
  const [running, setRunning] = useState(false);
  const [overwrite, setOverwrite] = useState(false);
  const [choice, setChoice] = useState("all");
  const [filter, setFilter] = useState<number | null>(null);
  const [editing, setEditing] = useState<{ id: string; values: EditValues } | null>(null);
  const [saving, setSaving] = useState<string | null>(null);
  const token = useRef<StopToken>({ stopped: false });
  useStopOnCancel(projectId, token, false);

  const load = useCallback(async () => {
    const n = generation.next();
    setLoading(true);
    deps.status.running("加载分镜脚本", "assets/script/voice_scenes_out_part*.json");
    try {
      const next = await loadSceneScript(deps.files, projectId);
      if (!generation.current(n)) return;
      setData(next);
      deps.status.success("分镜脚本已加载", `剧本分片 ${next.scriptParts.length}｜分镜文件 ${next.storyboardFiles.length}`);
    } catch (error) {
      if (!generation.current(n)) return;
      const message = messageOf(error);
      setData((d) => ({ ...d, shots: [], storyboardFiles: [] }));
      deps.status.error("加载分镜脚本失败", message);
      deps.toast.error(`加载分镜脚本失败：${message}`);
    } finally {
      if (generation.current(n)) setLoading(false);
    }
  }, [deps, generation, projectId]);

  useEffect(() => void load(), [load]);

  const start = async () => {
    if (running) {
      deps.toast.info("当前已有分镜脚本任务在执行");
      return;
    }
    token.current = { stopped: false };
    setRunning(true);
    try {
      await runSceneScript(
        { projectId, project: data.project, partFilter: choice === "all" ? null : Number(choice), overwrite, token: token.current, reload: load },
        { ...deps, chat: () => getTaskReferenceService() },
      );
    } finally {
      setRunning(false);
      token.current.stopped = false;
    }
  };

  const stop = () => {
    token.current.stopped = true;
    deps.status.running("正在停止分镜脚本处理", "等待当前远端任务返回");
    deps.toast.info("已请求停止当前分镜脚本处理任务");
  };

  const save = async (shot: Shot) => {
    if (!editing) return;
    setSaving(shot.sceneId);
    const ok = await saveShot(projectId, shot, editing.values, deps);
    setSaving(null);
    if (ok) {
      setEditing(null);
      await load();
    }
  };

  const busy = loading || running || saving !== null;
  const parts = useMemo(() => [...new Set(data.scriptParts.map(scriptPartNumber))].sort((a, b) => a - b), [data.scriptParts]);
  const shotParts = useMemo(() => [...new Set(data.shots.map((s) => s.part).filter((p): p is number => p !== null))].sort((a, b) => a - b), [data.shots]);
  const shown = filter === null ? data.shots : data.shots.filter((s) => s.part === filter);
  const names = (list: string[]) => (list.length ? list.join("、") : "无");

  return (
    <div className="flex flex-col gap-4" data-testid="scene-script-section">
      <SectionHeader
        title={section.title || "分镜脚本生成"}
        actions={
          <>
            <Button size="sm" onClick={() => void start()} disabled={busy || data.scriptParts.length === 0}>
              <Play className="size-4" />
              开始分拆
            </Button>
            <Button size="sm" variant="outline" onClick={stop} disabled={!running}>
              <Square className="size-4" />
              停止分拆
            </Button>
            <Button size="sm" variant="outline" onClick={() => void load()} disabled={busy}>
              <RefreshCw className="size-4" />
              刷新
            </Button>
          </>
        }
      />
      <Box title="输入配置">
        <div className="flex flex-wrap items-center gap-4 text-sm">
          <label className="flex items-center gap-2">
            可用文件
            <Select
              className="w-48"
              value={choice}
              onValueChange={setChoice}
              disabled={busy}
              aria-label="可用文件"
              options={[{ value: "all", label: "全部分集文件" }, ...parts.map((p) => ({ value: String(p), label: partLabel(p) }))]}
            />
          </label>
          <label className="flex items-center gap-2">
            <Checkbox checked={overwrite} onCheckedChange={(v) => setOverwrite(v === true)} disabled={busy} />
            覆盖已存在文件
          </label>
          <span className="text-muted-foreground">
            {data.scriptParts.length ? `${data.scriptParts.length} 个剧本分片｜${data.storyboardFiles.length} 个分镜文件` : "暂无可处理的剧本分片"}
          </span>
          {running && <Spinner />}
        </div>
      </Box>
      <Box title="已生成的分镜文件">
        <div className="flex gap-4">
          <nav className="flex w-28 shrink-0 flex-col gap-1">
            <Button size="sm" variant={filter === null ? "secondary" : "ghost"} onClick={() => setFilter(null)}>
              全部
            </Button>
            {shotParts.map((p) => (
              <Button key={p} size="sm" variant={filter === p ? "secondary" : "ghost"} onClick={() => setFilter(p)}>
                {partLabel(p)}
              </Button>
            ))}
          </nav>
          <div className="min-w-0 flex-1">
            <p className="mb-2 text-sm font-medium">{`${filter === null ? "全部分镜" : partLabel(filter)}｜${shown.length} 个镜头`}</p>
            {loading && data.shots.length === 0 ? (
              <Spinner />
            ) : shown.length === 0 ? (
              <Empty>暂无分镜脚本，请先选择剧本分片并开始分拆。</Empty>
            ) : (
              <ul className="grid gap-3">
                {shown.map((shot) => {
                  const edit = editing?.id === shot.sceneId ? editing : null;
                  return (
                    <li key={`${shot.sourceFile}:${shot.sceneId}`} className="rounded-lg border border-border p-3 text-sm" data-scene-id={shot.sceneId}>
                      <div className="flex items-center justify-between gap-2">
                        <div className="flex items-center gap-2">
                          <Badge tone="info">{shot.sceneId}</Badge>
                          <span className="font-medium">{shot.title || shot.sceneId}</span>
                          <span className="text-muted-foreground">{shot.duration ? `${shot.duration}s` : "未设置时长"}</span>
                        </div>
                        {edit ? (
                          <div className="flex gap-2">
                            <Button size="sm" onClick={() => void save(shot)} disabled={saving !== null || shot.part === null}>
                              保存
                            </Button>
                            <Button size="sm" variant="outline" onClick={() => setEditing(null)}>
                              取消
                            </Button>
                          </div>
                        ) : (
                          <Button size="sm" variant="ghost" disabled={busy} onClick={() => setEditing({ id: shot.sceneId, values: editValuesOf(shot) })}>
                            <Pencil className="size-4" />
                            编辑
                          </Button>
                        )}
                      </div>
                      {edit ? (
                        <div className="mt-3 grid gap-2 md:grid-cols-2">
                          {FIELDS.map(([key, label, long]) => (
                            <label key={key} className={long ? "md:col-span-2" : undefined}>
                              <span className="mb-1 block text-xs text-muted-foreground">{label}</span>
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
                            <span className="text-foreground">画面描述：</span>
                            {shot.sceneDescription || "未填写"}
                          </div>
                          <div>
                            <span className="text-foreground">镜头语言：</span>
                            {shot.videoDescription || "未填写"}
                          </div>
                          <div className="flex flex-wrap gap-x-4">
                            <span>角色：{names(shot.characters)}</span>
                            <span>场景：{names(shot.scenes)}</span>
                            <span>道具：{names(shot.props)}</span>
                          </div>
                          <div>{shot.voiceContent ? `${shot.narrator}：${shot.voiceContent}` : "无对白"}</div>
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
