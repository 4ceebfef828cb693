// "修改提示词": a group's reference choice and prompt body, the limit check of the chosen model,
// restoring the system version and the remote optimiser.
import { useEffect, useMemo, useRef, useState } from "react";
import { ArrowDown, ArrowUp, FolderOpen, Loader2 } from "lucide-react";
import { ProjectsApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { buildAbsoluteProjectPath, isHttpUrl } from "@/lib/paths";
import { episodeLabel } from "@/lib/storyboard/shotIds";
import { isRedrawType } from "@/lib/projectLabels";
import { textOf, type PickText } from "@/lib/storyboard/values";
import { videoGroupProfile, type VideoGroupProfileId } from "@/lib/storyboard/videoGroupProfile";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { getTaskService } from "@/lib/tasks/taskServices";
import type { WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle, toast } from "@/lib/ui";
import { groupTitle } from "../grouping/labels";
import { loadVideoGroups } from "../grouping/loadGroups";
import type { ReferenceInfo, VideoGroup } from "../grouping/types";
import { candidateReferences } from "../references/candidateReferences";
import { loadReferenceContext } from "../references/referenceContext";
import type { ReferenceProject } from "../references/referenceTypes";
import type { AssetFileIndex } from "../references/assetFileIndex";
import { normalizeReferenceAssetInfos } from "../references/referenceInfo";
import { kindLabel, propPictures, storedReferenceDisplayItem, subtypeLabel } from "../referenceTiles/displayItem";
import { openReferenceFolder } from "../referenceTiles/openReference";
import { ReferenceThumbnail } from "../referenceTiles/ReferenceThumbnail";
import { countReferences, ensureVoiceMatch, joinEditedPrompt, rebuildReferenceLine, referenceLimitText, referenceLine, splitReferenceText, tokenLabel, type PromptProject } from "./groupPrompt";
import { editorReferenceRows, enabledReferences, referenceKeyIn, retoken, type EditorRow } from "./editorRows";
import { HighlightedTextarea } from "./HighlightedTextarea";
import { promptEntry, savePromptEntry } from "./promptFiles";
import { contextResolver } from "./referenceResolver";
import { planGroupReferences, type PlanGroup, type PlanModelOption, type VideoGroupReferencePlan } from "../plans/submission";

const PAGE = 24;

export interface PromptEditorDialogProps {
  open: boolean;
  projectId: string;
  project: (PromptProject & ReferenceProject & { scriptLanguage?: unknown }) | null;
  groupId: string;
  /** The shown groups in order, for "上一组" / "下一组". */
  groupIds: readonly string[];
  profileId: VideoGroupProfileId;
  optionKey: string;
  allowVideos: boolean;
  /** The chosen model, for the plan the reference list starts from. */
  option?: PlanModelOption | null;
  /** One picture slot is kept for the previous group's tail frame. */
  reserveTailFrameSlot?: boolean;
  /** The section's plan of the group: one that finishes while the editor is open refreshes its list. */
  plan?: VideoGroupReferencePlan;
  taskLanguage: "zh" | "en";
  pick: PickText;
  status?: Pick<WorkspaceStatusPublisher, "running" | "success" | "error" | "idle">;
  onNavigate(groupId: string): void;
  onClose(): void;
  onSaved?(groupId: string): void;
  /** True while the editor saves or optimises, so the section holds its cards. */
  onBusy?(busy: boolean): void;
}

type Row = EditorRow;

const GOALS = [
  { zh: "有敏感信息无法生成", en: "Sensitive content blocked generation", hintZh: "尽量保留原意，改写为更安全、更易通过审核的表达。", hintEn: "Keep the meaning and rewrite it in a safer way that passes review." },
  { zh: "叙事连贯性", en: "Narrative continuity", hintZh: "重点优化动作衔接、镜头切换、时序逻辑和主体一致性。", hintEn: "Focus on action transitions, camera cuts, timing and subject consistency." },
];

export function PromptEditorDialog(props: PromptEditorDialogProps) {
  const { pick, open } = props;
  const [group, setGroup] = useState<VideoGroup | null>(null);
  const [rows, setRows] = useState<Row[]>([]);
  const [manual, setManual] = useState(false);
  const [touched, setTouched] = useState(false);
  const [referenceText, setReferenceText] = useState("");
  const [body, setBody] = useState("");
  const [search, setSearch] = useState("");
  const [shownUnselected, setShownUnselected] = useState(PAGE);
  const [saving, setSaving] = useState(false);
  const [optimising, setOptimising] = useState(false);
  const [optimiserOpen, setOptimiserOpen] = useState(false);
  const [goal, setGoal] = useState(0);
  const [notes, setNotes] = useState("");
  const [optimiseStatus, setOptimiseStatus] = useState("");
  const [fixedSlots, setFixedSlots] = useState(0);
  const [index, setIndex] = useState<AssetFileIndex | null>(null);
  const refKey = referenceKeyIn(props.project);
  // The section's plan as it stood when the list was made; only a later one replaces the list.
  const latestPlan = useRef(props.plan);
  latestPlan.current = props.plan;
  const usedPlan = useRef<VideoGroupReferencePlan | undefined>(undefined);
  const narrators = useRef<readonly string[] | undefined>(undefined);
  const onBusy = useRef(props.onBusy);
  onBusy.current = props.onBusy;
  useEffect(() => {
    onBusy.current?.(saving || optimising);
  }, [saving, optimising]);
  useEffect(
    () => () => {
      onBusy.current?.(false);
    },
    [],
  );

  useEffect(() => {
    if (!open || !props.project) return;
    let live = true;
    setGroup(null);
    (async () => {
      try {
        const project = props.project!;
        const context = await loadReferenceContext(props.projectId, ProjectsApi);
        const resolver = contextResolver(project, context);
        const loaded = await loadVideoGroups({ store: ProjectsApi, projectId: props.projectId, project, profileId: props.profileId, optionKey: props.optionKey, pick, referenceResolver: () => resolver });
        if (!live) return;
        const found = loaded.groups.find((candidate) => candidate.id === props.groupId);
        if (!found) {
          toast.error(pick("当前分组不存在，请刷新后再试", "The current group no longer exists. Refresh and try again."));
          props.onClose();
          return;
        }
        if (!loaded.partStates.get(found.partNum)?.confirmed) {
          toast.warning(pick(`请先保存 ${episodeLabel(found.partNum)} 的分组方案，再编辑分组提示词`, `Save ${episodeLabel(found.partNum)} groups before editing the prompt`));
          props.onClose();
          return;
        }
        // The list starts from the group's plan: what it adopts is on, the rest is offered.
        let enabled = found.promptReferenceAssetInfos;
        let offered = candidateReferences(project, found, context.index) as unknown as ReferenceInfo[];
        let fixed = 0;
        try {
          const plan = await planGroupReferences({ project, group: found as unknown as PlanGroup, option: props.option, index: context.index, composeBoards: false, reserveTailFrameSlot: props.reserveTailFrameSlot, pick, systemNarrators: context.systemNarrators });
          enabled = plan.adoptedReferenceAssetInfos as unknown as ReferenceInfo[];
          offered = [...(plan.unadoptedReferenceAssetInfos as unknown as ReferenceInfo[]), ...offered];
          fixed = plan.fixedImageReferenceCount;
        } catch {
          // Without a plan the saved choice stands.
        }
        if (!live) return;
        const nextRows = editorReferenceRows({ adopted: enabled, offered, allowVideos: props.allowVideos, project });
        const list = enabledReferences(nextRows);
        setFixedSlots(fixed);
        setIndex(context.index);
        narrators.current = context.systemNarrators;
        usedPlan.current = latestPlan.current;
        // Opening brings the fixed phrases to the interface language, the voice match after the no-subtitles phrase.
        const prompt = ensureVoiceMatch(rebuildReferenceLine(found.rewrittenPrompt || found.promptText, list, pick), pick);
        const split = splitReferenceText(prompt);
        setGroup(found);
        setRows(nextRows);
        setManual(found.promptReferenceSelectionManual);
        setTouched(false);
        setReferenceText(split.referenceText);
        setBody(split.body);
        setSearch("");
        setShownUnselected(PAGE);
        setOptimiseStatus("");
      } catch (error) {
        if (!live) return;
        toast.error(errorText(error));
        props.onClose();
      }
    })();
    return () => {
      live = false;
    };
    // Each opening, and each move to another group, reads the entry on disk again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, props.groupId]);

  // A plan that finishes after opening takes the list's place until the user changes it.
  useEffect(() => {
    const plan = props.plan;
    if (!group || group.id !== props.groupId || !index || !props.project || touched || !plan || plan.status === "loading" || plan === usedPlan.current) return;
    usedPlan.current = plan;
    const offered = [...plan.unadoptedReferenceAssetInfos, ...candidateReferences(props.project, group, index)] as unknown as ReferenceInfo[];
    const nextRows = editorReferenceRows({ adopted: plan.adoptedReferenceAssetInfos as unknown as ReferenceInfo[], offered, allowVideos: props.allowVideos, project: props.project });
    setRows(nextRows);
    setFixedSlots(plan.fixedImageReferenceCount);
    setReferenceText((text) => rebuildReferenceLine(text, enabledReferences(nextRows), pick));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.plan, group, index, touched]);

  const enabledRefs = useMemo(() => enabledReferences(rows), [rows]);
  const boardPictures = useMemo(() => propPictures(normalizeReferenceAssetInfos(rows.map((row) => row.reference))), [rows]);
  const limits = videoGroupProfile(props.profileId);
  const counts = countReferences(enabledRefs, fixedSlots);
  const limitText = referenceLimitText(counts, { ...limits, maxVideos: props.allowVideos ? limits.maxVideos : 0 }, pick);

  const applyRows = (next: Row[]) => {
    const sorted = [...next.filter((row) => row.enabled), ...next.filter((row) => !row.enabled)];
    setRows(sorted);
    setReferenceText(referenceLine(retoken(sorted.filter((row) => row.enabled).map((row) => row.reference)), pick));
    setManual(true);
    setTouched(true);
  };
  const toggle = (index: number) => applyRows(rows.map((row, i) => (i === index ? { ...row, enabled: !row.enabled } : row)));
  const moveRow = (index: number, step: -1 | 1) => {
    const other = index + step;
    if (other < 0 || other >= rows.length || rows[other].enabled !== rows[index].enabled) return;
    const next = [...rows];
    [next[index], next[other]] = [next[other], next[index]];
    applyRows(next);
  };

  // The system references go through the plan as an automatic choice would: boards, role videos
  // and the tail frame's slot bring them under the model's limits.
  const restoreSystemReferences = async () => {
    if (!group || !props.project || !index) return;
    try {
      const automatic = { ...group, promptReferenceAssetInfos: group.systemReferenceAssetInfos, promptReferenceSelectionManual: false };
      const plan = await planGroupReferences({ project: props.project, group: automatic as unknown as PlanGroup, option: props.option, index, composeBoards: false, reserveTailFrameSlot: props.reserveTailFrameSlot, pick, systemNarrators: narrators.current ? [...narrators.current] : undefined });
      const offered = [...(plan.unadoptedReferenceAssetInfos as unknown as ReferenceInfo[]), ...rows.map((row) => row.reference)];
      const nextRows = editorReferenceRows({ adopted: plan.adoptedReferenceAssetInfos as unknown as ReferenceInfo[], offered, allowVideos: props.allowVideos, project: props.project });
      setRows(nextRows);
      setFixedSlots(plan.fixedImageReferenceCount);
      setManual(false);
      setTouched(true);
      const split = splitReferenceText(rebuildReferenceLine(group.systemPrompt, enabledReferences(nextRows), pick));
      setReferenceText(split.referenceText);
      setBody(split.body);
    } catch (error) {
      toast.error(pick(`恢复系统参考失败：${errorText(error)}`, `Failed to restore system references: ${errorText(error)}`));
    }
  };

  // After a regroup the key may name other shots: the entry is saved only for the group as opened.
  const stillTheSame = async (opened: VideoGroup) => {
    const loaded = await loadVideoGroups({ store: ProjectsApi, projectId: props.projectId, project: props.project!, profileId: props.profileId, optionKey: props.optionKey, pick });
    const now = loaded.groups.find((candidate) => candidate.id === opened.id);
    return Boolean(now && now.groupKey === opened.groupKey && now.sceneIds.join("\u0000") === opened.sceneIds.join("\u0000"));
  };

  const save = async (nextBody = body): Promise<boolean> => {
    if (!group || !props.project) return false;
    const prompt = joinEditedPrompt(referenceText, nextBody, enabledRefs, pick);
    if (!prompt.trim()) {
      toast.error(pick("分组提示词不能为空", "Group prompt cannot be empty"));
      return false;
    }
    setSaving(true);
    try {
      if (!(await stillTheSame(group))) {
        toast.error(pick("当前分组不存在，请刷新后再试", "The current group no longer exists. Refresh and try again."));
        return false;
      }
      const entry = promptEntry({ prompt, references: enabledRefs, manual, touched, project: props.project });
      await savePromptEntry(ProjectsApi, props.projectId, props.profileId, group.partNum, group.groupKey, entry, isRedrawType(props.project.projectType));
      toast.success(pick(`${groupTitle(group, pick)} 的分组提示词已保存`, `${groupTitle(group, pick)} group prompt saved`));
      props.onSaved?.(group.id);
      return true;
    } catch (error) {
      toast.error(pick(`保存分组提示词失败：${errorText(error)}`, `Failed to save group prompt: ${errorText(error)}`));
      return false;
    } finally {
      setSaving(false);
    }
  };

  const openOptimiser = () => {
    if (limitText) {
      toast.error(limitText);
      return;
    }
    if (!body.trim()) {
      toast.error(pick("当前视频提示词正文不能为空", "The current video prompt body cannot be empty"));
      return;
    }
    setGoal(0);
    setNotes("");
    setOptimiserOpen(true);
  };

  const optimise = async () => {
    if (!props.project) return;
    setOptimiserOpen(false);
    setOptimising(true);
    const running = pick("正在调用模型优化视频提示词，请稍候...", "Optimizing the video prompt with the model...");
    setOptimiseStatus(running);
    props.status?.running(running);
    try {
      const service = await getTaskService();
      const label = pick(GOALS[goal].zh, GOALS[goal].en);
      const code = props.taskLanguage === "en" ? "llm_ref2v_prompt_optimize_en" : "ref2v_prompt_optimize";
      const answer = (await service.optimize_ref2v_prompt(toProjectCode(props.projectId), body, label, notes.trim(), textOf(props.project.scriptLanguage) || "中文剧本", code)).trim();
      if (!answer) throw new Error(pick("Prompt 优化结果为空", "Prompt optimization returned empty"));
      setBody(answer);
      if (await save(answer)) {
        setOptimiseStatus(pick("优化完成，已回填并保存到当前分组提示词。", "Optimization complete. The prompt was filled back in and saved to this group."));
        toast.success(pick("视频提示词优化完成，已自动回填并保存", "Video prompt optimized, filled back in, and saved"));
        props.status?.success(pick("优化完成，已回填并保存到当前分组提示词。", "Optimization complete. The prompt was filled back in and saved to this group."));
      }
    } catch (error) {
      setOptimiseStatus(pick(`优化失败：${errorText(error)}`, `Optimization failed: ${errorText(error)}`));
      toast.error(pick(`优化提示词失败：${errorText(error)}`, `Failed to optimize prompt: ${errorText(error)}`));
      props.status?.error(pick(`优化失败：${errorText(error)}`, `Optimization failed: ${errorText(error)}`));
    } finally {
      setOptimising(false);
    }
  };

  const query = search.trim().toLowerCase();
  const matches = (reference: ReferenceInfo) =>
    !query ||
    [reference.name, reference.kind, kindLabel(textOf(reference.kind), pick), reference.reference_subtype, subtypeLabel(textOf(reference.reference_subtype), pick), reference.path, textOf(reference.path).split(/[\\/]/).pop()].some((value) =>
      textOf(value).toLowerCase().includes(query),
    );
  const indexed = rows.map((row, index) => ({ ...row, index })).filter((row) => matches(row.reference));
  const enabledShown = indexed.filter((row) => row.enabled);
  const unselected = indexed.filter((row) => !row.enabled);
  const locked = saving || optimising;
  const position = props.groupIds.indexOf(props.groupId);
  const openFolder = (reference: ReferenceInfo) => {
    const path = textOf(reference.path);
    return openReferenceFolder(path && !isHttpUrl(path) ? buildAbsoluteProjectPath(props.project, path) : "", pick);
  };

  const rowView = (row: Row & { index: number }, enabledIndex?: number) => {
    const reference = enabledIndex !== undefined ? enabledRefs[enabledIndex] : row.reference;
    return (
      <li key={`${row.index}-${refKey(row.reference)}`} className="flex items-center gap-2 rounded border border-border px-2 py-1 text-xs" data-testid="prompt-editor-reference">
        <input type="checkbox" checked={row.enabled} disabled={locked} onChange={() => toggle(row.index)} />
        {row.enabled ? <span className="w-16 shrink-0 whitespace-nowrap font-mono">{tokenLabel(reference, pick)}</span> : null}
        {index && props.project ? <ReferenceThumbnail item={storedReferenceDisplayItem(props.project, reference, index, boardPictures)} pick={pick} className="size-10" /> : null}
        <span className="min-w-0 flex-1 truncate" title={textOf(reference.path)}>
          {textOf(reference.name)}{" "}
          <span className="text-muted-foreground">
            · {kindLabel(textOf(reference.kind), pick)} {subtypeLabel(textOf(reference.reference_subtype), pick)}
          </span>
        </span>
        <Button size="icon" variant="ghost" title={pick("打开参考文件夹", "Open reference folder")} onClick={() => void openFolder(reference)}>
          <FolderOpen className="size-3.5" />
        </Button>
        {!query ? (
          <>
            <Button size="icon" variant="ghost" title={pick("上移", "Move up")} disabled={locked} onClick={() => moveRow(row.index, -1)}>
              <ArrowUp className="size-3.5" />
            </Button>
            <Button size="icon" variant="ghost" title={pick("下移", "Move down")} disabled={locked} onClick={() => moveRow(row.index, 1)}>
              <ArrowDown className="size-3.5" />
            </Button>
          </>
        ) : null}
      </li>
    );
  };

  return (
    <>
      <Dialog open={open} onOpenChange={(next) => !next && !locked && props.onClose()}>
        <DialogContent className="max-h-[92vh] max-w-6xl overflow-hidden" onEscapeKeyDown={(event) => locked && event.preventDefault()} data-testid="prompt-editor-dialog">
          <div className="grid gap-1">
            <DialogTitle className="text-base font-semibold">
              {pick("修改提示词", "Edit prompt")}
              {group ? ` - ${groupTitle(group, pick)}` : ""}
            </DialogTitle>
            <DialogDescription className="text-xs text-muted-foreground">{pick("保存后会写入当前 EP 的分组提示词文件，并用于后续视频生成。", "Saving writes the current EP's group prompt file and uses it for future video generation.")}</DialogDescription>
          </div>
          {!group ? (
            <Loader2 className="m-auto size-5 animate-spin" />
          ) : (
            <div className="grid min-h-0 gap-4 overflow-auto md:grid-cols-[3fr_2fr]" style={{ maxHeight: "70vh" }}>
              <div className="flex flex-col gap-2">
                <label className="text-xs font-medium">{pick("参考文件", "References")}</label>
                <textarea className="min-h-20 rounded-md border border-border bg-background p-2 text-xs" value={referenceText} disabled={locked} onChange={(event) => setReferenceText(event.target.value)} data-testid="prompt-editor-reference-text" />
                <label className="text-xs font-medium">{pick("视频提示词", "Video prompt")}</label>
                <HighlightedTextarea
                  textClassName="p-2 font-mono text-xs"
                  style={{ minHeight: 320 }}
                  layerTestId="prompt-editor-body-highlights"
                  value={body}
                  disabled={locked}
                  onChange={(event) => {
                    setBody(event.target.value);
                    setOptimiseStatus("");
                  }}
                  data-testid="prompt-editor-body"
                />
                {optimiseStatus ? <p className="text-xs text-muted-foreground">{optimiseStatus}</p> : null}
              </div>
              <div className="flex min-h-0 flex-col gap-2">
                <div className="flex flex-wrap items-center gap-x-2 gap-y-1 text-xs">
                  <strong className="whitespace-nowrap">{pick("参考文件顺序", "Reference order")}</strong>
                  <span className="whitespace-nowrap text-muted-foreground" data-testid="prompt-editor-counts">
                    {pick(`图片 ${counts.images}/${limits.maxImages} · 视频 ${counts.videos}/${props.allowVideos ? limits.maxVideos : 0} · 音频 ${counts.audios}/${limits.maxAudios}`, `Images ${counts.images}/${limits.maxImages} · Videos ${counts.videos}/${props.allowVideos ? limits.maxVideos : 0} · Audios ${counts.audios}/${limits.maxAudios}`)}
                  </span>
                  <Button size="sm" variant="ghost" className="ml-auto" disabled={locked} onClick={() => void restoreSystemReferences()} data-testid="prompt-editor-restore-references">
                    {pick("恢复系统生成", "Restore system prompt")}
                  </Button>
                </div>
                {limitText ? <p className="text-xs text-red-600" data-testid="prompt-editor-limit">{limitText}</p> : null}
                <input className="h-8 rounded-md border border-border bg-background px-2 text-xs" placeholder={pick("搜索名称、类别或参考类型", "Search name, category, or reference type")} value={search} onChange={(event) => setSearch(event.target.value)} />
                <div className="min-h-0 flex-1 overflow-auto">
                  <p className="text-xs font-medium">
                    {pick("本次采用", "Selected for this generation")} ({enabledRefs.length + fixedSlots})
                  </p>
                  <ul className="flex flex-col gap-1">
                    {enabledShown.map((row) => rowView(row, rows.filter((r) => r.enabled).indexOf(rows[row.index])))}
                    {fixedSlots ? (
                      <li className="rounded border border-dashed border-border px-2 py-1 text-xs text-muted-foreground">
                        {pick("自动参考 · 上一 GROUP 尾帧", "Automatic reference · previous GROUP tail frame")} — {pick("固定占用 1 张图片，不写入提示词文件", "Uses 1 fixed image slot and is not saved in the prompt file")}
                      </li>
                    ) : null}
                  </ul>
                  <p className="mt-2 text-xs font-medium">{pick(`未采用的参考（${unselected.length}，可勾选添加）`, `Unselected references (${unselected.length}, check to add)`)}</p>
                  <ul className="flex flex-col gap-1">{unselected.slice(0, shownUnselected).map((row) => rowView(row))}</ul>
                  {unselected.length > shownUnselected ? (
                    <Button size="sm" variant="link" onClick={() => setShownUnselected(shownUnselected + PAGE)}>
                      {pick(`显示更多（剩余 ${unselected.length - shownUnselected} 项）`, `Show more (${unselected.length - shownUnselected} remaining)`)}
                    </Button>
                  ) : null}
                  {!rows.length ? <p className="text-xs text-muted-foreground">{pick("暂无参考文件", "No references yet")}</p> : !indexed.length ? <p className="text-xs text-muted-foreground">{pick("没有匹配的参考资产", "No matching reference assets")}</p> : null}
                </div>
              </div>
            </div>
          )}
          <footer className="flex flex-wrap items-center gap-2">
            <Button variant="outline" size="sm" disabled={locked || position <= 0} onClick={() => props.onNavigate(props.groupIds[position - 1])}>
              {pick("上一组", "Previous group")}
            </Button>
            <Button variant="outline" size="sm" disabled={locked || position < 0 || position >= props.groupIds.length - 1} onClick={() => props.onNavigate(props.groupIds[position + 1])}>
              {pick("下一组", "Next group")}
            </Button>
            <Button variant="secondary" size="sm" className="ml-auto" disabled={locked || !group} onClick={openOptimiser} data-testid="prompt-editor-optimise">
              {optimising ? <Loader2 className="size-3.5 animate-spin" /> : null}
              {optimising ? pick("优化中", "Optimizing") : pick("优化提示词", "Optimize prompt")}
            </Button>
            <Button variant="outline" size="sm" disabled={locked} onClick={props.onClose}>
              {pick("关闭", "Close")}
            </Button>
            <Button size="sm" disabled={locked || !group || Boolean(limitText)} onClick={() => void save().then((ok) => ok && props.onClose())} data-testid="prompt-editor-save">
              {saving ? <Loader2 className="size-3.5 animate-spin" /> : null}
              {saving ? pick("保存中", "Saving") : pick("保存提示词", "Save prompt")}
            </Button>
          </footer>
        </DialogContent>
      </Dialog>
      <Dialog open={optimiserOpen} onOpenChange={(next) => !next && setOptimiserOpen(false)}>
        <DialogContent layer="nested" className="max-w-md" data-testid="prompt-optimiser-dialog">
          <DialogTitle className="text-base font-semibold">{pick("优化视频 Prompt", "Optimize video prompt")}</DialogTitle>
          <DialogDescription className="text-xs text-muted-foreground">
            {pick("选择优化目标。模型只会改写视频提示词正文，不会改写参考文件说明。", "Choose an optimization goal. The model rewrites only the video prompt body, not the reference text.")}
          </DialogDescription>
          <p className="text-xs font-medium">{pick("主要想优化哪方面？", "What should be optimized?")}</p>
          {GOALS.map((item, index) => (
            <label key={item.zh} className="flex items-start gap-2 text-xs">
              <input type="radio" checked={goal === index} onChange={() => setGoal(index)} />
              <span>
                <strong>{pick(item.zh, item.en)}</strong>
                <br />
                <span className="text-muted-foreground">{pick(item.hintZh, item.hintEn)}</span>
              </span>
            </label>
          ))}
          <label className="grid gap-1 text-xs">
            {pick("补充说明（可选）", "Extra notes (optional)")}
            <textarea className="min-h-16 rounded-md border border-border bg-background p-2" placeholder={pick("例如：希望更电影感、减少暴力表达、保留某个镜头重点", "For example: more cinematic, less violence, keep the focus of a shot")} value={notes} onChange={(event) => setNotes(event.target.value)} />
          </label>
          <div className="flex justify-end gap-2">
            <Button variant="outline" onClick={() => setOptimiserOpen(false)}>
              {pick("取消", "Cancel")}
            </Button>
            <Button onClick={() => void optimise()} data-testid="prompt-optimiser-confirm">
              {pick("确认优化", "Optimize prompt")}
            </Button>
          </div>
        </DialogContent>
      </Dialog>
    </>
  );
}
