// Character voices: the voice library cache, the voice mapping file, voiced characters, groups,
// and the reply of the voice match.
import { chineseCompare, firstText, isObject, objects, text, trimmed, voiceShotsOf, type Json } from "../common";
import { pair } from "../texts";

export const STEP1 = "assets/script/step1_out.json";
export const LIBRARY = "assets/script/voice_library.json";
export const MAPPING = "assets/script/character_voice_mapping.json";
export const NARRATOR = "旁白";
export const NARRATOR_PREFIX = "旁白-女-星辰-保留情感";

export interface Voice {
  voice_name: string;
  voice_file: string;
  voice_group: string;
  gender: string;
  style: string;
  description: string;
  voice_id: string;
  preview_url: string;
  platform: string;
  voice_text: string;
}

const pickText = (r: Json, keys: string[]) => firstText(r, keys);

/** Voices from the member service's list or from the library cache. */
export function readVoices(value: unknown): Voice[] {
  if (Array.isArray(value)) {
    return objects(value)
      .map((r) => ({
        voice_name: pickText(r, ["voiceName", "voice_name"]),
        voice_file: pickText(r, ["voiceUrl", "voice_file"]),
        voice_group: pickText(r, ["voiceGroup", "voice_group"]),
        gender: pickText(r, ["gender"]) || "neutral",
        style: pickText(r, ["style"]) || "other",
        description: pickText(r, ["description"]),
        voice_id: pickText(r, ["voiceId", "voice_id"]),
        preview_url: pickText(r, ["previewUrl", "preview_url"]),
        platform: pickText(r, ["platform"]),
        voice_text: pickText(r, ["voiceText", "voice_text"]),
      }))
      .filter((v) => v.voice_name);
  }
  if (!isObject(value)) return [];
  const map = isObject(value.voices) ? value.voices : value;
  return Object.entries(map)
    .filter((e): e is [string, Json] => isObject(e[1]))
    .map(([key, r]) => ({
      voice_name: pickText(r, ["voice_name", "voiceName"]) || key.trim(),
      voice_file: pickText(r, ["voice_file", "voiceUrl"]),
      voice_group: pickText(r, ["voice_group", "voiceGroup"]),
      gender: pickText(r, ["gender"]),
      style: pickText(r, ["style"]),
      description: pickText(r, ["description", "desc"]),
      voice_id: pickText(r, ["voice_id", "voiceId"]),
      preview_url: pickText(r, ["preview_url", "previewUrl"]),
      platform: pickText(r, ["platform"]),
      voice_text: pickText(r, ["voice_text", "voiceText"]),
    }))
    .filter((v) => v.voice_name);
}

export const BUILT_IN_VOICES: Voice[] = [
  ["女声-温柔", "female", "温柔的女性声音", "解说类_推荐"],
  ["男声-浑厚", "male", "浑厚的男性声音", "解说类_推荐"],
  ["少女-甜美", "female", "甜美的少女声音", "剧情类_推荐"],
  ["青年-阳光", "male", "阳光的青年声音", "剧情类_推荐"],
  ["中年-稳重", "neutral", "稳重的中年声音", "剧情类_推荐"],
].map(([voice_name, gender, description, voice_group]) => ({ voice_name, gender, description, voice_group, voice_file: "", style: "", voice_id: "", preview_url: "", platform: "", voice_text: "" }));

export const libraryDoc = (voices: Voice[], now = new Date()) => ({
  voices: Object.fromEntries(voices.map((v) => [v.voice_name, v])),
  updated_at: now.toISOString(),
  total_count: voices.length,
  source: "TTS_API_Server",
});

export interface MappingEntry {
  voice_name: string;
  speed: number;
}
export type Mapping = Record<string, MappingEntry>;

export const defaultSpeed = (character: string) => (character === NARRATOR ? 1.4 : 1.1);
const round1 = (n: number) => Math.round(n * 10) / 10;

export function readMapping(doc: unknown): Mapping {
  if (!isObject(doc)) return {};
  const map = isObject(doc.character_voice_mapping) ? doc.character_voice_mapping : doc;
  const out: Mapping = {};
  for (const [name, value] of Object.entries(map)) {
    if (typeof value === "string") out[name] = { voice_name: value, speed: defaultSpeed(name) };
    else if (isObject(value)) {
      const voice = text(value.voice_name ?? value.voiceName);
      if (!voice) continue;
      out[name] = { voice_name: voice, speed: typeof value.speed === "number" && Number.isFinite(value.speed) ? round1(value.speed) : 1.1 };
    }
  }
  return out;
}

export function mappingDoc(mapping: Mapping): Json {
  const names = Object.keys(mapping).filter((n) => n !== NARRATOR).sort(chineseCompare);
  const ordered = [...(NARRATOR in mapping ? [NARRATOR] : []), ...names];
  return {
    character_voice_mapping: Object.fromEntries(
      ordered.map((n) => {
        const speed = Number(mapping[n].speed);
        return [n, { voice_name: mapping[n].voice_name, speed: Number.isFinite(speed) ? round1(speed) : defaultSpeed(n) }];
      }),
    ),
    config_info: {
      version: "1.0",
      description: "角色音色映射配置文件，定义角色与音色的对应关系",
      created_date: "2024-01-28",
      usage: "用于配置角色与音色的映射关系，便于用户修改角色配置",
    },
  };
}

export interface VoicedCharacter {
  name: string;
  description: string;
  background: string;
  record: Json;
}

function characterRecords(doc: unknown): Json[] {
  return isObject(doc) ? objects(doc.characters) : [];
}

export function voicedCharacters(step1: unknown, mode: string): VoicedCharacter[] {
  const out: VoicedCharacter[] = [];
  if ((trimmed(mode) || "解说模式") === "解说模式") {
    out.push({ name: NARRATOR, description: "负责叙述和场景描述的旁白角色", background: "系统默认角色，用于旁白和叙述", record: { source: "system_default" } });
  }
  for (const record of characterRecords(step1)) {
    const name = firstText(record, ["name", "role_name", "角色名"]);
    const flag = trimmed(record["是否需要配音"]);
    if (!name || name === NARRATOR || (flag && flag !== "是")) continue;
    out.push({ name, description: trimmed(record.description) || "无描述", background: trimmed(record.background), record });
  }
  return out;
}

const squash = (s: string) => s.replace(/\s+/g, "").toLowerCase();

/** The step-1 document with each character's voice flag set from the storyboards; null when unchanged. */
export function updatedVoiceFlags(step1: unknown, storyboards: unknown[]): Json | null {
  const records = characterRecords(step1);
  if (!records.length || !storyboards.length) return null;
  const speakers = new Set<string>();
  for (const doc of storyboards) {
    for (const shot of voiceShotsOf(doc)) {
      const narrator = trimmed(shot.narrator_instructions);
      if (narrator && narrator !== NARRATOR && trimmed(shot.voice_content)) speakers.add(squash(narrator));
      for (const d of objects(shot.dialogues)) if (trimmed(d.speaker)) speakers.add(squash(trimmed(d.speaker)));
    }
  }
  let changed = false;
  for (const record of records) {
    const name = firstText(record, ["name", "role_name", "角色名"]);
    if (!name) continue;
    const value = speakers.has(squash(name)) ? "是" : "否";
    if (record["是否需要配音"] !== value) {
      record["是否需要配音"] = value;
      changed = true;
    }
  }
  return changed ? (step1 as Json) : null;
}

export function projectGroup(mode: string): string {
  const m = trimmed(mode) || "解说模式";
  return m === "解说模式" ? "解说类_推荐" : m === "剧情模式" ? "剧情类_推荐" : "";
}

export function preferredGroup(voices: Voice[], mode: string): string {
  const group = projectGroup(mode);
  const groups = [...new Set(voices.map((v) => v.voice_group).filter(Boolean))].sort(chineseCompare);
  if (group && groups.includes(group)) return group;
  const m = trimmed(mode) || "解说模式";
  const words = m === "解说模式" ? ["解说", "旁白"] : m === "剧情模式" ? ["剧情", "角色"] : [];
  return groups.find((g) => words.some((w) => g.includes(w))) ?? "";
}

export function matchPrompt(characters: VoicedCharacter[], voices: Voice[], mode: string): string {
  const list = characters.map((c) => ({ name: c.name, description: c.description || "无描述" }));
  const library = voices.map((v) => ({ voice_name: v.voice_name, gender: v.gender || "未知", style: v.style || "未知", description: v.description || "无描述", voice_group: v.voice_group || "" }));
  return ["", "角色列表：", JSON.stringify(list, null, 2), "", "音色库：", JSON.stringify(library, null, 2), "", "项目模式：", trimmed(mode) || "未指定", ""].join("\n");
}

/** The matches of a voice-match reply: character -> voice name. */
export function readMatches(resultData: unknown): Record<string, string> {
  const reply = typeof resultData === "string" ? resultData : isObject(resultData) ? trimmed(resultData.content) || text(resultData.result) : "";
  if (!reply.trim()) throw new Error(pair("模型未返回内容", "The model returned no content"));
  const body = reply
    .trim()
    .replace(/^```(?:json)?/i, "")
    .replace(/```$/, "")
    .trim();
  const doc = JSON.parse(body) as unknown;
  if (!isObject(doc)) return {};
  const out: Record<string, string> = {};
  for (const [name, voice] of Object.entries(doc)) if (name.trim() && typeof voice === "string" && voice.trim()) out[name] = voice.trim();
  return out;
}

/** The new mapping from the matches; the narrator keeps to the narrator voices. */
export function mappingFromMatches(characters: VoicedCharacter[], matches: Record<string, string>, library: Voice[]): Mapping {
  const names = new Set(library.map((v) => v.voice_name));
  const sorted = [...library].sort((a, b) => chineseCompare(a.voice_name, b.voice_name));
  const out: Mapping = {};
  for (const c of characters) {
    let voice = matches[c.name];
    if (!voice) continue;
    if (c.name === NARRATOR && !voice.startsWith(NARRATOR_PREFIX)) voice = (sorted.find((v) => v.voice_name.startsWith(NARRATOR_PREFIX)) ?? sorted[0])?.voice_name ?? voice;
    if (names.has(voice)) out[c.name] = { voice_name: voice, speed: defaultSpeed(c.name) };
  }
  return out;
}
