// Character and wardrobe section: character descriptions, costume designs per part and costume
// pictures, plus adding a character by hand.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { FolderOpen, Play, Plus, RefreshCw, Settings2, Square } from "lucide-react";
import { Checkbox, Input, Select, Textarea } from "@/lib/forms";
import { Button, Dialog, DialogContent, DialogTitle, Spinner } from "@/lib/ui";
import { useProjectQuery } from "@/lib/query/projects";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { messageOf, type Json, type StopToken } from "../common";
import { Badge, Box, Empty, projectFileSrc, SectionHeader, Thumb, useConfigItems, useLoadGeneration, usePick, useSectionDeps, useStopOnCancel } from "../ui";
import { newCharacterRecord, type NewCharacter } from "./model";
import { addCharacterByHand, describeCharacters, designWardrobe, generateCostumes, loadCharacters, partsToDesign, SOURCE, type CharacterData, type Strategy } from "./run";

type Job = "character" | "wardrobe-design" | "wardrobe-image" | null;
const EMPTY_FORM: NewCharacter = { name: "", background: "", description: "", clothing: "" };
const pp = (n: number) => String(n).padStart(2, "0");

export default function CharacterSection({ projectId, section }: SectionComponentProps) {
  const pick = usePick();
  const deps = useSectionDeps(projectId, section.id, SOURCE);
  const fetchModels = useConfigItems("ref_character_image_model_dropdown");
  const { data: project } = useProjectQuery(projectId);
  const generation = useLoadGeneration();
  const [data, setData] = useState<CharacterData>({ models: [], parts: [], characters: [] });
  const [modelKey, setModelKey] = useState("");
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState("");
  const [job, setJob] = useState<Job>(null);
  const [skipExisting, setSkipExisting] = useState(true);
  const [strategy, setStrategy] = useState<Strategy>("regen_desc_and_image");
  const [advanced, setAdvanced] = useState(false);
  const [skipDesigned, setSkipDesigned] = useState(true);
  const [selected, setSelected] = useState<number[]>([]);
  const [adding, setAdding] = useState(false);
  const [form, setForm] = useState<NewCharacter>(EMPTY_FORM);
  const [savingForm, setSavingForm] = useState(false);
  const [stamp, setStamp] = useState(() => Date.now());
  const token = useRef<StopToken>({ stopped: false });
  useStopOnCancel(projectId, token);

  const load = useCallback(async () => {
    const n = generation.next();
    setLoading(true);
    setLoadError("");
    try {
      const next = await loadCharacters(deps, projectId, fetchModels);
      if (!generation.current(n)) return;
      setData(next);
      setModelKey((key) => (next.models.some((m) => m.key === key) ? key : (next.models[0]?.key ?? "")));
      setSelected((prev) => {
        const kept = prev.filter((p) => next.parts.some((r) => r.part === p));
        return kept.length ? kept : next.parts.filter((r) => r.suggested).map((r) => r.part);
      });
      setStamp(Date.now());
      deps.status.idle("角色服装数据已加载", `角色 ${next.characters.length}｜换装分片 ${next.parts.length}`);
    } catch (error) {
      if (!generation.current(n)) return;
      const message = messageOf(error);
      setLoadError(message);
      setData((d) => ({ ...d, parts: [], characters: [] }));
      deps.status.error("角色服装数据加载失败", message, undefined, true);
    } finally {
      if (generation.current(n)) setLoading(false);
    }
  }, [deps, fetchModels, generation, projectId]);

  useEffect(() => void load(), [load]);

  const runJob = async (kind: Exclude<Job, null>, body: (t: StopToken) => Promise<unknown>) => {
    token.current = { stopped: false };
    setJob(kind);
    try {
      await body(token.current);
    } finally {
      setJob(null);
      await load();
    }
  };

  const stop = () => {
    token.current.stopped = true;
    deps.status.warning("正在停止任务", "当前远端轮询会在下一次取消检查后结束", undefined, true);
  };

  const model = data.models.find((m) => m.key === modelKey) ?? null;
  const busy = job !== null;
  const suggested = data.parts.filter((p) => p.suggested);
  const undesigned = suggested.filter((p) => !p.designed);
  const entries = data.characters.reduce((n, c) => n + c.costumes.length, 0);
  const missing = data.characters.reduce((n, c) => n + c.costumes.filter((e) => !e.picture).length, 0);
  const preview = useMemo(() => JSON.stringify(newCharacterRecord({ ...form, name: form.name.trim() ? form.name : "新角色" }), null, 2), [form]);
  const wardrobeFolder = () => {
    const path = project ? deps.files.buildAbsoluteProjectPath(project as { projectPath?: string }, "assets/wardrobe") : "";
    if (path) void deps.files.openLocalPath(path).catch((e: unknown) => deps.toast.error(messageOf(e)));
  };
  const range = (from: string, to: string) => (!from || !to ? "分镜未知" : from === to ? from : `${from} ~ ${to}`);

  const saveForm = async () => {
    setSavingForm(true);
    const ok = await addCharacterByHand(projectId, form, deps);
    setSavingForm(false);
    if (ok) {
      setAdding(false);
      setForm(EMPTY_FORM);
      await load();
    }
  };

  return (
    <div className="flex flex-col gap-4" data-testid="character-section">
      <SectionHeader
        title={section.title || "角色服装生成"}
        actions={
          <>
            {busy && <Badge tone="info">处理中</Badge>}
            <Button size="sm" disabled={busy} onClick={() => void runJob("character", (t) => describeCharacters(projectId, t, deps))}>
              <Play className="size-4" />
              开始生成
            </Button>
            <Button size="sm" variant="outline" disabled={!busy} onClick={stop}>
              <Square className="size-4" />
              停止生成
            </Button>
            <Button size="sm" variant="outline" disabled={busy || loading} onClick={() => void load()}>
              <RefreshCw className="size-4" />
              刷新
            </Button>
            <Button size="sm" variant="outline" onClick={wardrobeFolder}>
              <FolderOpen className="size-4" />
              打开图片目录
            </Button>
          </>
        }
      />
      <Box>
        <div className="flex flex-wrap items-center gap-4 text-sm">
          <label className="flex items-center gap-2">
            图片生成服务
            <Select
              className="w-48"
              value={modelKey}
              onValueChange={setModelKey}
              disabled={busy}
              aria-label="图片生成服务"
              placeholder={loading ? pick("正在获取模型", "Loading models") : pick("模型配置未加载", "Model config not loaded")}
              options={data.models.map((m) => ({ value: m.key, label: m.name }))}
            />
          </label>
          <label className="flex items-center gap-2">
            <Checkbox checked={skipExisting} onCheckedChange={(v) => setSkipExisting(v === true)} disabled={busy} />
            跳过已存在图像
          </label>
          {!skipExisting && (
            <label className="flex items-center gap-2">
              重生策略
              <Select
                className="w-56"
                value={strategy}
                onValueChange={(v) => setStrategy(v as Strategy)}
                disabled={busy}
                options={[
                  { value: "regen_desc_and_image", label: "重生描述和图" },
                  { value: "keep_desc_regen_image", label: "保留现有描述，仅重生图片" },
                ]}
              />
            </label>
          )}
          <Button
            size="sm"
            disabled={busy}
            onClick={() =>
              void runJob("wardrobe-image", (t) =>
                generateCostumes({ projectId, project: (project ?? null) as Json | null, rows: data.characters, selected, skipExisting, model, token: t }, deps),
              )
            }
          >
            生成服装图
          </Button>
          <Button size="sm" variant="outline" disabled={busy} onClick={() => setAdvanced((v) => !v)}>
            <Settings2 className="size-4" />
            高级操作
          </Button>
        </div>
        {advanced && (
          <div className="mt-3 flex flex-wrap items-center gap-4 rounded-lg border border-border p-3 text-sm">
            <label className="flex items-center gap-2">
              <Checkbox checked={skipDesigned} onCheckedChange={(v) => setSkipDesigned(v === true)} disabled={busy} />
              跳过已设计服装分片
            </label>
            <Button
              size="sm"
              variant="outline"
              disabled={busy}
              onClick={() => void runJob("wardrobe-design", (t) => designWardrobe(projectId, partsToDesign(data.parts, selected, skipDesigned, strategy), t, deps))}
            >
              设计所选分片服装
            </Button>
          </div>
        )}
      </Box>
      <Box title="第二步：为需要的分片换装 >> 换装列表">
        <p className="text-sm">
          建议为角色换装的分片：{suggested.length ? suggested.map((p) => pp(p.part)).join(" ") : "无"}
          {undesigned.length > 0 && <span className="ml-3 text-amber-600">{`分片 ${undesigned.map((p) => pp(p.part)).join(" ")} 还没有完成换装`}</span>}
        </p>
        <div className="mt-3 flex flex-wrap gap-2">
          {data.parts.length === 0 ? (
            <span className="text-sm text-muted-foreground">暂未找到 voice_scenes_out_part*.json 或 wardrobe_part*.json。</span>
          ) : (
            data.parts.map((p) => (
              <Button
                key={p.part}
                size="sm"
                variant={selected.includes(p.part) ? "default" : "outline"}
                disabled={busy}
                onClick={() => setSelected((s) => (s.includes(p.part) ? s.filter((x) => x !== p.part) : [...s, p.part].sort((a, b) => a - b)))}
              >
                {`${pp(p.part)}${p.suggested ? " 推荐" : ""}${p.designed ? ` · ${p.entries}` : " · 未设计"}`}
              </Button>
            ))
          )}
        </div>
      </Box>
      <Box
        title="角色"
        actions={
          <>
            <span className="text-xs text-muted-foreground">{`角色 ${data.characters.length}｜服装条目 ${entries}｜缺图 ${missing}`}</span>
            <Badge tone={missing ? "warn" : "ok"}>{missing ? `缺失 ${missing} 张服装图` : "服装图完整"}</Badge>
            <Button size="sm" variant="outline" disabled={busy} onClick={() => setAdding(true)}>
              <Plus className="size-4" />
              新增角色
            </Button>
          </>
        }
      >
        {loadError ? (
          <Empty>{`加载失败：${loadError}`}</Empty>
        ) : loading && data.characters.length === 0 ? (
          <Empty>正在读取角色描述、服装索引和图片预览，请稍候。</Empty>
        ) : data.characters.length === 0 ? (
          <Empty>暂未找到角色描述。请先点击“开始生成”，或确认 assets/script/step1_out.json 已存在。</Empty>
        ) : (
          <ul className="grid gap-3 lg:grid-cols-2">
            {data.characters.map((row) => (
              <li key={row.profile.name} className="flex gap-3 rounded-lg border border-border p-3 text-sm" data-character={row.profile.name}>
                <Thumb className="h-32 w-24 shrink-0" src={projectFileSrc(project, row.picture, stamp)} alt={row.profile.name} empty="暂无角色图" />
                <div className="min-w-0 flex-1">
                  <div className="flex flex-wrap items-center gap-2">
                    <span className="font-semibold">{row.profile.name}</span>
                    {row.profile.gender && <Badge>{row.profile.gender}</Badge>}
                    <Badge tone="info">{`${row.costumes.length} 套服装`}</Badge>
                  </div>
                  <p className="mt-1 line-clamp-3 text-muted-foreground">{row.profile.description || row.profile.clothing || "暂无角色描述"}</p>
                  {row.costumes.length === 0 ? (
                    <p className="mt-2 text-xs text-muted-foreground">该角色暂未出现在 wardrobe_part*.json。</p>
                  ) : (
                    <ul className="mt-2 grid gap-2">
                      {row.costumes.map((c) => (
                        <li key={`${c.part}-${c.index}`} className="flex gap-2">
                          <Thumb className="h-20 w-16 shrink-0" src={projectFileSrc(project, c.picture, stamp)} alt={c.expected} empty="暂无服装图" />
                          <div className="min-w-0">
                            <div className="flex items-center gap-2">
                              <Badge tone={c.picture ? "info" : "warn"}>{`EP${pp(c.part)}`}</Badge>
                              <span className="text-xs">{range(c.fromSc, c.toSc)}</span>
                            </div>
                            <p className="mt-1 line-clamp-2 text-xs text-muted-foreground">{c.clothing || c.front || c.reason || "暂无服装描述"}</p>
                          </div>
                        </li>
                      ))}
                    </ul>
                  )}
                </div>
              </li>
            ))}
          </ul>
        )}
        {loading && data.characters.length > 0 && <Spinner />}
      </Box>
      <Dialog
        open={adding}
        onOpenChange={(open) => {
          if (!savingForm) setAdding(open);
        }}
      >
        <DialogContent className="max-w-2xl">
          <DialogTitle>新增角色</DialogTitle>
          <div className="grid gap-3 md:grid-cols-2">
            <div className="grid gap-2 text-sm">
              <label>
                角色名称
                <Input value={form.name} placeholder="新角色" onChange={(e) => setForm({ ...form, name: e.target.value })} />
              </label>
              <label>
                背景
                <Input value={form.background} onChange={(e) => setForm({ ...form, background: e.target.value })} />
              </label>
              <label>
                是否需要配音
                <Input value="待分镜" readOnly />
              </label>
              <label>
                外貌描述
                <Textarea value={form.description} onChange={(e) => setForm({ ...form, description: e.target.value })} />
              </label>
              <label>
                服装
                <Textarea value={form.clothing} placeholder="请输入角色服装描述..." onChange={(e) => setForm({ ...form, clothing: e.target.value })} />
              </label>
              <p className="text-xs text-muted-foreground">保存后写入 assets/script/step1_out.json，并刷新当前角色列表。</p>
            </div>
            <div>
              <p className="mb-1 text-sm font-medium">写入预览</p>
              <pre className="max-h-80 overflow-auto rounded-md bg-muted p-2 text-xs">{preview}</pre>
            </div>
          </div>
          <div className="mt-3 flex justify-end gap-2">
            <Button variant="outline" onClick={() => setAdding(false)} disabled={savingForm}>
              取消
            </Button>
            <Button onClick={() => void saveForm()} disabled={!form.name.trim() || savingForm}>
              保存
            </Button>
          </div>
        </DialogContent>
      </Dialog>
    </div>
  );
}
