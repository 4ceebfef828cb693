// The add, edit and merge dialogs of the asset library.
import { useEffect, useMemo, useState } from "react";
import { z } from "zod";
import type { AssetItem } from "@/lib/assets/items";
import { textOf, type AssetListKind, type AssetRecord } from "@/lib/assets/records";
import { FormField, Input, Select, Textarea, useZodForm } from "@/lib/forms";
import { naturalSort } from "@/lib/paths";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle, FullScreenPanel, toast } from "@/lib/ui";
import { dialogueText, dialogValuesToRecord, draftToDialogValues, editStartValues, EDIT_FIELDS, type DialogValues, requiredNameText } from "./merging";
import { PictureTile } from "./PictureTile";
import { ReferenceVideoPlayer, VoicePlayer } from "./voices";
import { isEnglishUi, ta } from "./texts";

const valuesSchema = z.record(z.string(), z.string());
const kindWord = (kind: AssetItem["kind"]) => ta(`kind.${kind}`);
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export const FULL_SCRIPT_SCOPE = "__full_script__";

export interface ScopeOption {
  value: string;
  label: string;
}

export interface DraftRequest {
  kind: AssetListKind;
  values: DialogValues;
  scope: string;
  contentDescription?: string;
}

/** Asks for an AI draft; answers the drafted record. */
export type DraftRunner = (request: DraftRequest) => Promise<AssetRecord | null>;

const ADD_FIELDS: Record<AssetListKind, Array<{ key: string; multi?: boolean; readOnly?: boolean }>> = {
  character: [{ key: "name" }, { key: "background", multi: true }, { key: "voice_required", readOnly: true }, { key: "description", multi: true }, { key: "clothing", multi: true }],
  scene: [{ key: "name" }, { key: "scene_number", multi: true }, { key: "description", multi: true }],
  prop: [{ key: "name" }, { key: "scene_number", multi: true }, { key: "background", multi: true }, { key: "description", multi: true }],
};
const MULTI_EDIT = new Set(["description", "background", "clothing", "redesign_reason"]);

function emptyAddValues(kind: AssetListKind): DialogValues {
  const values: DialogValues = {};
  for (const field of ADD_FIELDS[kind]) values[field.key] = field.key === "voice_required" ? (isEnglishUi() ? "Pending storyboard" : "待分镜") : "";
  return values;
}

function ScopeSelect({ options, value, onChange, disabled }: { options: ScopeOption[]; value: string; onChange: (v: string) => void; disabled?: boolean }) {
  return <Select aria-label={ta("dialog.choosePart")} value={value} onValueChange={onChange} options={options} disabled={disabled} />;
}

export function AddAssetDialog({
  kind,
  open,
  saving,
  scopes,
  onDraft,
  onSave,
  onClose,
}: {
  kind: AssetListKind;
  open: boolean;
  saving: boolean;
  scopes: ScopeOption[];
  onDraft?: DraftRunner;
  onSave: (record: AssetRecord) => Promise<boolean>;
  onClose: () => void;
}) {
  const form = useZodForm(valuesSchema, { defaultValues: emptyAddValues(kind) });
  const [scope, setScope] = useState(FULL_SCRIPT_SCOPE);
  const [passthrough, setPassthrough] = useState<AssetRecord>({});
  const [drafting, setDrafting] = useState(false);
  useEffect(() => {
    if (!open) return;
    form.reset(emptyAddValues(kind));
    setScope(FULL_SCRIPT_SCOPE);
    setPassthrough({});
  }, [open, kind, form]);
  const busy = saving || drafting;
  const word = kindWord(kind);

  const draft = async () => {
    if (!onDraft) return;
    setDrafting(true);
    try {
      const values = form.getValues();
      const drafted = await onDraft({ kind, values, scope });
      if (drafted) {
        const next = draftToDialogValues(kind, drafted, values.voice_required);
        if (kind === "scene") next.values.name = values.name || next.values.name;
        for (const [key, value] of Object.entries(next.values)) if (key in values) form.setValue(key, value);
        setPassthrough(next.passthrough);
      }
    } catch (error) {
      toast.error(errorText(error));
    } finally {
      setDrafting(false);
    }
  };

  const save = form.handleSubmit(async (values) => {
    try {
      const record = dialogValuesToRecord(kind, values, passthrough, (k) => requiredNameText(k, isEnglishUi()));
      if (await onSave(record)) onClose();
    } catch (error) {
      toast.error(errorText(error));
    }
  });

  return (
    <Dialog open={open} onOpenChange={(next) => !next && !busy && onClose()}>
      <DialogContent className="max-w-xl">
        <DialogTitle>{kind === "character" ? ta("dialog.addCharacter") : ta("dialog.addKind", { kind: word })}</DialogTitle>
        <DialogDescription>{ta("dialog.addHint")}</DialogDescription>
        <form className="flex flex-col gap-3" onSubmit={save}>
          {onDraft ? (
            <div className="flex items-end gap-2">
              <div className="flex-1">
                <ScopeSelect options={scopes} value={scope} onChange={setScope} disabled={busy} />
              </div>
              <Button type="button" variant="outline" disabled={busy} onClick={() => void draft()}>
                {ta("dialog.aiDraft")}
              </Button>
            </div>
          ) : null}
          {ADD_FIELDS[kind].map((field) => (
            <FormField
              key={field.key}
              control={form.control}
              name={field.key}
              label={ta(`field.${kind}.${field.key}`)}
              disabled={busy || field.readOnly}
              render={(props) =>
                field.multi ? (
                  <Textarea {...props} value={props.value ?? ""} />
                ) : (
                  <Input {...props} value={props.value ?? ""} readOnly={field.readOnly} placeholder={field.key === "name" ? ta("dialog.namePlaceholder", { kind: word }) : undefined} />
                )
              }
            />
          ))}
          <div className="flex justify-end gap-2">
            <Button type="button" variant="outline" disabled={busy} onClick={onClose}>
              {ta("dialog.cancel")}
            </Button>
            <Button type="submit" disabled={busy}>
              {ta("dialog.save")}
            </Button>
          </div>
        </form>
      </DialogContent>
    </Dialog>
  );
}

function ReadOnlyBlock({ item }: { item: AssetItem }) {
  const rows: Array<[string, string]> = [
    [ta("dialog.name"), item.name],
    [ta("dialog.type"), kindWord(item.kind)],
    [ta("dialog.summary"), item.subtitle],
    [ta("card.description"), textOf(item.raw.description)],
  ];
  return (
    <section className="rounded-md border bg-muted/30 p-3 text-sm">
      <div className="mb-2 flex items-center gap-2 font-medium">
        {ta("card.sourceAsset")} <span className="rounded bg-muted px-1.5 text-xs">{ta("dialog.readOnly")}</span>
      </div>
      <dl className="flex flex-col gap-1">
        {rows.map(([label, value]) => (
          <div key={label} className="flex gap-2">
            <dt className="w-12 shrink-0 text-muted-foreground">{label}</dt>
            <dd data-member-content={value ? "" : undefined}>{value || ta("dialog.none")}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

export interface EditDialogProps {
  item: AssetItem | null;
  /** The source asset of a redraw target, or the source asset itself when there is no target. */
  source?: AssetItem | null;
  sourceOnly?: boolean;
  projectPath: string;
  saving: boolean;
  scopes: ScopeOption[];
  /** The owning character's portrait of a wardrobe entry. */
  ownerPortrait?: string | null;
  onDraft?: DraftRunner;
  onSave: (item: AssetItem, values: DialogValues, passthrough: AssetRecord) => Promise<boolean>;
  onPreview: (path: string, label: string) => void;
  onClose: () => void;
}

export function EditAssetDialog({ item, source, sourceOnly, projectPath, saving, scopes, ownerPortrait, onDraft, onSave, onPreview, onClose }: EditDialogProps) {
  const form = useZodForm(valuesSchema, { defaultValues: {} });
  const [scope, setScope] = useState(FULL_SCRIPT_SCOPE);
  const [passthrough, setPassthrough] = useState<AssetRecord>({});
  const [drafting, setDrafting] = useState(false);
  const [askDescription, setAskDescription] = useState(false);
  const [description, setDescription] = useState("");
  useEffect(() => {
    if (!item) return;
    form.reset(editStartValues(item));
    setPassthrough({});
    setScope(FULL_SCRIPT_SCOPE);
  }, [item, form]);
  if (!item) return null;
  const word = kindWord(item.kind);
  const title = ta("dialog.editTitle", { kind: word, name: item.kind === "scene" ? textOf(item.raw.group) || item.name : item.name });
  const busy = saving || drafting;
  const close = () => !busy && onClose();

  if (sourceOnly) {
    return (
      <FullScreenPanel isOpen title={title} onClose={close} footer={<Button onClick={onClose}>{ta("dialog.close")}</Button>}>
        <div className="flex max-w-2xl flex-col gap-3 p-4">
          <div className="rounded-md border border-amber-300 bg-amber-50 p-3 text-sm dark:bg-amber-950/30">
            <div className="font-medium">{ta("dialog.targetPending", { kind: word })}</div>
            <div>{ta("dialog.sourceOnly")}</div>
          </div>
          <ReadOnlyBlock item={item} />
        </div>
      </FullScreenPanel>
    );
  }

  const runDraft = async () => {
    if (!onDraft || item.kind === "wardrobe") return;
    setDrafting(true);
    try {
      const drafted = await onDraft({ kind: item.kind, values: form.getValues(), scope, contentDescription: description });
      if (drafted) {
        const next = draftToDialogValues(item.kind, drafted);
        for (const [key, value] of Object.entries(next.values)) if (EDIT_FIELDS[item.kind].includes(key) && key !== "name") form.setValue(key, value);
        setPassthrough(next.passthrough);
      }
      setAskDescription(false);
    } catch (error) {
      toast.error(errorText(error));
    } finally {
      setDrafting(false);
    }
  };

  const save = form.handleSubmit(async (values) => {
    if (await onSave(item, values, passthrough)) onClose();
  });

  const pictures: Array<{ label: string; path?: string | null; empty?: string }> =
    item.kind === "character"
      ? [
          { label: ta("dialog.portrait"), path: item.imagePath },
          { label: ta("dialog.turnaround"), path: item.threeViewImagePath },
        ]
      : item.kind === "wardrobe"
        ? [
            { label: ta("dialog.portrait"), path: ownerPortrait, empty: ta("dialog.noPortrait") },
            { label: ta("dialog.wardrobeAfter"), path: item.imagePath, empty: ta("dialog.noWardrobe") },
          ]
        : [{ label: ta("tile.asset"), path: item.imagePath }];
  const mediaHeading = item.kind === "character" ? ta("dialog.characterPreview") : item.kind === "wardrobe" ? ta("dialog.wardrobePicture") : ta("dialog.kindPicture", { kind: word });

  return (
    <FullScreenPanel
      isOpen
      title={title}
      onClose={close}
      footer={
        <div className="flex justify-end gap-2">
          <Button variant="outline" disabled={busy} onClick={close}>
            {ta("dialog.cancel")}
          </Button>
          <Button disabled={busy} onClick={() => void save()}>
            {ta("dialog.save")}
          </Button>
        </div>
      }
    >
      <div className="grid gap-6 p-4 lg:grid-cols-[minmax(0,1fr)_420px]">
        <form className="flex flex-col gap-3" onSubmit={save}>
          {source ? <ReadOnlyBlock item={source} /> : null}
          <h3 className="text-sm font-semibold">{source ? ta("dialog.targetInfo", { kind: word }) : ta("dialog.kindInfo", { kind: word })}</h3>
          {onDraft && item.kind !== "wardrobe" && !item.id.startsWith("source-") ? (
            <div className="flex items-end gap-2">
              <div className="flex-1">
                <div className="mb-1 text-xs text-muted-foreground">{ta("dialog.scriptSource")}</div>
                <ScopeSelect options={scopes} value={scope} onChange={setScope} disabled={busy} />
              </div>
              <Button type="button" variant="outline" disabled={busy} onClick={() => setAskDescription(true)}>
                {ta("dialog.aiDraft")}
              </Button>
            </div>
          ) : null}
          {item.kind === "character" ? <div className="text-sm text-muted-foreground">{dialogueText(item.voiceText, isEnglishUi())}</div> : null}
          {(item.kind === "scene" || item.kind === "prop") && item.storyboardPartsText ? (
            <div className="text-sm text-muted-foreground">
              {ta("dialog.parts")}：{item.storyboardPartsText}
            </div>
          ) : null}
          <div className="grid grid-cols-2 gap-3">
            {EDIT_FIELDS[item.kind].map((key) => (
              <div key={key} className={MULTI_EDIT.has(key) ? "col-span-2" : item.kind === "character" || item.kind === "prop" ? "col-span-2" : undefined}>
                <FormField
                  control={form.control}
                  name={key}
                  label={ta(`edit.${item.kind}.${key}`)}
                  disabled={busy}
                  render={(props) => (MULTI_EDIT.has(key) ? <Textarea {...props} value={props.value ?? ""} /> : <Input {...props} value={props.value ?? ""} />)}
                />
              </div>
            ))}
          </div>
        </form>
        <aside className="flex flex-col gap-3">
          <h3 className="text-sm font-semibold">{mediaHeading}</h3>
          {pictures.map((picture) => (
            <PictureTile
              key={picture.label}
              className="h-56"
              projectPath={projectPath}
              path={picture.path}
              label={picture.label}
              onOpen={() => picture.path && onPreview(picture.path, picture.label)}
            />
          ))}
          {item.kind === "character" ? (
            <>
              <div className="text-sm">
                <div className="mb-1 font-medium">{ta("dialog.referenceVideo")}</div>
                {item.referenceVideoPath ? <ReferenceVideoPlayer videoPath={absoluteOf(projectPath, item.referenceVideoPath)} /> : <span className="text-muted-foreground">{ta("dialog.none")}</span>}
              </div>
              <div className="text-sm">
                <div className="mb-1 font-medium">{ta("card.voice")}</div>
                {item.voicePath ? <VoicePlayer path={absoluteOf(projectPath, item.voicePath)} /> : <span className="text-muted-foreground">{ta("card.noVoice")}</span>}
              </div>
            </>
          ) : null}
        </aside>
      </div>
      <Dialog open={askDescription} onOpenChange={(next) => !next && !drafting && setAskDescription(false)}>
        <DialogContent className="max-w-md">
          <DialogTitle>{ta("dialog.aiDraft")}</DialogTitle>
          <label className="text-sm" htmlFor="asset-draft-description">
            {ta("dialog.contentDescription")}
          </label>
          <Textarea id="asset-draft-description" value={description} placeholder={ta("dialog.contentPlaceholder")} onChange={(event) => setDescription(event.target.value)} />
          <div className="flex justify-end gap-2">
            <Button variant="outline" disabled={drafting} onClick={() => setAskDescription(false)}>
              {ta("dialog.cancel")}
            </Button>
            <Button disabled={drafting} onClick={() => void runDraft()}>
              {ta("dialog.generate")}
            </Button>
          </div>
        </DialogContent>
      </Dialog>
    </FullScreenPanel>
  );
}

function absoluteOf(projectPath: string, relative: string) {
  return `${projectPath.replace(/[\\/]+$/, "")}/${relative}`;
}

export interface MergeDialogProps {
  item: AssetItem | null;
  candidates: AssetItem[];
  source?: boolean;
  busy: boolean;
  onMerge: (item: AssetItem, target: AssetItem) => Promise<boolean>;
  onClose: () => void;
}

/** The assets an asset may be merged into, by natural name order. */
export function mergeCandidates(item: AssetItem, all: readonly AssetItem[], keyOf: (name: string) => string): AssetItem[] {
  const others = all.filter((other) => other.kind === item.kind && other.id !== item.id && (item.kind === "character" ? keyOf(other.name) !== keyOf(item.name) : other.name.trim() !== item.name.trim()));
  const names = naturalSort(others.map((other) => other.name));
  return names.map((name) => others.find((other) => other.name === name)!).filter((value, index, list) => list.indexOf(value) === index);
}

export function MergeDialog({ item, candidates, source, busy, onMerge, onClose }: MergeDialogProps) {
  const [chosen, setChosen] = useState<string>("");
  useEffect(() => setChosen(candidates[0]?.id ?? ""), [item, candidates]);
  const target = useMemo(() => candidates.find((candidate) => candidate.id === chosen) ?? null, [candidates, chosen]);
  if (!item) return null;
  const word = kindWord(item.kind);
  const title = source ? ta("merge.source", { kind: word }) : item.kind === "character" ? ta("merge.titleCharacter") : ta("merge.titleKind", { kind: word });
  const none = source ? ta("merge.noSource") : item.kind === "character" ? ta("merge.noCharacter") : ta("merge.noKind", { kind: word });
  return (
    <Dialog open onOpenChange={(next) => !next && !busy && onClose()}>
      <DialogContent className="max-w-2xl">
        <DialogTitle>{title}</DialogTitle>
        <DialogDescription>{ta("merge.text", { name: item.name, kind: word })}</DialogDescription>
        {candidates.length ? (
          <div className="grid max-h-[50vh] grid-cols-2 gap-2 overflow-auto" role="radiogroup">
            {candidates.map((candidate) => (
              <button
                key={candidate.id}
                type="button"
                role="radio"
                aria-checked={candidate.id === chosen}
                className={`rounded-md border p-2 text-left text-sm ${candidate.id === chosen ? "border-primary ring-2 ring-primary/40" : ""}`}
                onClick={() => setChosen(candidate.id)}
              >
                <div className="font-medium" data-member-content>
                  {candidate.name}
                </div>
                <div className="text-xs text-muted-foreground">
                  {kindWord(candidate.kind)} · {candidate.subtitle}
                </div>
                <div className="line-clamp-2 text-xs text-muted-foreground" data-member-content>
                  {candidate.description}
                </div>
              </button>
            ))}
          </div>
        ) : (
          <p className="text-sm text-muted-foreground">{none}</p>
        )}
        <p className="text-xs text-muted-foreground">{source ? ta("merge.sourceNote") : ta("merge.note")}</p>
        <div className="flex justify-end gap-2">
          <Button variant="outline" disabled={busy} onClick={onClose}>
            {ta("dialog.cancel")}
          </Button>
          <Button disabled={busy || !target} onClick={() => target && void onMerge(item, target).then((ok) => ok && onClose())}>
            {ta("merge.confirm")}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
