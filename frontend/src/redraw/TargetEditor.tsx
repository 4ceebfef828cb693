// The editor of the project's redraw target and the style prompt made from it.
import { useEffect, useState } from "react";
import { ArrowLeft } from "lucide-react";
import { Textarea } from "@/lib/forms";
import { Button, Spinner, toast } from "@/lib/ui";
import { describeFailure } from "./redrawFiles";
import type { RedrawProject } from "./redrawTarget";
import { rt } from "./texts";

export function TargetEditor({
  project,
  generating,
  onBack,
  saveProject,
  generate,
}: {
  project: RedrawProject | null;
  generating: boolean;
  onBack(): void;
  saveProject(patch: Partial<RedrawProject>): Promise<RedrawProject>;
  generate(target: string): Promise<boolean>;
}) {
  const [target, setTarget] = useState(project?.redrawTarget ?? "");
  const [prompt, setPrompt] = useState(project?.redrawStylePrompt ?? "");
  const [editingPrompt, setEditingPrompt] = useState(false);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (!editingPrompt) setPrompt(project?.redrawStylePrompt ?? "");
  }, [project?.redrawStylePrompt, editingPrompt]);

  const saveTarget = async () => {
    const trimmed = target.trim();
    if (!trimmed) {
      toast.warning(rt("target.fillFirst"));
      return;
    }
    setSaving(true);
    try {
      await saveProject({ redrawTarget: trimmed });
    } catch (error) {
      toast.error(rt("target.saveFailed", { message: describeFailure(error) }));
      setSaving(false);
      return;
    }
    setSaving(false);
    if (await generate(trimmed)) toast.success(rt("target.savedAndGenerated"));
  };

  const savePrompt = async () => {
    try {
      await saveProject({ redrawStylePrompt: prompt.trim() });
      setEditingPrompt(false);
      toast.success(rt("target.promptSaved"));
    } catch (error) {
      toast.error(rt("target.promptSaveFailed", { message: describeFailure(error) }));
    }
  };

  return (
    <div className="flex h-full flex-col gap-4 rounded-xl border border-border bg-card p-5" data-testid="redraw-target-editor">
      <div className="flex items-center gap-3">
        <Button variant="ghost" size="sm" onClick={onBack}>
          <ArrowLeft className="size-4" aria-hidden />
          {rt("target.back")}
        </Button>
        <div>
          <h3 className="text-base font-semibold">{rt("target.edit")}</h3>
          <p className="text-xs text-muted-foreground">{rt("target.note")}</p>
        </div>
      </div>
      <label className="flex flex-col gap-2 text-sm">
        <span className="font-medium">{rt("target.title")}</span>
        <Textarea rows={3} value={target} placeholder={rt("target.placeholder")} onChange={(e) => setTarget(e.target.value)} />
      </label>
      <div>
        <Button disabled={saving || generating || !project} onClick={() => void saveTarget()}>
          {rt("target.saveAndRegenerate")}
        </Button>
      </div>
      <label className="flex flex-col gap-2 text-sm">
        <span className="font-medium">{rt("target.stylePrompt")}</span>
        {generating ? (
          <p className="flex items-center gap-2 rounded-md border border-border p-3 text-muted-foreground">
            <Spinner />
            {rt("target.regenerating")}
          </p>
        ) : (
          <Textarea rows={8} value={prompt} readOnly={!editingPrompt} placeholder={rt("target.promptPlaceholder")} onChange={(e) => setPrompt(e.target.value)} />
        )}
      </label>
      <div className="flex gap-2">
        {editingPrompt ? (
          <Button disabled={generating} onClick={() => void savePrompt()}>
            {rt("target.save")}
          </Button>
        ) : (
          <Button variant="outline" disabled={generating} onClick={() => setEditingPrompt(true)}>
            {rt("target.editPrompt")}
          </Button>
        )}
      </div>
    </div>
  );
}
