// The shot editor: a working copy of one shot's texts, duration and asset names.
import { useEffect, useState, type ReactNode } from "react";
import { Field, Input, Select, Textarea } from "@/lib/forms";
import type { PickText, StoryboardDraft, StoryboardRecord } from "@/lib/storyboard";
import { Button, Dialog, DialogContent, DialogTitle } from "@/lib/ui";
import { VOICE_TYPES, voiceTypeLabel } from "./shotText";

export interface StoryboardRecordEditorProps {
  shot: StoryboardRecord;
  initialDraft: StoryboardDraft;
  pending: boolean;
  saving: boolean;
  showTranslation: boolean;
  canPrevious: boolean;
  canNext: boolean;
  pick: PickText;
  onNavigate: (step: -1 | 1) => void;
  onCancel: () => void;
  onSave: (draft: StoryboardDraft) => void;
  /** The reference strip in place of the three name fields, given the working copy. */
  renderReferences?: (draft: StoryboardDraft, setDraft: (draft: StoryboardDraft) => void) => ReactNode;
}

export function StoryboardRecordEditor({
  shot,
  initialDraft,
  pending,
  saving,
  showTranslation,
  canPrevious,
  canNext,
  pick,
  onNavigate,
  onCancel,
  onSave,
  renderReferences,
}: StoryboardRecordEditorProps) {
  const [draft, setDraft] = useState(initialDraft);
  useEffect(() => setDraft(initialDraft), [initialDraft]);
  const set = (field: keyof StoryboardDraft) => (value: string) => setDraft((current) => ({ ...current, [field]: value }));
  const text = (field: keyof StoryboardDraft, label: string, multiline = false) => (
    <Field label={label}>
      {multiline ? (
        <Textarea rows={3} value={draft[field]} onChange={(event) => set(field)(event.target.value)} />
      ) : (
        <Input value={draft[field]} onChange={(event) => set(field)(event.target.value)} />
      )}
    </Field>
  );
  const navigationBlocked = pending || saving;

  return (
    <Dialog open onOpenChange={(open) => !open && !saving && onCancel()}>
      <DialogContent className="max-h-[90vh] max-w-3xl overflow-y-auto" data-testid="shot-editor" aria-describedby={undefined}>
        <DialogTitle>{`${pick("编辑分镜", "Edit shot")} - ${shot.sceneId}`}</DialogTitle>
        <div className="grid grid-cols-2 gap-3">
          <Field label={pick("分镜", "Shot")}>
            <Input readOnly value={shot.title && shot.title !== shot.sceneId ? `${shot.sceneId} ${shot.title}` : shot.sceneId} />
          </Field>
          <Field label={`${pick("时长", "Duration")} (${pick("秒", "sec")})`}>
            <Input inputMode="decimal" value={draft.duration} onChange={(event) => set("duration")(event.target.value)} data-testid="editor-duration" />
          </Field>
          {text("voiceSpeaker", pick("声音角色", "Voice role"))}
          <Field label={pick("说话类型", "Speech type")}>
            <Select
              value={draft.voiceType}
              onValueChange={set("voiceType")}
              options={VOICE_TYPES.map((value) => ({ value, label: voiceTypeLabel(value, pick) }))}
            />
          </Field>
          {text("emotion", pick("情绪", "Emotion"))}
          {text("soundEffects", pick("音效", "Sound effects"))}
        </div>
        {text("voiceContent", pick("声音内容", "Voice content"), true)}
        {showTranslation ? text("voiceContentTranslate", pick("声音翻译", "Voice translation"), true) : null}
        {text("sceneDescription", pick("场景描述", "Scene description"), true)}
        {text("videoDescription", pick("视频描述", "Video description"), true)}
        {renderReferences ? (
          renderReferences(draft, setDraft)
        ) : (
        <fieldset className="grid grid-cols-3 gap-3">
          <legend className="mb-1 text-sm font-medium">{pick("角色/换装/场景和道具", "Assets")}</legend>
          {text("characters", pick("角色", "Characters"))}
          {text("scenes", pick("场景", "Scenes"))}
          {text("props", pick("道具", "Props"))}
        </fieldset>
        )}
        <div className="flex items-center justify-between gap-2">
          <div className="flex gap-2">
            <Button variant="outline" size="sm" disabled={!canPrevious || navigationBlocked} onClick={() => onNavigate(-1)}>
              {pick("上一镜", "Previous")}
            </Button>
            <Button variant="outline" size="sm" disabled={!canNext || navigationBlocked} onClick={() => onNavigate(1)}>
              {pick("下一镜", "Next")}
            </Button>
          </div>
          <div className="flex gap-2">
            <Button variant="ghost" disabled={saving} onClick={onCancel}>
              {pick("取消", "Cancel")}
            </Button>
            <Button disabled={saving} onClick={() => onSave(draft)}>
              {pick("保存", "Save")}
            </Button>
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}
