// The "编辑分组" dialog: every editable part's groups as cards of shot chips and as the text that
// is validated and saved; shots move between groups by selection and drag.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { Loader2 } from "lucide-react";
import { ProjectsApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { episodeLabel } from "@/lib/storyboard/shotIds";
import { videoGroupFileName } from "@/lib/storyboard/files";
import type { PickText } from "@/lib/storyboard/values";
import type { VideoGroupProfileId } from "@/lib/storyboard/videoGroupProfile";
import type { WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle, toast } from "@/lib/ui";
import { loadVideoGroups, type VideoGroupsLoad } from "../grouping/loadGroups";
import type { GroupReferenceResolver } from "../prompts/promptFiles";
import type { PromptProject } from "../prompts/groupPrompt";
import { compareByShotNumber, groupingText, roundedSeconds, shotDurations, type EditablePart } from "./groupingText";
import { saveGroupEdits, savedPartsText } from "./saveGroupEdits";
import { groupDurationSeconds } from "@/lib/storyboard/videoGroupMap";

export const GROUPING_DRAG_TYPE = "application/x-lumetra-grouping-scenes";
const DRAG_DISTANCE = 5;

export interface GroupEditorDialogProps {
  open: boolean;
  projectId: string;
  project: (PromptProject & { projectPath?: string | null }) | null;
  profileId: VideoGroupProfileId;
  optionKey: string;
  pick: PickText;
  status?: Pick<WorkspaceStatusPublisher, "success" | "error">;
  resolver?: () => Promise<GroupReferenceResolver>;
  onClose(): void;
  onSaved?(parts: number[]): void;
  /** The parts whose grouping is being written, while it is. */
  onBusyParts?(parts: readonly number[], busy: boolean): void;
}

interface MoveResult {
  parts: EditablePart[];
  message: string;
  moved: boolean;
}

/** Moves shots of one group into another of the same part; empty groups go. */
export function moveShots(parts: readonly EditablePart[], partNum: number, sceneIds: readonly string[], targetIndex: number, pick: PickText): MoveResult {
  const ids = [...sceneIds].sort(compareByShotNumber);
  const part = parts.find((candidate) => candidate.partNum === partNum);
  const fail = (message: string): MoveResult => ({ parts: [...parts], message, moved: false });
  if (!part || !ids.length) return fail(pick("请从同一个分组中选择 Shot，再拖到另一组。", "Select shots from one group, then drag them to another group."));
  const sources = new Set(ids.map((id) => part.groups.findIndex((group) => group.sceneIds.includes(id))));
  const [source] = [...sources];
  if (sources.size !== 1 || source < 0 || source === targetIndex) return fail(pick("请从同一个分组中选择 Shot，再拖到另一组。", "Select shots from one group, then drag them to another group."));
  const groups = part.groups.map((group, index) => {
    if (index === source) return { ...group, sceneIds: group.sceneIds.filter((id) => !ids.includes(id)) };
    if (index === targetIndex) return { ...group, sceneIds: [...group.sceneIds, ...ids].sort(compareByShotNumber) };
    return group;
  });
  const kept = groups.filter((group) => group.sceneIds.length > 0);
  return {
    parts: parts.map((candidate) => (candidate.partNum === partNum ? { ...candidate, groups: kept } : candidate)),
    message: pick("Shot 已移动。保存分组时会校验每组的 Shot 是否连续。", "Shots moved. Group continuity will be checked when saving."),
    moved: true,
  };
}

export function GroupEditorDialog(props: GroupEditorDialogProps) {
  const { pick, open } = props;
  const [load, setLoad] = useState<VideoGroupsLoad | null>(null);
  const [parts, setParts] = useState<EditablePart[]>([]);
  const [text, setText] = useState("");
  const [filter, setFilter] = useState<number | "all">("all");
  const [editing, setEditing] = useState<number | null>(null);
  const [selection, setSelection] = useState<string[]>([]);
  const [message, setMessage] = useState("");
  const [errors, setErrors] = useState<string[]>([]);
  const [saving, setSaving] = useState(false);
  const drag = useRef<{ partNum: number; ids: string[]; x: number; y: number; active: boolean; chip: Element | null } | null>(null);
  const suppressClick = useRef(false);
  const resolver = useRef<GroupReferenceResolver | undefined>(undefined);

  useEffect(() => {
    if (!open || !props.project) return;
    let live = true;
    (async () => {
      try {
        const resolved = props.resolver ? await props.resolver() : undefined;
        resolver.current = resolved;
        const loaded = await loadVideoGroups({ store: ProjectsApi, projectId: props.projectId, project: props.project!, profileId: props.profileId, optionKey: props.optionKey, pick, referenceResolver: resolved ? () => resolved : undefined });
        if (!live) return;
        const editable = [...loaded.partStates.keys()].sort((a, b) => a - b);
        if (!editable.length) {
          toast.warning(pick("当前没有可编辑的分组", "No groups to edit"));
          props.onClose();
          return;
        }
        const initial = editable.map((partNum) => ({ partNum, groups: loaded.groups.filter((group) => group.partNum === partNum).map((group) => ({ reason: group.reason, sceneIds: [...group.sceneIds] })) }));
        if (initial.every((part) => !part.groups.length)) {
          toast.warning(pick("当前还没有已保存的分组结果", "There are no saved groups yet"));
          props.onClose();
          return;
        }
        setLoad(loaded);
        setParts(initial);
        setText(groupingText(initial, loaded.shots, pick));
        setFilter("all");
        setEditing(null);
        setSelection([]);
        setMessage("");
        setErrors([]);
      } catch (error) {
        if (!live) return;
        toast.error(errorText(error));
        props.onClose();
      }
    })();
    return () => {
      live = false;
    };
    // Loaded afresh each time the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const changeParts = useCallback(
    (next: EditablePart[]) => {
      setParts(next);
      if (load) setText(groupingText(next, load.shots, pick, true));
    },
    [load, pick],
  );

  const move = (partNum: number, ids: readonly string[], targetIndex: number) => {
    const result = moveShots(parts, partNum, ids, targetIndex, pick);
    setMessage(result.message);
    if (result.moved) {
      changeParts(result.parts);
      setSelection([]);
    }
  };

  const toggleChip = (id: string) => {
    if (suppressClick.current) {
      suppressClick.current = false;
      return;
    }
    setSelection((old) => (old.includes(id) ? old.filter((x) => x !== id) : [...old, id].sort(compareByShotNumber)));
  };

  const onChipPointerDown = (event: ReactPointerEvent, partNum: number, id: string) => {
    if (event.button !== 0 || editing !== partNum) return;
    drag.current = { partNum, ids: selection.includes(id) ? selection : [id], x: event.clientX, y: event.clientY, active: false, chip: event.currentTarget };
  };

  useEffect(() => {
    const onMove = (event: PointerEvent) => {
      const current = drag.current;
      if (!current || current.active) return;
      if (Math.hypot(event.clientX - current.x, event.clientY - current.y) >= DRAG_DISTANCE) {
        current.active = true;
        setMessage(pick("拖到目标组后松开鼠标即可移动。", "Release over a target group to move."));
      }
    };
    const onUp = (event: PointerEvent) => {
      const current = drag.current;
      drag.current = null;
      if (!current?.active) return;
      // Only a release over the chip it started on ends in a click of that chip; elsewhere no click follows.
      suppressClick.current = event.target instanceof Node && Boolean(current.chip?.contains(event.target));
      const card = (document.elementFromPoint(event.clientX, event.clientY) as HTMLElement | null)?.closest<HTMLElement>("[data-group-card]");
      if (!card) return;
      const partNum = Number(card.dataset.part);
      if (partNum !== current.partNum) {
        setMessage(pick("请将 Shot 拖到同一 EP 的目标组中。", "Drop shots into a target group in the same episode."));
        return;
      }
      move(partNum, current.ids, Number(card.dataset.groupIndex));
    };
    const onCancel = () => {
      drag.current = null;
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onCancel);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onCancel);
    };
  });

  const onDrop = (event: React.DragEvent, partNum: number, groupIndex: number) => {
    const raw = event.dataTransfer.getData(GROUPING_DRAG_TYPE) || event.dataTransfer.getData("text/plain");
    try {
      const value = JSON.parse(raw) as { partNum?: number; sceneIds?: string[] };
      if (Number(value.partNum) !== partNum || !Array.isArray(value.sceneIds)) return;
      event.preventDefault();
      move(partNum, value.sceneIds.map(String), groupIndex);
    } catch {
      // Not our data.
    }
  };

  const save = async () => {
    if (!load || !props.project || saving) return;
    setSaving(true);
    setErrors([]);
    const result = await saveGroupEdits({
      store: ProjectsApi,
      projectId: props.projectId,
      project: props.project,
      profileId: props.profileId,
      text,
      editableParts: parts.map((part) => part.partNum),
      shots: load.shots,
      loadedGroups: load.groups,
      loadedView: load.view,
      pick,
      resolver: resolver.current,
      setBusyParts: props.onBusyParts,
    });
    setSaving(false);
    if (!result.ok) {
      setErrors(result.messages);
      if (result.error) {
        toast.error(pick(`保存分组失败：${result.error}`, `Failed to save groups: ${result.error}`));
        props.status?.error(pick("保存分组失败", "Failed to save groups"), result.error);
      }
      return;
    }
    const eps = savedPartsText(result.savedParts, pick);
    toast.success(pick("分组已保存", "Groups saved"));
    props.status?.success(pick("分组已保存", "Groups saved"), eps);
    props.onClose();
    props.onSaved?.(result.savedParts);
  };

  const durations = load ? shotDurations(load.shots) : new Map<string, number>();
  const shown = parts.filter((part) => filter === "all" || part.partNum === filter);
  return (
    <Dialog open={open} onOpenChange={(next) => !next && !saving && props.onClose()}>
      <DialogContent className="max-h-[90vh] max-w-5xl grid-rows-[auto_auto_1fr_auto] overflow-hidden" onEscapeKeyDown={(event) => saving && event.preventDefault()} data-testid="group-editor-dialog">
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div className="grid gap-1">
            <DialogTitle className="text-base font-semibold">{pick("编辑分组", "Edit groups")}</DialogTitle>
            <DialogDescription className="text-xs text-muted-foreground">
              {pick("默认展示各集分组信息。进入编辑后可自由调整 Shot 所属分组，保存时会校验每组 Shot 是否连续。", "Groups are shown by episode. Edit an episode to freely adjust shot groups; continuity is checked when saving.")}
            </DialogDescription>
          </div>
          <label className="flex items-center gap-2 text-xs">
            {pick("选择 EP", "Episode")}
            <select
              className="h-8 rounded-md border border-border bg-background px-2"
              value={String(filter)}
              onChange={(event) => {
                setFilter(event.target.value === "all" ? "all" : Number(event.target.value));
                setSelection([]);
                setMessage("");
                setErrors([]);
              }}
            >
              <option value="all">{pick("全部 EP", "All episodes")}</option>
              {parts.map((part) => (
                <option key={part.partNum} value={part.partNum}>
                  {episodeLabel(part.partNum)}
                </option>
              ))}
            </select>
          </label>
        </div>
        {message ? <p className="text-xs text-muted-foreground" data-testid="group-editor-message">{message}</p> : <span />}
        <div className="grid min-h-0 gap-3 overflow-auto md:grid-cols-[2fr_1fr]">
          <div className="flex flex-col gap-4">
            {!load ? <Loader2 className="m-auto size-5 animate-spin" /> : null}
            {shown.map((part) => (
              <section key={part.partNum} className="flex flex-col gap-2 rounded-md border border-border p-3" data-testid="group-editor-part">
                <header className="flex items-center gap-2 text-sm">
                  <strong>{episodeLabel(part.partNum)}</strong>
                  <span className="text-xs text-muted-foreground">{pick(`共 ${part.groups.length} 组 · ${videoGroupFileName(part.partNum)}`, `${part.groups.length} groups · ${videoGroupFileName(part.partNum)}`)}</span>
                  <Button
                    size="sm"
                    variant="outline"
                    className="ml-auto"
                    onClick={() => {
                      setEditing(editing === part.partNum ? null : part.partNum);
                      setSelection([]);
                    }}
                  >
                    {editing === part.partNum ? pick("完成编辑", "Done editing") : pick("编辑", "Edit")}
                  </Button>
                </header>
                {editing === part.partNum ? (
                  <p className="text-xs text-muted-foreground">
                    {pick("点击选择一个或多个 Shot，再拖到目标组；也可点击目标组中的“将选中 Shot 移到此组”。保存分组时会校验每组 Shot 是否连续。", "Select one or more shots and drag them to a target group, or click “Move selected shots here” on the target. Group continuity is checked when saving.")}
                  </p>
                ) : null}
                <div className="grid gap-2 sm:grid-cols-2">
                  {part.groups.map((group, index) => {
                    const holdsAll = selection.length > 0 && selection.every((id) => group.sceneIds.includes(id));
                    const seconds = roundedSeconds(groupDurationSeconds(group.sceneIds.map((id) => durations.get(id.toUpperCase()) ?? 0)));
                    return (
                      <div
                        key={index}
                        className="flex flex-col gap-1 rounded border border-border bg-card p-2 text-xs"
                        data-group-card
                        data-part={part.partNum}
                        data-group-index={index}
                        onDragOver={(event) => event.preventDefault()}
                        onDrop={(event) => onDrop(event, part.partNum, index)}
                      >
                        <div className="flex items-center gap-2">
                          <strong>{pick(`第${index + 1}组`, `Group ${index + 1}`)}</strong>
                          <span className="text-muted-foreground">{pick(`${seconds}秒`, `${seconds}s`)}</span>
                        </div>
                        <div className="flex flex-wrap gap-1">
                          {group.sceneIds.map((id) =>
                            editing === part.partNum ? (
                              <button
                                key={id}
                                type="button"
                                className={`rounded border px-1.5 py-0.5 ${selection.includes(id) ? "border-primary bg-primary text-primary-foreground" : "border-border"}`}
                                onPointerDown={(event) => onChipPointerDown(event, part.partNum, id)}
                                onClick={() => toggleChip(id)}
                                data-testid="group-editor-chip"
                              >
                                {id}
                              </button>
                            ) : (
                              <span key={id} className="rounded bg-muted px-1.5 py-0.5">
                                {id}
                              </span>
                            ),
                          )}
                        </div>
                        {group.reason ? <p className="text-muted-foreground">{pick("理由：", "Reason: ")}<span data-member-content>{group.reason}</span></p> : null}
                        {editing === part.partNum && selection.length > 0 && !holdsAll ? (
                          <Button size="sm" variant="secondary" onClick={() => move(part.partNum, selection, index)}>
                            {pick("将选中 Shot 移到此组", "Move selected shots here")}
                          </Button>
                        ) : null}
                      </div>
                    );
                  })}
                  {editing === part.partNum ? (
                    <button
                      type="button"
                      className="rounded border border-dashed border-border p-2 text-xs text-muted-foreground"
                      onClick={() => {
                        setParts(parts.map((candidate) => (candidate.partNum === part.partNum ? { ...candidate, groups: [...candidate.groups, { reason: "", sceneIds: [] }] } : candidate)));
                        setMessage(pick("已添加新组。请选择 Shot 并移入该组后保存。", "New group added. Select shots and move them into it before saving."));
                      }}
                    >
                      <span className="block font-medium text-foreground">{pick("添加新组", "Add group")}</span>
                      <span className="block">{pick("将 Shot 移入后生效", "Move shots here to apply")}</span>
                    </button>
                  ) : null}
                </div>
              </section>
            ))}
          </div>
          <textarea className="min-h-64 w-full rounded-md border border-border bg-background p-2 font-mono text-xs" value={text} onChange={(event) => setText(event.target.value)} data-testid="group-editor-text" />
        </div>
        <footer className="flex flex-wrap items-center gap-2">
          <div className="mr-auto flex flex-col text-xs text-red-600" data-testid="group-editor-errors">
            {errors.map((line) => (
              <span key={line}>{line}</span>
            ))}
          </div>
          <Button variant="outline" disabled={saving} onClick={props.onClose}>
            {pick("关闭", "Close")}
          </Button>
          <Button disabled={saving || !load} onClick={() => void save()} data-testid="group-editor-save">
            {saving ? <Loader2 className="size-3.5 animate-spin" /> : null}
            {saving ? pick("保存中", "Saving") : pick("保存分组", "Save groups")}
          </Button>
        </footer>
      </DialogContent>
    </Dialog>
  );
}
