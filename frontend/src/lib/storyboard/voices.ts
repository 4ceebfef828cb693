// Which voice file, if any, a character speaks with in its clips.
import type { MediaAsset } from "./assetFiles";
import { nameMatchKeys } from "./assetFiles";
import { isObject, nameKey, textOf, type JsonObject } from "./values";

export const VOICE_SOURCE_FILE = "音色文件";
export const VOICE_SOURCE_REFERENCE_VIDEO = "参考视频音色";
export const VOICE_SOURCE_MEMBER = "lumetra音色";

export type CharacterVoiceSource = typeof VOICE_SOURCE_FILE | typeof VOICE_SOURCE_REFERENCE_VIDEO | typeof VOICE_SOURCE_MEMBER;

/** The mapping entry of a character; a plain text entry names a member-service voice. */
export function voiceMappingEntry(mapping: unknown, characterName: string): JsonObject | undefined {
  if (!isObject(mapping)) return undefined;
  const key = nameKey(characterName);
  if (!key) return undefined;
  const found = Object.keys(mapping).find((name) => nameKey(name) === key);
  if (found === undefined) return undefined;
  const entry = mapping[found];
  if (isObject(entry)) return entry;
  return typeof entry === "string" ? { voice_name: entry } : undefined;
}

export function voiceSourceOf(entry: JsonObject | undefined): CharacterVoiceSource | undefined {
  if (!entry) return undefined;
  const source = textOf(entry.voice_source);
  if (source === VOICE_SOURCE_FILE || source === VOICE_SOURCE_REFERENCE_VIDEO || source === VOICE_SOURCE_MEMBER) return source;
  return textOf(entry.voice_name) ? VOICE_SOURCE_MEMBER : undefined;
}

const FROM_REFERENCE_VIDEO = "_from_ref_video";

/** The voice file of a character; none for a member-service voice. */
export function findCharacterVoiceFile(voiceAssets: readonly MediaAsset[], voiceMapping: unknown, characterName: string | undefined): MediaAsset | undefined {
  const name = String(characterName ?? "").trim();
  if (!name) return undefined;
  const source = voiceSourceOf(voiceMappingEntry(voiceMapping, name));
  if (source === VOICE_SOURCE_MEMBER) return undefined;
  const plain = nameMatchKeys(name);
  const fromVideo = plain.map((key) => key + FROM_REFERENCE_VIDEO);
  const keys = source === VOICE_SOURCE_REFERENCE_VIDEO ? [...fromVideo, ...plain] : [...plain, ...fromVideo];
  for (const key of keys) {
    const match = voiceAssets.find((asset) => asset.matchKeys.includes(key));
    if (match) return match;
  }
  return undefined;
}
