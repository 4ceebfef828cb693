// The add-wardrobe dialog: a character, an episode's shot range, and a new AI design or a reused picture.
import { pair } from "@/i18n";
import { useEffect, useMemo, useState } from "react";
import type { ProjectFolderHolder } from "@/lib/paths";
import { parseWardrobeDesignReply, buildWardrobeDesignPrompt } from "@/lib/assets/prompts";
import { readProjectText } from "@/lib/assets/projectJson";
import { wardrobeTaskCode } from "@/lib/tasks/taskCodes";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { getTaskService } from "@/lib/tasks/taskServices";
import { distributionProfile } from "@/lib/profile";
import { toLanguageMode } from "@/lib/tasks/modelOptions";
import { Input, RadioGroup, Select, Textarea } from "@/lib/forms";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle, toast } from "@/lib/ui";
import { PictureTile } from "./PictureTile";
import { addWardrobeEntry } from "./library/edits";
import { defaultLibraryStore } from "./library/projectFiles";
import { checkWardrobeRange, loadWardrobeContext, type ExistingWardrobe, type WardrobeEpisode } from "./library/wardrobeContext";
import { ta } from "./texts";

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export interface AddWardrobeDialogProps {
  open: boolean;
  projectId: string;
  project: ProjectFolderHolder | null;
  onClose: () => void;
  /** Called with the new entry's part after it was saved. */
  onAdded: (part: number) => void;
}

export function AddWardrobeDialog({ open, projectId, project, onClose, onAdded }: AddWardrobeDialogProps) {
  const [episodes, setEpisodes] = useState<WardrobeEpisode[]>([]);
  const [existing, setExisting] = useState<ExistingWardrobe[]>([]);
  const [part, setPart] = useState(0);
  const [name, setName] = useState("");
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [requirement, setRequirement] = useState("");
  const [reason, setReason] = useState("");
  const [clothing, setClothing] = useState("");
  const [method, setMethod] = useState<"ai" | "existing">("ai");
  const [chosen, setChosen] = useState("");
  const [designing, setDesigning] = useState(false);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!open) return;
    setName("");
    setFrom("");
    setTo("");
    setRequirement("");
    setReason("");
    setClothing("");
    setMethod("ai");
    setChosen("");
    setEpisodes([]);
    setExisting([]);
    setPart(0);
    let cancelled = false;
    loadWardrobeContext(projectId)
      .then((context) => {
        if (cancelled) return;
        setEpisodes(context.episodes);
        setExisting(context.existing);
        if (!context.episodes.length) toast.warning(ta("wardrobe.noEpisode"));
        setPart(context.episodes[0]?.part ?? 0);
      })
      .catch((error: unknown) => !cancelled && toast.error(ta("wardrobe.contextFailed", { error: errorText(error) })));
    return () => {
      cancelled = true;
    };
  }, [open, projectId]);

  const episode = episodes.find((e) => e.part === part);
  const shotIds = episode?.shots.map((shot) => shot.id) ?? [];
  const busy = designing || saving;
  const hasRange = !!from && !!to;
  const reusable = useMemo(
    () => existing.filter((w) => w.thumbnailPath && w.roleName.trim().toLowerCase() === name.trim().toLowerCase() && name.trim()),
    [existing, name],
  );
  const chosenWardrobe = reusable.find((w) => w.id === chosen);

  const chooseFrom = (value: string) => {
    setFrom(value);
    if (!to || shotIds.indexOf(to) < shotIds.indexOf(value)) setTo(value);
  };
  const chooseTo = (value: string) => {
    setTo(value);
    if (!from) setFrom(value);
  };

  const design = async () => {
    if (!name.trim()) return void toast.warning(ta("wardrobe.needName"));
    if (!episode) return void toast.warning(ta("wardrobe.needEpisode"));
    if (!hasRange) return void toast.warning(ta("wardrobe.needRange"));
    const rangeError = checkWardrobeRange(episode, from, to);
    if (rangeError) return void toast.warning(rangeError);
    setDesigning(true);
    try {
      const script = await readProjectText(defaultLibraryStore, projectId, episode.scriptPath);
      if (!script.trim()) throw new Error(pair("当前 EP 的剧本文本为空", "The script text of this episode is empty"));
      if (!episode.storyboardText.trim()) throw new Error(pair("当前 EP 的分镜文件为空", "The storyboard file of this episode is empty"));
      const prompt = buildWardrobeDesignPrompt(name.trim(), episode.part, requirement, script, episode.storyboardText);
      const client = await getTaskService();
      const reply = await client.design_wardrobe(toProjectCode(projectId), prompt, wardrobeTaskCode(toLanguageMode(distributionProfile.uiLanguage)));
      const design = parseWardrobeDesignReply(reply, name.trim());
      setReason(design.reason);
      setClothing(design.clothing);
      toast.success(ta("wardrobe.designed"));
    } catch (error) {
      toast.error(ta("wardrobe.designFailed", { error: errorText(error) }));
    } finally {
      setDesigning(false);
    }
  };

  const save = async () => {
    if (!name.trim()) return void toast.warning(ta("wardrobe.fillName"));
    if (!episode) return void toast.warning(ta("wardrobe.needEpisode"));
    const rangeError = checkWardrobeRange(episode, from, to);
    if (rangeError) return void toast.warning(rangeError);
    if (method === "existing" && !chosenWardrobe) return void toast.warning(ta("wardrobe.needReuse"));
    setSaving(true);
    try {
      await addWardrobeEntry(projectId, project, {
        part: episode.part,
        name,
        fromScene: from,
        toScene: to,
        reason,
        clothing,
        reuse: method === "existing" && chosenWardrobe ? { raw: chosenWardrobe.raw, thumbnailPath: chosenWardrobe.thumbnailPath } : null,
      });
      onClose();
      onAdded(episode.part);
      toast.success(ta("wardrobe.added"));
    } catch (error) {
      toast.error(ta("wardrobe.addFailed", { error: errorText(error) }));
    } finally {
      setSaving(false);
    }
  };

  const reuseHint = !name.trim()
    ? ta("wardrobe.nameFirst")
    : !hasRange
      ? ta("wardrobe.rangeFirst")
      : chosenWardrobe
        ? ta("wardrobe.chosen")
        : reusable.length
          ? ta("wardrobe.onlyWithPictures")
          : ta("wardrobe.noneWithPictures");

  return (
    <Dialog open={open} onOpenChange={(next) => !next && !busy && onClose()}>
      <DialogContent className="max-w-2xl">
        <DialogTitle>{ta("wardrobe.add")}</DialogTitle>
        <DialogDescription>{ta("wardrobe.hint")}</DialogDescription>
        <div className="grid grid-cols-2 gap-3 text-sm">
          <label className="col-span-2 flex flex-col gap-1">
            {ta("wardrobe.name")}
            <Input
              value={name}
              disabled={busy}
              onChange={(event) => {
                if (event.target.value.trim().toLowerCase() !== name.trim().toLowerCase()) setChosen("");
                setName(event.target.value);
              }}
            />
          </label>
          <div className="col-span-2 flex flex-col gap-1">
            EP
            <Select
              aria-label="EP"
              value={part ? String(part) : ""}
              disabled={busy}
              options={episodes.map((e) => ({ value: String(e.part), label: e.label }))}
              onValueChange={(value) => {
                setPart(Number(value));
                setFrom("");
                setTo("");
              }}
            />
          </div>
          {episode && !episode.shots.length ? <p className="col-span-2 text-destructive">{ta("wardrobe.noShots")}</p> : null}
          <div className="flex flex-col gap-1">
            {ta("wardrobe.from")}
            <Select aria-label={ta("wardrobe.from")} placeholder={ta("wardrobe.chooseFrom")} value={from} disabled={busy} options={shotIds.map((id) => ({ value: id, label: id }))} onValueChange={chooseFrom} />
          </div>
          <div className="flex flex-col gap-1">
            {ta("wardrobe.to")}
            <Select aria-label={ta("wardrobe.to")} placeholder={ta("wardrobe.chooseTo")} value={to} disabled={busy} options={shotIds.map((id) => ({ value: id, label: id }))} onValueChange={chooseTo} />
          </div>
          <div className="col-span-2 flex flex-col gap-1">
            {ta("wardrobe.method")}
            <RadioGroup
              aria-label={ta("wardrobe.method")}
              value={method}
              disabled={busy}
              onValueChange={(value) => setMethod(value === "existing" ? "existing" : "ai")}
              options={[
                { value: "ai", label: ta("wardrobe.ai") },
                { value: "existing", label: ta("wardrobe.reuse") },
              ]}
            />
          </div>
          {method === "ai" ? (
            <>
              <label className="col-span-2 flex flex-col gap-1">
                {ta("wardrobe.requirement")}
                <div className="flex gap-2">
                  <Input value={requirement} disabled={busy} placeholder={ta("wardrobe.requirementPlaceholder")} onChange={(event) => setRequirement(event.target.value)} />
                  <Button type="button" variant="outline" disabled={busy} onClick={() => void design()}>
                    {ta("dialog.aiDraft")}
                  </Button>
                </div>
              </label>
              <label className="col-span-2 flex flex-col gap-1">
                {ta("wardrobe.reason")}
                <Textarea value={reason} disabled={busy} onChange={(event) => setReason(event.target.value)} />
              </label>
              <label className="col-span-2 flex flex-col gap-1">
                {ta("wardrobe.clothing")}
                <Textarea value={clothing} disabled={busy} onChange={(event) => setClothing(event.target.value)} />
              </label>
            </>
          ) : (
            <div className="col-span-2 flex flex-col gap-2">
              {ta("wardrobe.existing")}
              <div className="grid grid-cols-3 gap-2">
                {reusable.map((w) => (
                  <button
                    key={w.id}
                    type="button"
                    aria-pressed={w.id === chosen}
                    className={`rounded-md border p-1 text-xs ${w.id === chosen ? "border-primary ring-2 ring-primary/40" : ""}`}
                    onClick={() => {
                      setChosen(w.id);
                      setReason(w.reason);
                      setClothing(w.clothing);
                    }}
                  >
                    <PictureTile className="h-24" projectPath={String(project?.projectPath ?? "")} path={w.thumbnailPath} labelMode="none" />
                    {`EP${String(w.part).padStart(2, "0")} · ${w.fromScene}–${w.toScene}`}
                  </button>
                ))}
              </div>
              <p className={!hasRange && name.trim() ? "text-destructive" : "text-muted-foreground"}>{reuseHint}</p>
            </div>
          )}
        </div>
        <div className="flex justify-end gap-2">
          <Button variant="outline" disabled={busy} onClick={onClose}>
            {ta("dialog.cancel")}
          </Button>
          <Button disabled={busy || !episode || !hasRange || (method === "existing" && !chosenWardrobe)} onClick={() => void save()}>
            {ta("dialog.save")}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
