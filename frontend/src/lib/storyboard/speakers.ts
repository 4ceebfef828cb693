// Who speaks in a shot: the names in its narrator text, when its voice type says it speaks.
import { textOf } from "./values";

const NOT_SPEAKERS = new Set(["无", "旁白", "narrator"]);

/** The speaker names of a narrator text, without "无", "旁白", "narrator" and repeats. */
export function shotSpeakers(narratorText: unknown): string[] {
  const seen = new Set<string>();
  const speakers: string[] = [];
  for (const part of String(narratorText ?? "").split(/[、,，;；/\n\r]/)) {
    const name = part.trim();
    const key = name.toLowerCase();
    if (!name || NOT_SPEAKERS.has(key) || seen.has(key)) continue;
    seen.add(key);
    speakers.push(name);
  }
  return speakers;
}

/** A shot speaks unless its voice type is "none" or "无". */
export function voiceTypeSpeaks(voiceType: unknown): boolean {
  const type = textOf(voiceType).toLowerCase();
  return type !== "none" && type !== "无";
}
