// Character voice section: assigns a voice and speed to each voiced character, by hand or by AI.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Pause, Play, Sparkles, Upload, Users } from "lucide-react";
import { memberApi } from "@/lib/api";
import { Input, NumberInput, Select, Textarea } from "@/lib/forms";
import { Button, ConfirmDialog, Dialog, DialogContent, DialogDescription, DialogTitle, Spinner } from "@/lib/ui";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { chineseCompare, messageOf, trimmed } from "../common";
import { Badge, Box, Empty, SectionHeader, useRunEnded, useSectionDeps, useSectionRun } from "../ui";
import { defaultSpeed, NARRATOR, preferredGroup, projectGroup, type Mapping } from "./model";
import { autoMatch, createMemberVoice, loadVoices, saveMapping, type CreateVoiceForm, type VoiceData } from "./run";

const EMPTY_FORM: CreateVoiceForm = { voiceName: "", description: "", voiceUrl: "", gender: "female", style: "other" };
const CLEAR = "__none__";

export default function VoiceSection({ projectId, section }: SectionComponentProps) {
  const deps = useSectionDeps(projectId, section.id);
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

  const load = useCallback(async () => {
    setLoading(true);
    const next = await loadVoices(projectId, deps, memberApi);
    if (next) {
      setData(next);
      setMapping(next.mapping);
    }
    setLoading(false);
  }, [deps, projectId]);

  useEffect(() => void load(), [load]);
  useRunEnded(projectId, section.id, load);
  useEffect(() => () => audio.current?.pause(), []);

  const mode = trimmed(data?.project?.projectMode);
  const library = useMemo(() => data?.library ?? [], [data]);
  const preferred = preferredGroup(library, mode);
  const group = projectGroup(mode) || preferred || "解说类_推荐";

  const choicesFor = (character: string) => {
    const current = mapping[character]?.voice_name;
    const list = library.filter((v) => !preferred || v.voice_group === preferred || v.voice_name === current).sort((a, b) => chineseCompare(a.voice_name, b.voice_name));
    return [...(character !== NARRATOR ? [{ value: CLEAR, label: "请选择音色" }] : []), ...list.map((v) => ({ value: v.voice_name, label: v.voice_name }))];
  };

  const setEntry = (character: string, patch: Partial<{ voice_name: string; speed: number }>) =>
    setMapping((m) => ({ ...m, [character]: { voice_name: m[character]?.voice_name ?? "", speed: m[character]?.speed ?? defaultSpeed(character), ...patch } }));

  const preview = (character: string) => {
    const name = mapping[character]?.voice_name;
    if (!name) return void deps.toast.warning("请先选择音色");
    const voice = library.find((v) => v.voice_name === name);
    if (!voice?.preview_url) return void deps.toast.warning("当前音色没有配置试听文件");
    const key = `${character}:${name}`;
    audio.current?.pause();
    if (playing === key) return void setPlaying(null);
    const player = new Audio(voice.preview_url);
    audio.current = player;
    player.onended = () => setPlaying(null);
    player.onerror = () => {
      setPlaying(null);
      deps.toast.error("音色试听失败，请稍后重试");
    };
    setPlaying(key);
    player.play().catch((e: unknown) => {
      setPlaying(null);
      deps.toast.error(`音色试听失败：${messageOf(e)}`);
    });
  };

  const match = async () => {
    if (!data) return void deps.toast.warning("请先加载角色列表");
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
      await load();
    }
  };

  const characters = data?.characters ?? [];
  const shown = filter ? characters.filter((c) => c.name === filter) : characters;
  const mapped = characters.filter((c) => mapping[c.name]?.voice_name).length;

  return (
    <div className="flex flex-col gap-4" data-testid="voice-section">
      <SectionHeader
        title={section.title || "角色声音配置"}
        actions={
          <>
            <Button size="sm" variant="outline" disabled={loading} onClick={() => void load()}>
              <Users className="size-4" />
              加载角色
            </Button>
            <Button size="sm" variant="outline" onClick={() => setCreating(true)}>
              <Upload className="size-4" />
              自主上传音色
            </Button>
            <Button size="sm" disabled={loading || matching} onClick={() => void match()}>
              <Sparkles className="size-4" />
              AI 自动匹配音色
            </Button>
          </>
        }
      />
      <Box title="配置">
        <p className="text-sm">{`当前配置: ${mapped}/${characters.length} 个角色已配置音色`}</p>
        <div className="mt-3 flex flex-wrap items-center gap-2 text-sm">
          筛选
          <Button size="sm" variant={filter === null ? "secondary" : "ghost"} onClick={() => setFilter(null)}>
            全部
          </Button>
          {characters.map((c) => (
            <Button key={c.name} size="sm" variant={filter === c.name ? "secondary" : "ghost"} onClick={() => setFilter(c.name)}>
              {c.name}
              {!mapping[c.name]?.voice_name && <span className="ml-1 text-amber-600">•</span>}
            </Button>
          ))}
        </div>
      </Box>
      {loading && !data ? (
        <Box title="正在加载">
          <div className="flex items-center gap-3 text-sm">
            <Spinner />
            <div>
              <p className="font-medium">正在加载角色声音配置</p>
              <p className="text-muted-foreground">正在读取已保存的音色配置、加载音色库并重建角色卡片。</p>
            </div>
          </div>
        </Box>
      ) : characters.length === 0 ? (
        <Empty>未找到需要配音的角色。请先完成角色形象或分镜脚本生成。</Empty>
      ) : (
        <ul className="grid gap-3 lg:grid-cols-2">
          {shown.map((c) => {
            const entry = mapping[c.name];
            const voice = library.find((v) => v.voice_name === entry?.voice_name);
            const key = `${c.name}:${entry?.voice_name ?? ""}`;
            return (
              <li key={c.name} className="rounded-lg border border-border p-3 text-sm" data-character={c.name}>
                <div className="flex items-center justify-between">
                  <span className="font-semibold">{c.name}</span>
                  <Badge tone={entry?.voice_name ? "ok" : "warn"}>{entry?.voice_name ? "已配置" : "未配置"}</Badge>
                </div>
                <p className="mt-1 text-muted-foreground">{c.description || "无描述"}</p>
                {c.background && <p className="text-xs text-muted-foreground">{c.background}</p>}
                <div className="mt-3 grid gap-2">
                  <label className="grid gap-1">
                    <span className="text-xs">选择音色</span>
                    <Select
                      value={entry?.voice_name || (c.name !== NARRATOR ? CLEAR : "")}
                      onValueChange={(v) => setEntry(c.name, { voice_name: v === CLEAR ? "" : v })}
                      options={choicesFor(c.name)}
                      aria-label={`${c.name} 选择音色`}
                    />
                  </label>
                  {voice && (
                    <p className="text-xs text-muted-foreground">
                      {voice.description || "无描述"} · {`${voice.voice_group} · ${voice.gender} · ${voice.style}`}
                    </p>
                  )}
                  <label className="flex items-center gap-2">
                    <span className="text-xs">倍速设置</span>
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
                      {playing === key ? "播放中" : "点击试听"}
                    </Button>
                    <Button size="sm" onClick={() => void saveMapping(projectId, mapping, c.name, deps)}>
                      保存配置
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
          <DialogTitle>自主上传音色</DialogTitle>
          <DialogDescription>创建会员自定义音色后会刷新当前项目音色库。</DialogDescription>
          <div className="grid gap-2 text-sm">
            <label>
              音色名称
              <Input value={form.voiceName} onChange={(e) => setForm({ ...form, voiceName: e.target.value })} />
            </label>
            <label>
              性别
              <Select
                value={form.gender}
                onValueChange={(v) => setForm({ ...form, gender: v })}
                options={["female", "male", "neutral"].map((g) => ({ value: g, label: g }))}
              />
            </label>
            <label>
              风格
              <Input value={form.style} onChange={(e) => setForm({ ...form, style: e.target.value })} />
            </label>
            <label>
              音色分组
              <Input value={group} readOnly />
            </label>
            <label>
              音频 URL
              <Input value={form.voiceUrl} onChange={(e) => setForm({ ...form, voiceUrl: e.target.value })} />
            </label>
            <label>
              描述
              <Textarea value={form.description} onChange={(e) => setForm({ ...form, description: e.target.value })} />
            </label>
          </div>
          <div className="mt-3 flex justify-end gap-2">
            <Button variant="outline" onClick={() => setCreating(false)}>
              取消
            </Button>
            <Button onClick={() => void create()}>创建音色</Button>
          </div>
        </DialogContent>
      </Dialog>
      <ConfirmDialog
        isOpen={confirming !== null}
        title="AI 自动匹配音色"
        message={"检测到已存在音色配置。\n\n使用 AI 自动匹配将覆盖当前配置，确定继续吗？"}
        confirmText="确定"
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
