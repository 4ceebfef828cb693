// The rows of the Manage Voices dialog: how many storyboard shots each character speaks in, and
// whether the storyboard covers every script part.
import { ProjectsApi } from "@/lib/api";
import { assetNameKey } from "@/lib/assets/names";
import { naturalSort } from "@/lib/paths";
import type { VoiceCharacter } from "./voiceController";
import { tv } from "./texts";

type Files = Pick<typeof ProjectsApi, "listProjectFiles" | "readProjectTextFile">;

const SCRIPT_DIR = "assets/script";
const PARTS_DIR = "assets/pre_clipped";
const STORYBOARD_PART = /^voice_scenes_out_part(\d+)\.json$/i;
const SCRIPT_PART = /_part(\d+)\.txt$/i;

export interface VoiceRow {
  name: string;
  sceneCount: number;
  sceneCountText: string;
  voicePath: string;
  character: VoiceCharacter;
}

export interface StoryboardCoverage {
  text: string;
  tooltip: string;
}

export interface DialogueCounts {
  hasStoryboard: boolean;
  counts: Map<string, number>;
  scriptParts: number[];
  storyboardParts: number[];
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

function shotsOf(file: unknown): Record<string, unknown>[] {
  if (!isObject(file)) return [];
  const chapters = Array.isArray(file.chapters) ? file.chapters : [];
  const scenes = [...chapters.flatMap((c) => (isObject(c) && Array.isArray(c.scenes) ? c.scenes : [])), ...(Array.isArray(file.scenes) ? file.scenes : [])];
  return scenes.filter(isObject);
}

export async function readDialogueCounts(projectId: string, files: Files = ProjectsApi): Promise<DialogueCounts> {
  const [scriptNames, partTexts] = await Promise.all([
    files.listProjectFiles(projectId, SCRIPT_DIR, "json").catch(() => [] as string[]),
    files.listProjectFiles(projectId, PARTS_DIR, "txt").catch(() => [] as string[]),
  ]);
  const parts = naturalSort(scriptNames.filter((n) => STORYBOARD_PART.test(n)));
  const storyboardFiles = parts.length ? parts : scriptNames.includes("voice_scenes_out.json") ? ["voice_scenes_out.json"] : [];
  const counts = new Map<string, number>();
  for (const name of [...storyboardFiles].sort()) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(String(await files.readProjectTextFile(projectId, `${SCRIPT_DIR}/${name}`)));
    } catch {
      continue;
    }
    for (const shot of shotsOf(parsed)) {
      const speaker = assetNameKey(String(shot.narrator_instructions ?? "").trim() || shot.narrator_instruction);
      if (speaker) counts.set(speaker, (counts.get(speaker) ?? 0) + 1);
    }
  }
  const numbers = (names: string[], pattern: RegExp) => [...new Set(names.map((n) => pattern.exec(n)).filter(Boolean).map((m) => Number(m![1])))].filter((n) => n > 0).sort((a, b) => a - b);
  return { hasStoryboard: storyboardFiles.length > 0, counts, scriptParts: numbers(partTexts, SCRIPT_PART), storyboardParts: numbers(scriptNames, STORYBOARD_PART) };
}

const collator = new Intl.Collator("zh-Hans-CN", { numeric: true });

export function buildVoiceRows(characters: VoiceCharacter[], dialogue: DialogueCounts): VoiceRow[] {
  return characters
    .map((character) => {
      const sceneCount = dialogue.counts.get(assetNameKey(character.name)) ?? 0;
      return { name: character.name, sceneCount, sceneCountText: dialogue.hasStoryboard ? String(sceneCount) : tv("pending"), voicePath: String(character.voicePath ?? ""), character };
    })
    .sort((a, b) => b.sceneCount - a.sceneCount || collator.compare(a.name, b.name));
}

const two = (n: number) => String(n).padStart(2, "0");

export function storyboardCoverage(dialogue: DialogueCounts | null): StoryboardCoverage {
  if (!dialogue) return { text: tv("storyNoProject"), tooltip: "" };
  const n = dialogue.scriptParts.length;
  if (!n) return { text: tv("storyNoParts"), tooltip: "" };
  const have = new Set(dialogue.storyboardParts);
  const m = dialogue.scriptParts.filter((p) => have.has(p)).length;
  const missing = dialogue.scriptParts.filter((p) => !have.has(p)).map(two);
  if (!missing.length) return { text: tv("storyComplete", { m, n }), tooltip: tv("storyCompleteTip", { n, m }) };
  const shown = missing.slice(0, 6).join(tv("nameJoin")) + (missing.length > 6 ? tv("storyMissingMore", { count: missing.length }) : "");
  return { text: tv("storyMissing", { parts: shown }), tooltip: tv("storyMissingTip", { n, m, parts: missing.join(" ") }) };
}
