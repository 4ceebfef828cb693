// Character and wardrobe section: character descriptions, costume designs per part and costume
// pictures, plus adding a character by hand.
import { useCallback, useEffect, useMemo, useState } from "react";
import { FolderOpen, Play, Plus, RefreshCw, Settings2, Square } from "lucide-react";
import { Checkbox, Input, Select, Textarea } from "@/lib/forms";
import { Button, Dialog, DialogContent, DialogTitle, Spinner } from "@/lib/ui";
import { useProjectQuery } from "@/lib/query/projects";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { messageOf, type Json, type StopToken } from "../common";
import { Badge, Box, Empty, projectFileSrc, SectionHeader, Thumb, useConfigItems, useLoadGeneration, usePick, useRunEnded, useSectionDeps, useSectionRun } from "../ui";
import { countOf, pair } from "../texts";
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
  const [skipExisting, setSkipExisting] = useState(true);
  const [strategy, setStrategy] = useState<Strategy>("regen_desc_and_image");
  const [advanced, setAdvanced] = useState(false);
  const [skipDesigned, setSkipDesigned] = useState(true);
  const [selected, setSelected] = useState<number[]>([]);
  const [adding, setAdding] = useState(false);
  const [form, setForm] = useState<NewCharacter>(EMPTY_FORM);
  const [savingForm, setSavingForm] = useState(false);
  const [stamp, setStamp] = useState(() => Date.now());
  const jobs = useSectionRun(projectId, section.id);

  // The reload after a run is quiet, so the run's own last line stays in the status bar.
  const load = useCallback(async (quiet = false) => {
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
      if (!quiet) deps.status.idle(
        pair("角色服装数据已加载", "Character wardrobe data loaded"),
        pair(`角色 ${next.characters.length}｜换装分片 ${next.parts.length}`, `${countOf(next.characters.length, "character")} | ${countOf(next.parts.length, "wardrobe part")}`),
      );
    } catch (error) {
      if (!generation.current(n)) return;
      const message = messageOf(error);
      setLoadError(message);
      setData((d) => ({ ...d, parts: [], characters: [] }));
      deps.status.error(pair("角色服装数据加载失败", "Failed to load character wardrobe data"), message, undefined, true);
    } finally {
      if (generation.current(n)) setLoading(false);
    }
  }, [deps, fetchModels, generation, projectId]);

  useEffect(() => void load(), [load]);
  useRunEnded(projectId, section.id, useCallback(() => load(true), [load]));

  // The view shown when the job ends reloads (useRunEnded), this one or a later one.
  const runJob = async (kind: Exclude<Job, null>, body: (t: StopToken) => Promise<unknown>) => {
    await jobs.start(body, kind);
  };

  const stop = () => {
    jobs.stop();
    deps.status.warning(pair("正在停止任务", "Stopping the task"), pair("当前远端轮询会在下一次取消检查后结束", "The current remote polling ends at its next cancel check"), undefined, true);
  };

  const model = data.models.find((m) => m.key === modelKey) ?? null;
  const busy = jobs.busy;
  const suggested = data.parts.filter((p) => p.suggested);
  const undesigned = suggested.filter((p) => !p.designed);
  const entries = data.characters.reduce((n, c) => n + c.costumes.length, 0);
  const missing = data.characters.reduce((n, c) => n + c.costumes.filter((e) => !e.picture).length, 0);
  // Every picture a card shows as absent counts, the character's own as well as its costumes'.
  const missingPictures = missing + data.characters.filter((c) => !c.picture).length;
  const preview = useMemo(() => JSON.stringify(newCharacterRecord({ ...form, name: form.name.trim() ? form.name : pick("新角色", "New character") }), null, 2), [form, pick]);
  const wardrobeFolder = () => {
    const path = project ? deps.files.buildAbsoluteProjectPath(project as { projectPath?: string }, "assets/wardrobe") : "";
    if (path) void deps.files.openLocalPath(path).catch((e: unknown) => deps.toast.error(messageOf(e)));
  };
  const range = (from: string, to: string) => (!from || !to ? pick("分镜未知", "Shots unknown") : from === to ? from : `${from} ~ ${to}`);

  const saveForm = async () => {
    setSavingForm(true);
    const ok = await addCharacterByHand(projectId, form, deps);
    setSavingForm(false);
    if (ok) {
      setAdding(false);
      setForm(EMPTY_FORM);
      await load(true);
    }
  };

  return (
    <div className="flex flex-col gap-4" data-testid="character-section">
      <SectionHeader
        title={section.title || pick("角色服装生成", "Character wardrobe generation")}
        actions={
          <>
            {busy && <Badge tone="info">{pick("处理中", "Working")}</Badge>}
            <Button size="sm" disabled={busy} onClick={() => void runJob("character", (t) => describeCharacters(projectId, t, deps))}>
              <Play className="size-4" />
              {pick("开始生成", "Start generation")}
            </Button>
            <Button size="sm" variant="outline" disabled={!jobs.running} onClick={stop}>
              <Square className="size-4" />
              {pick("停止生成", "Stop generation")}
            </Button>
            <Button size="sm" variant="outline" disabled={busy || loading} onClick={() => void load()}>
              <RefreshCw className="size-4" />
              {pick("刷新", "Refresh")}
            </Button>
            <Button size="sm" variant="outline" onClick={wardrobeFolder}>
              <FolderOpen className="size-4" />
              {pick("打开图片目录", "Open image folder")}
            </Button>
          </>
        }
      />
      <Box>
        <div className="flex flex-wrap items-center gap-4 text-sm">
          <label className="flex items-center gap-2">
            {pick("图片生成服务", "Image service")}
            <Select
              className="w-48"
              value={modelKey}
              onValueChange={setModelKey}
              disabled={busy}
              aria-label={pick("图片生成服务", "Image service")}
              placeholder={loading ? pick("正在获取模型", "Loading models") : pick("模型配置未加载", "Model config not loaded")}
              options={data.models.map((m) => ({ value: m.key, label: m.name }))}
            />
          </label>
          <label className="flex items-center gap-2">
            <Checkbox checked={skipExisting} onCheckedChange={(v) => setSkipExisting(v === true)} disabled={busy} />
            {pick("跳过已存在图像", "Skip existing images")}
          </label>
          {!skipExisting && (
            <label className="flex items-center gap-2">
              {pick("重生策略", "Regeneration")}
              <Select
                className="w-56"
                value={strategy}
                onValueChange={(v) => setStrategy(v as Strategy)}
                disabled={busy}
                options={[
                  { value: "regen_desc_and_image", label: pick("重生描述和图", "Regenerate descriptions and images") },
                  { value: "keep_desc_regen_image", label: pick("保留现有描述，仅重生图片", "Keep descriptions, regenerate images only") },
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
            {pick("生成服装图", "Generate wardrobe images")}
          </Button>
          <Button size="sm" variant="outline" disabled={busy} onClick={() => setAdvanced((v) => !v)}>
            <Settings2 className="size-4" />
            {pick("高级操作", "Advanced")}
          </Button>
        </div>
        {advanced && (
          <div className="mt-3 flex flex-wrap items-center gap-4 rounded-lg border border-border p-3 text-sm">
            <label className="flex items-center gap-2">
              <Checkbox checked={skipDesigned} onCheckedChange={(v) => setSkipDesigned(v === true)} disabled={busy} />
              {pick("跳过已设计服装分片", "Skip parts with a wardrobe design")}
            </label>
            <Button
              size="sm"
              variant="outline"
              disabled={busy}
              onClick={() => void runJob("wardrobe-design", (t) => designWardrobe(projectId, partsToDesign(data.parts, selected, skipDesigned, strategy), t, deps))}
            >
              {pick("设计所选分片服装", "Design wardrobe for the selected parts")}
            </Button>
          </div>
        )}
      </Box>
      <Box title={pick("第二步：为需要的分片换装 >> 换装列表", "Step 2: change wardrobe for the parts that need it >> Wardrobe list")}>
        <p className="text-sm">
          {pick("建议为角色换装的分片：", "Parts suggested for a wardrobe change: ")}
          {suggested.length ? suggested.map((p) => pp(p.part)).join(" ") : pick("无", "None")}
          {undesigned.length > 0 && <span className="ml-3 text-amber-600">{pick(`分片 ${undesigned.map((p) => pp(p.part)).join(" ")} 还没有完成换装`, `${undesigned.length === 1 ? "Part" : "Parts"} ${undesigned.map((p) => pp(p.part)).join(" ")} still without a wardrobe change`)}</span>}
        </p>
        <div className="mt-3 flex flex-wrap gap-2">
          {data.parts.length === 0 ? (
            <span className="text-sm text-muted-foreground">
              {pick("暂未找到 voice_scenes_out_part*.json 或 wardrobe_part*.json。", "No voice_scenes_out_part*.json or wardrobe_part*.json found yet.")}
            </span>
          ) : (
            data.parts.map((p) => (
              <Button
                key={p.part}
                size="sm"
                variant={selected.includes(p.part) ? "default" : "outline"}
                disabled={busy}
                onClick={() => setSelected((s) => (s.includes(p.part) ? s.filter((x) => x !== p.part) : [...s, p.part].sort((a, b) => a - b)))}
              >
                {`${pp(p.part)}${p.suggested ? pick(" 推荐", " suggested") : ""}${p.designed ? ` · ${p.entries}` : pick(" · 未设计", " · not designed")}`}
              </Button>
            ))
          )}
        </div>
      </Box>
      <Box
        title={pick("角色", "Characters")}
        actions={
          <>
            <span className="text-xs text-muted-foreground">{pick(
                `角色 ${data.characters.length}｜服装条目 ${entries}｜缺图 ${missingPictures}`,
                `${countOf(data.characters.length, "character")} | ${countOf(entries, "wardrobe entry", "wardrobe entries")} | ${countOf(missingPictures, "missing image")}`,
              )}</span>
            {entries > 0 && <Badge tone={missing ? "warn" : "ok"}>{missing ? pick(`缺失 ${missing} 张服装图`, `${countOf(missing, "wardrobe image")} missing`) : pick("服装图完整", "Wardrobe images complete")}</Badge>}
            <Button size="sm" variant="outline" disabled={busy} onClick={() => setAdding(true)}>
              <Plus className="size-4" />
              {pick("新增角色", "Add character")}
            </Button>
          </>
        }
      >
        {loadError ? (
          <Empty>{pick(`加载失败：${loadError}`, `Failed to load: ${loadError}`)}</Empty>
        ) : loading && data.characters.length === 0 ? (
          <Empty>{pick("正在读取角色描述、服装索引和图片预览，请稍候。", "Reading character descriptions, the wardrobe index and image previews. Please wait.")}</Empty>
        ) : data.characters.length === 0 ? (
          <Empty>
            {pick(
              "暂未找到角色描述。请先点击“开始生成”，或确认 assets/script/step1_out.json 已存在。",
              "No character descriptions yet. Click \"Start generation\" first, or make sure assets/script/step1_out.json exists.",
            )}
          </Empty>
        ) : (
          <ul className="grid gap-3 lg:grid-cols-2">
            {data.characters.map((row) => (
              <li key={row.profile.name} className="flex gap-3 rounded-lg border border-border p-3 text-sm" data-character={row.profile.name}>
                <Thumb className="h-32 w-24 shrink-0" src={projectFileSrc(project, row.picture, stamp)} alt={row.profile.name} empty={pick("暂无角色图", "No character image")} />
                <div className="min-w-0 flex-1">
                  <div className="flex flex-wrap items-center gap-2">
                    <span className="font-semibold" data-member-content>
                      {row.profile.name}
                    </span>
                    {row.profile.gender && (
                      <span data-member-content>
                        <Badge>{row.profile.gender}</Badge>
                      </span>
                    )}
                    <Badge tone="info">{pick(`${row.costumes.length} 套服装`, countOf(row.costumes.length, "outfit"))}</Badge>
                  </div>
                  <p className="mt-1 line-clamp-3 text-muted-foreground">
                    {row.profile.description || row.profile.clothing ? <span data-member-content>{row.profile.description || row.profile.clothing}</span> : pick("暂无角色描述", "No character description")}
                  </p>
                  {row.costumes.length === 0 ? (
                    <p className="mt-2 text-xs text-muted-foreground">{pick("该角色暂未出现在 wardrobe_part*.json。", "This character is not in any wardrobe_part*.json yet.")}</p>
                  ) : (
                    <ul className="mt-2 grid gap-2">
                      {row.costumes.map((c) => (
                        <li key={`${c.part}-${c.index}`} className="flex gap-2">
                          <Thumb className="h-20 w-16 shrink-0" src={projectFileSrc(project, c.picture, stamp)} alt={c.expected} empty={pick("暂无服装图", "No wardrobe image")} />
                          <div className="min-w-0">
                            <div className="flex items-center gap-2">
                              <Badge tone={c.picture ? "info" : "warn"}>{`EP${pp(c.part)}`}</Badge>
                              <span className="text-xs">{range(c.fromSc, c.toSc)}</span>
                            </div>
                            <p className="mt-1 line-clamp-2 text-xs text-muted-foreground">{c.clothing || c.front || c.reason ? <span data-member-content>{c.clothing || c.front || c.reason}</span> : pick("暂无服装描述", "No wardrobe description")}</p>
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
          <DialogTitle>{pick("新增角色", "Add character")}</DialogTitle>
          <div className="grid gap-3 md:grid-cols-2">
            <div className="grid gap-2 text-sm">
              <label>
                {pick("角色名称", "Character name")}
                <Input value={form.name} placeholder={pick("新角色", "New character")} onChange={(e) => setForm({ ...form, name: e.target.value })} />
              </label>
              <label>
                {pick("背景", "Background")}
                <Input value={form.background} onChange={(e) => setForm({ ...form, background: e.target.value })} />
              </label>
              <label>
                {pick("是否需要配音", "Needs voice-over")}
                <Input value={pick("待分镜", "Decided by the storyboard")} readOnly />
              </label>
              <label>
                {pick("外貌描述", "Appearance")}
                <Textarea value={form.description} onChange={(e) => setForm({ ...form, description: e.target.value })} />
              </label>
              <label>
                {pick("服装", "Clothing")}
                <Textarea value={form.clothing} placeholder={pick("请输入角色服装描述...", "Describe the character's clothing...")} onChange={(e) => setForm({ ...form, clothing: e.target.value })} />
              </label>
              <p className="text-xs text-muted-foreground">
                {pick("保存后写入 assets/script/step1_out.json，并刷新当前角色列表。", "Saving writes assets/script/step1_out.json and refreshes the character list.")}
              </p>
            </div>
            <div>
              <p className="mb-1 text-sm font-medium">{pick("写入预览", "Preview of what is written")}</p>
              <pre className="max-h-80 overflow-auto rounded-md bg-muted p-2 text-xs" data-member-content>{preview}</pre>
            </div>
          </div>
          <div className="mt-3 flex justify-end gap-2">
            <Button variant="outline" onClick={() => setAdding(false)} disabled={savingForm}>
              {pick("取消", "Cancel")}
            </Button>
            <Button onClick={() => void saveForm()} disabled={!form.name.trim() || savingForm}>
              {pick("保存", "Save")}
            </Button>
          </div>
        </DialogContent>
      </Dialog>
    </div>
  );
}
