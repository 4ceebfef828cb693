// The regenerate-voice prompt editor and the narrator's voice choice.
import { useEffect, useRef, useState } from "react";
import { assetNameKey } from "@/lib/assets/names";
import { readVoiceMapping } from "@/lib/assets/voiceMapping";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle, toast } from "@/lib/ui";
import { buildSeedAudioPrompt } from "./voiceCore";
import type { NarratorVoiceOption, VoiceCharacter, VoiceController } from "./voiceController";
import { tv } from "./texts";
import { VoicePlayer } from "./VoicePlayer";

/** Opening Manage Voices needs at least one character. */
export function canOpenManageVoices(characters: readonly VoiceCharacter[], warn: (text: string) => void = (t) => void toast.warning(t)): boolean {
  if (characters.length) return true;
  warn(tv("noCharacters"));
  return false;
}

/** The prompt the regenerate dialog starts from: the stored one, else the built one. */
export async function initialVoicePrompt(projectId: string, character: VoiceCharacter): Promise<string> {
  try {
    const mapping = await readVoiceMapping(projectId);
    const key = assetNameKey(character.name);
    const entry = Object.entries(mapping).find(([name]) => assetNameKey(name) === key)?.[1];
    const stored = typeof entry?.voice_prompt === "string" ? entry.voice_prompt.trim() : "";
    if (stored) return stored;
  } catch {
    // An unreadable mapping leaves the built prompt.
  }
  return buildSeedAudioPrompt(character.name, Boolean(character.isNarrator));
}

export interface RegenerateVoiceDialogProps {
  projectId: string;
  character: VoiceCharacter | null;
  controller: VoiceController;
  onClose: () => void;
}

export function RegenerateVoiceDialog({ projectId, character, controller, onClose }: RegenerateVoiceDialogProps) {
  const [prompt, setPrompt] = useState("");
  useEffect(() => {
    if (!character) return;
    let live = true;
    void initialVoicePrompt(projectId, character).then((text) => live && setPrompt(text));
    return () => {
      live = false;
    };
  }, [projectId, character]);
  if (!character) return null;
  const submit = () => {
    const text = prompt.trim();
    if (!text) {
      toast.warning(tv("promptEmpty"));
      return;
    }
    onClose();
    void controller.generateCharacterVoices([character], { overrides: { [character.name]: text } });
  };
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent data-testid="regenerate-voice-dialog">
        <DialogTitle>{tv("regenerateTitle", { name: character.name })}</DialogTitle>
        <DialogDescription>{tv("regenerateHint")}</DialogDescription>
        <label className="grid gap-1 text-sm">
          {tv("voicePrompt")}
          <textarea className="min-h-28 rounded border border-border bg-background p-2" value={prompt} onChange={(e) => setPrompt(e.target.value)} />
        </label>
        <div className="flex justify-end gap-2">
          <Button variant="outline" onClick={onClose}>
            {tv("close")}
          </Button>
          <Button disabled={!prompt.trim()} onClick={submit}>
            {tv("submitAndUse")}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}

/** The card's "regenerate voice" action: refused without a picture (the narrator needs none). */
export function canRegenerateVoice(character: VoiceCharacter, warn: (text: string) => void = (t) => void toast.warning(t)): boolean {
  if (character.isNarrator || character.imagePath || character.threeViewImagePath) return true;
  warn(tv("needPicture"));
  return false;
}

export interface NarratorVoiceDialogProps {
  narrator: VoiceCharacter | null;
  characters: VoiceCharacter[];
  projectPath: string;
  controller: VoiceController;
  onClose: () => void;
}

export function NarratorVoiceDialog({ narrator, characters, projectPath, controller, onClose }: NarratorVoiceDialogProps) {
  const [options, setOptions] = useState<NarratorVoiceOption[] | null>(null);
  const [chosen, setChosen] = useState("");
  // The options are prepared once per opening; a new list of the same characters changes nothing.
  const latest = useRef(characters);
  useEffect(() => {
    latest.current = characters;
  });
  useEffect(() => {
    if (!narrator) return;
    let live = true;
    setOptions(null);
    setChosen("");
    void controller.narratorVoiceOptions(narrator, latest.current).then((list) => live && setOptions(list));
    return () => {
      live = false;
    };
  }, [narrator, controller]);
  if (!narrator) return null;
  const option = options?.find((o) => o.path === chosen);
  const abs = (p: string) => `${projectPath.replace(/[\\/]+$/, "")}/${p}`;
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent data-testid="narrator-voice-dialog">
        <DialogTitle>{tv("narratorTitle")}</DialogTitle>
        <DialogDescription>{tv("narratorHint")}</DialogDescription>
        <div className="grid gap-2 text-sm">
          <span>{tv("chooseVoice")}</span>
          {options && options.length === 0 ? <span className="text-muted-foreground">{tv("noVoices")}</span> : null}
          {!options ? <span className="text-muted-foreground">{tv("chooseVoicePlaceholder")}</span> : null}
          {options?.map((o) => (
            <label key={o.path} className="flex items-center gap-2">
              <input type="radio" name="narrator-voice" checked={chosen === o.path} onChange={() => setChosen(o.path)} />
              <span className="w-32 truncate">{o.label}</span>
              <span className="flex-1">
                <VoicePlayer path={abs(o.path)} />
              </span>
            </label>
          ))}
        </div>
        <div className="flex justify-end gap-2">
          <Button variant="outline" onClick={onClose}>
            {tv("close")}
          </Button>
          <Button
            disabled={!option}
            onClick={() => {
              if (!option) return;
              onClose();
              void controller.useVoiceForNarrator(narrator, option);
            }}
          >
            {tv("confirm")}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
