// "Manage Voices": pick characters to generate voices for, or upload a voice per character.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle, Tooltip } from "@/lib/ui";
import type { VoiceCharacter, VoiceController, VoiceStatus } from "./voiceController";
import { buildVoiceRows, readDialogueCounts, storyboardCoverage, type DialogueCounts } from "./voiceRows";
import { tv } from "./texts";
import { narratorText } from "../narratorText";
import { VoicePlayer } from "./VoicePlayer";

export const VOICE_PAGE_SIZE = 15;

export interface ManageVoicesDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  projectId: string;
  projectPath: string;
  characters: VoiceCharacter[];
  controller: VoiceController;
  /** True while a voice upload runs (upload buttons are disabled). */
  uploading?: boolean;
}

function rowText(status: VoiceStatus, hasVoice: boolean, now: number): string {
  if (status.state === "queued") return tv("queued");
  if (status.state === "running") return tv("rowGenerating", { s: Math.max(0, Math.floor((now - (status.startedAt ?? now)) / 1000)) });
  if (status.state === "error") return tv("rowFailed", { error: status.message === tv("needPicture") ? tv("needPictureRow") : status.message || tv("unknownError") });
  if (status.state === "success" || hasVoice) return tv("generated");
  return "";
}

export function ManageVoicesDialog({ open, onOpenChange, ...body }: ManageVoicesDialogProps) {
  // The body, with its rows over every character, is made only while the dialog shows: a closed
  // dialog is drawn with the library each time it is shown.
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-3xl" data-testid="manage-voices-dialog">
        <ManageVoicesBody {...body} onClose={() => onOpenChange(false)} />
      </DialogContent>
    </Dialog>
  );
}

function ManageVoicesBody({ projectId, projectPath, characters, controller, uploading, onClose }: Omit<ManageVoicesDialogProps, "open" | "onOpenChange"> & { onClose(): void }) {
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [skipExisting, setSkipExisting] = useState(true);
  const [skipSilent, setSkipSilent] = useState(true);
  const [page, setPage] = useState(1);
  const [dialogue, setDialogue] = useState<DialogueCounts | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const version = useSyncExternalStore(
    (l) => controller.subscribe(l),
    () => characters.map((c) => controller.statusOf(c.name).state).join(","),
  );

  useEffect(() => {
    controller.resetStatuses(characters);
    let live = true;
    void readDialogueCounts(projectId).then((d) => live && setDialogue(d), () => live && setDialogue(null));
    return () => {
      live = false;
    };
    // Each opening starts afresh; later changes of the list keep the selection.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const anyRunning = version.split(",").includes("running");
  useEffect(() => {
    if (!anyRunning) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [anyRunning]);

  const rows = useMemo(() => buildVoiceRows(characters, dialogue ?? { hasStoryboard: false, counts: new Map(), scriptParts: [], storyboardParts: [] }), [characters, dialogue]);
  const pages = Math.max(1, Math.ceil(rows.length / VOICE_PAGE_SIZE));
  const shown = rows.slice((page - 1) * VOICE_PAGE_SIZE, page * VOICE_PAGE_SIZE);
  const selectable = rows.filter((r) => !["queued", "running"].includes(controller.statusOf(r.name).state));
  const allChecked = selectable.length > 0 && selectable.every((r) => selected.has(r.name));
  const someChecked = selectable.some((r) => selected.has(r.name));
  const coverage = storyboardCoverage(dialogue);
  const abs = (p: string) => `${projectPath.replace(/[\\/]+$/, "")}/${p}`;

  const toggle = (name: string) =>
    setSelected((old) => {
      const next = new Set(old);
      if (next.has(name)) next.delete(name);
      else next.add(name);
      return next;
    });

  const generate = () => {
    const targets = rows.filter((r) => selected.has(r.name)).map((r) => r.character);
    const counts = new Map(rows.map((r) => [r.name, r.sceneCount]));
    void controller.generateCharacterVoices(targets, { fromSelection: true, skipExistingVoices: skipExisting, skipCharactersWithoutDialogue: skipSilent, dialogueCount: (n) => counts.get(n) ?? 0 });
  };

  return (
    <>
      <DialogTitle>{tv("manageVoices")}</DialogTitle>
      <DialogDescription>{tv("manageVoicesHint")}</DialogDescription>
      <Tooltip content={coverage.tooltip || coverage.text}>
        <p className="text-xs text-muted-foreground">{coverage.text}</p>
      </Tooltip>
      <div className="flex flex-wrap items-center gap-3 text-sm">
        <span>{tv("bulkActions")}</span>
        <Button size="sm" onClick={generate} data-testid="generate-voices">
          {tv("generateVoices")}
        </Button>
        <label className="flex items-center gap-1">
          <input type="checkbox" checked={skipExisting} onChange={(e) => setSkipExisting(e.target.checked)} />
          {tv("skipExisting")}
        </label>
        <label className="flex items-center gap-1">
          <input type="checkbox" checked={skipSilent} onChange={(e) => setSkipSilent(e.target.checked)} />
          {tv("skipSilent")}
        </label>
      </div>
      {rows.length === 0 ? (
        <p className="py-6 text-center text-sm text-muted-foreground">{tv("noCharactersShort")}</p>
      ) : (
        <table className="w-full text-sm">
          <thead>
            <tr className="text-left text-xs text-muted-foreground">
              <th className="w-20">
                <label className="flex items-center gap-1">
                  <input
                    type="checkbox"
                    checked={allChecked}
                    ref={(el) => {
                      if (el) el.indeterminate = someChecked && !allChecked;
                    }}
                    onChange={() => setSelected(allChecked ? new Set() : new Set(selectable.map((r) => r.name)))}
                  />
                  {tv("all")}
                </label>
              </th>
              <th>{tv("characterName")}</th>
              <th>
                <span className="font-semibold text-primary">{tv("dialogueHighlight")}</span>
                {tv("shotCountSuffix")}
              </th>
              <th>{tv("generatedVoice")}</th>
              <th>{tv("uploadVoice")}</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((row) => {
              const status = controller.statusOf(row.name);
              const busy = status.state === "queued" || status.state === "running";
              const text = rowText(status, Boolean(row.voicePath), now);
              return (
                <tr key={row.name} className="border-t border-border" data-testid="voice-row">
                  <td>
                    <input type="checkbox" disabled={busy} checked={selected.has(row.name)} onChange={() => toggle(row.name)} aria-label={row.name} data-member-content="aria-label" />
                  </td>
                  {row.character.isNarrator ? <td>{narratorText(row.name)}</td> : <td data-member-content>{row.name}</td>}
                  <td>{row.sceneCountText}</td>
                  <td className="py-1">
                    <div className="flex items-center gap-2 text-xs">
                      <span className={status.state === "error" ? "text-destructive" : "text-muted-foreground"}>{text}</span>
                      {(status.state === "success" || row.voicePath) && row.voicePath ? <VoicePlayer path={abs(row.voicePath)} /> : null}
                    </div>
                  </td>
                  <td>
                    <Button size="sm" variant="outline" disabled={busy || uploading} onClick={() => void controller.uploadCharacterVoice(row.character)}>
                      {tv("upload")}
                    </Button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      <div className="flex items-center justify-between text-xs text-muted-foreground">
        <span>{tv("page", { page, pages, n: rows.length })}</span>
        <div className="flex gap-2">
          <Button size="sm" variant="outline" disabled={page <= 1} onClick={() => setPage((p) => p - 1)}>
            {tv("previous")}
          </Button>
          <Button size="sm" variant="outline" disabled={page >= pages} onClick={() => setPage((p) => p + 1)}>
            {tv("next")}
          </Button>
          <Button size="sm" onClick={onClose}>
            {tv("close")}
          </Button>
        </div>
      </div>
    </>
  );
}
