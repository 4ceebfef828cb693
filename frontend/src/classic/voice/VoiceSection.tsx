// Character voice section: assigns a voice and speed to each voiced character, by hand or by AI.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Pause, Play, Sparkles, Upload, Users } from "lucide-react";
import { memberApi } from "@/lib/api";
import { Input, NumberInput, Select, Textarea } from "@/lib/forms";
import { Button, ConfirmDialog, Dialog, DialogContent, DialogDescription, DialogTitle, Spinner } from "@/lib/ui";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { chineseCompare, messageOf, trimmed } from "../common";
import { countOf, pair } from "../texts";
import { Badge, Box, Empty, SectionHeader, usePick, useRunEnded, useSectionDeps, useSectionRun } from "../ui";
import { defaultSpeed, NARRATOR, preferredGroup, projectGroup, type Mapping } from "./model";
import { autoMatch, createMemberVoice, loadVoices, saveMapping, type CreateVoiceForm, type VoiceData } from "./run";

const EMPTY_FORM: CreateVoiceForm = { voiceName: "", description: "", voiceUrl: "", gender: "female", style: "other" };
const CLEAR = "__none__";

export default function VoiceSection({ projectId, section }: SectionComponentProps) {
  const deps = useSectionDeps(projectId, section.id);
  const pick = usePick();
  const [data, setData] = useState<VoiceData | null>(null);
  const [mapping, setMapping] = useState<Mapping>({});
  const [loading, setLoading] = useState(true);
  // The match outlives the view; the view shown when it ends reloads the saved mapping.
  const matchRun = useSectionRun(projectId, section.id);
  const matching = matchRun.busy;
  const [filter, setFilter] = useState<string | null>(null);
  const [playing, setPlaying] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [form, setForm] = useState<CreateVoiceForm>(EMPTY_FORM);
  const [confirming, setConfirming] = useState<((ok: boolean) => void) | null>(null);
  const audio = useRef<HTMLAudioElement | null>(null);

  // The reload after a run is quiet, so the run's own last line stays in the status bar.
  const load = useCallback(async (quiet = false) => {
    setLoading(true);
    const next = await loadVoices(projectId, deps, memberApi, quiet);
    if (next) {
      setData(next);
      setMapping(next.mapping);
    }
    setLoading(false);
  }, [deps, projectId]);

  useEffect(() => void load(), [load]);
  useRunEnded(projectId, section.id, useCallback(() => load(true), [load]));
  useEffect(() => () => audio.current?.pause(), []);

  const mode = trimmed(data?.project?.projectMode);
  const library = useMemo(() => data?.library ?? [], [data]);
  const preferred = preferredGroup(library, mode);
  const group = projectGroup(mode) || preferred || "解说类_推荐";

  const choicesFor = (character: string) => {
    const current = mapping[character]?.voice_name;
    const list = library.filter((v) => !preferred || v.voice_group === preferred || v.voice_name === current).sort((a, b) => chineseCompare(a.voice_name, b.voice_name));
    return [...(character !== NARRATOR ? [{ value: CLEAR, label: pick("请选择音色", "Choose a voice") }] : []), ...list.map((v) => ({ value: v.voice_name, label: v.voice_name }))];
  };

  const setEntry = (character: string, patch: Partial<{ voice_name: string; speed: number }>) =>
    setMapping((m) => ({ ...m, [character]: { voice_name: m[character]?.voice_name ?? "", speed: m[character]?.speed ?? defaultSpeed(character), ...patch } }));

  const preview = (character: string) => {
    const name = mapping[character]?.voice_name;
    if (!name) return void deps.toast.warning(pair("请先选择音色", "Choose a voice first"));
    const voice = library.find((v) => v.voice_name === name);
    if (!voice?.preview_url) return void deps.toast.warning(pair("当前音色没有配置试听文件", "This voice has no preview file"));
    const key = `${character}:${name}`;
    audio.current?.pause();
    if (playing === key) return void setPlaying(null);
    const player = new Audio(voice.preview_url);
    audio.current = player;
    player.onended = () => setPlaying(null);
    player.onerror = () => {
      setPlaying(null);
      deps.toast.error(pair("音色试听失败，请稍后重试", "Voice preview failed. Try again later"));
    };
    setPlaying(key);
    player.play().catch((e: unknown) => {
      setPlaying(null);
      deps.toast.error(pair(`音色试听失败：${messageOf(e)}`, `Voice preview failed: ${messageOf(e)}`));
    });
  };

  const match = async () => {
    if (!data) return void deps.toast.warning(pair("请先加载角色列表", "Load the character list first"));
    await matchRun.start(async () => {
      const next = await autoMatch(
        { projectId, data: { ...data, mapping }, confirm: () => new Promise<boolean>((resolve) => setConfirming(() => resolve)) },
        deps,
      );
      if (next) setMapping(next);
    });
  };

  const create = async () => {
    if (await createMemberVoice(form, group, memberApi, deps)) {
      setCreating(false);
      setForm(EMPTY_FORM);
      await load(true);
    }
  };

  const characters = data?.characters ?? [];
  const shown = filter ? characters.filter((c) => c.name === filter) : characters;
  const mapped = characters.filter((c) => mapping[c.name]?.voice_name).length;
  // The narrator and an empty description are the system's own texts, not the member's.
  const nameOf = (name: string) => (name === NARRATOR ? pick(NARRATOR, "Narrator") : name);
  const descriptionOf = (c: { name: string; description: string }) =>
    c.name === NARRATOR ? pick(c.description, "The narrator, who tells the story and describes the scenes") : c.description && c.description !== "无描述" ? c.description : "";

  return (
    <div className="flex flex-col gap-4" data-testid="voice-section">
      <SectionHeader
        title={section.title || pick("角色声音配置", "Character voices")}
        actions={
          <>
            <Button size="sm" variant="outline" disabled={loading} onClick={() => void load()}>
              <Users className="size-4" />
              {pick("加载角色", "Load characters")}
            </Button>
            <Button size="sm" variant="outline" onClick={() => setCreating(true)}>
              <Upload className="size-4" />
              {pick("自主上传音色", "Upload your own voice")}
            </Button>
            <Button size="sm" disabled={loading || matching} onClick={() => void match()}>
              <Sparkles className="size-4" />
              {pick("AI 自动匹配音色", "AI voice matching")}
            </Button>
          </>
        }
      />
      <Box title={pick("配置", "Settings")}>
        <p className="text-sm">{pick(`当前配置: ${mapped}/${characters.length} 个角色已配置音色`, `Voices set for ${mapped}/${countOf(characters.length, "character")}`)}</p>
        <div className="mt-3 flex flex-wrap items-center gap-2 text-sm">
          {pick("筛选", "Filter")}
          <Button size="sm" variant={filter === null ? "secondary" : "ghost"} onClick={() => setFilter(null)}>
            {pick("全部", "All")}
          </Button>
          {characters.map((c) => (
            <Button key={c.name} size="sm" variant={filter === c.name ? "secondary" : "ghost"} onClick={() => setFilter(c.name)}>
              <span data-member-content>{nameOf(c.name)}</span>
              {!mapping[c.name]?.voice_name && <span className="ml-1 text-amber-600">•</span>}
            </Button>
          ))}
        </div>
      </Box>
      {loading && !data ? (
        <Box title={pick("正在加载", "Loading")}>
          <div className="flex items-center gap-3 text-sm">
            <Spinner />
            <div>
              <p className="font-medium">{pick("正在加载角色声音配置", "Loading character voices")}</p>
              <p className="text-muted-foreground">{pick("正在读取已保存的音色配置、加载音色库并重建角色卡片。", "Reading the saved voice settings, loading the voice library and rebuilding the character cards.")}</p>
            </div>
          </div>
        </Box>
      ) : characters.length === 0 ? (
        <Empty>{pick("未找到需要配音的角色。请先完成角色形象或分镜脚本生成。", "No characters need a voice. Generate the characters or the storyboard scripts first.")}</Empty>
      ) : (
        <ul className="grid gap-3 lg:grid-cols-2">
          {shown.map((c) => {
            const entry = mapping[c.name];
            const voice = library.find((v) => v.voice_name === entry?.voice_name);
            const key = `${c.name}:${entry?.voice_name ?? ""}`;
            return (
              <li key={c.name} className="rounded-lg border border-border p-3 text-sm" data-character={c.name}>
                <div className="flex items-center justify-between">
                  <span className="font-semibold" data-member-content>
                    {nameOf(c.name)}
                  </span>
                  <Badge tone={entry?.voice_name ? "ok" : "warn"}>{entry?.voice_name ? pick("已配置", "Set") : pick("未配置", "Not set")}</Badge>
                </div>
                <p className="mt-1 text-muted-foreground">{descriptionOf(c) ? <span data-member-content>{descriptionOf(c)}</span> : pick("无描述", "No description")}</p>
                {c.background && (
                  <p className="text-xs text-muted-foreground" data-member-content>
                    {c.name === NARRATOR ? pick(c.background, "The system's default role for narration") : c.background}
                  </p>
                )}
                <div className="mt-3 grid gap-2">
                  <label className="grid gap-1">
                    <span className="text-xs">{pick("选择音色", "Voice")}</span>
                    {/* The options are the voice library's names and the label names the character. */}
                    <span data-member-content>
                      <Select
                        value={entry?.voice_name || (c.name !== NARRATOR ? CLEAR : "")}
                        onValueChange={(v) => setEntry(c.name, { voice_name: v === CLEAR ? "" : v })}
                        options={choicesFor(c.name)}
                        aria-label={pick(`${c.name} 选择音色`, `Voice of ${nameOf(c.name)}`)}
                      />
                    </span>
                  </label>
                  {voice && (
                    <p className="text-xs text-muted-foreground" data-member-content>
                      {voice.description || pick("无描述", "No description")} · {`${voice.voice_group} · ${voice.gender} · ${voice.style}`}
                    </p>
                  )}
                  <label className="flex items-center gap-2">
                    <span className="text-xs">{pick("倍速设置", "Speed")}</span>
                    <NumberInput
                      className="w-24"
                      min={0.5}
                      max={2}
                      step={0.1}
                      value={entry?.speed ?? defaultSpeed(c.name)}
                      onChange={(v: number | null) => setEntry(c.name, { speed: v === null ? defaultSpeed(c.name) : Math.round(v * 10) / 10 })}
                    />
                  </label>
                  <div className="flex gap-2">
                    <Button size="sm" variant="outline" onClick={() => preview(c.name)}>
                      {playing === key ? <Pause className="size-4" /> : <Play className="size-4" />}
                      {playing === key ? pick("播放中", "Playing") : pick("点击试听", "Preview")}
                    </Button>
                    <Button size="sm" onClick={() => void saveMapping(projectId, mapping, c.name, deps)}>
                      {pick("保存配置", "Save")}
                    </Button>
                  </div>
                </div>
              </li>
            );
          })}
        </ul>
      )}
      <Dialog open={creating} onOpenChange={setCreating}>
        <DialogContent className="max-w-lg">
          <DialogTitle>{pick("自主上传音色", "Upload your own voice")}</DialogTitle>
          <DialogDescription>{pick("创建会员自定义音色后会刷新当前项目音色库。", "Creating a custom voice refreshes this project's voice library.")}</DialogDescription>
          <div className="grid gap-2 text-sm">
            <label>
              {pick("音色名称", "Voice name")}
              <Input value={form.voiceName} onChange={(e) => setForm({ ...form, voiceName: e.target.value })} />
            </label>
            <label>
              {pick("性别", "Gender")}
              <Select
                value={form.gender}
                onValueChange={(v) => setForm({ ...form, gender: v })}
                options={["female", "male", "neutral"].map((g) => ({ value: g, label: g }))}
              />
            </label>
            <label>
              {pick("风格", "Style")}
              <Input value={form.style} onChange={(e) => setForm({ ...form, style: e.target.value })} />
            </label>
            <label>
              {pick("音色分组", "Voice group")}
              <Input value={group} readOnly />
            </label>
            <label>
              {pick("音频 URL", "Audio URL")}
              <Input value={form.voiceUrl} onChange={(e) => setForm({ ...form, voiceUrl: e.target.value })} />
            </label>
            <label>
              {pick("描述", "Description")}
              <Textarea value={form.description} onChange={(e) => setForm({ ...form, description: e.target.value })} />
            </label>
          </div>
          <div className="mt-3 flex justify-end gap-2">
            <Button variant="outline" onClick={() => setCreating(false)}>
              {pick("取消", "Cancel")}
            </Button>
            <Button onClick={() => void create()}>{pick("创建音色", "Create voice")}</Button>
          </div>
        </DialogContent>
      </Dialog>
      <ConfirmDialog
        isOpen={confirming !== null}
        title={pick("AI 自动匹配音色", "AI voice matching")}
        message={pick("检测到已存在音色配置。\n\n使用 AI 自动匹配将覆盖当前配置，确定继续吗？", "Voice settings already exist.\n\nAI matching will overwrite them. Continue?")}
        confirmText={pick("确定", "OK")}
        onConfirm={() => {
          confirming?.(true);
          setConfirming(null);
        }}
        onCancel={() => {
          confirming?.(false);
          setConfirming(null);
        }}
      />
    </div>
  );
}
