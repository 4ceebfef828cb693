// The project's record of where each character's final voice comes from
// (assets/characters/voices/character_voice_mapping.json). Every read-change-write of a project's
// file runs on one chain, so voice jobs finishing together never drop each other's entries.
import { ProjectsApi } from "@/lib/api";

export const VOICE_MAPPING_PATH = "assets/characters/voices/character_voice_mapping.json";
export const VOICE_SOURCE_FILE = "音色文件";
export const VOICE_SOURCE_REFERENCE_VIDEO = "参考视频音色";

export type VoiceSource = typeof VOICE_SOURCE_FILE | typeof VOICE_SOURCE_REFERENCE_VIDEO;

export interface VoiceMappingEntry {
  voice_source?: string;
  voice_prompt?: string;
  [key: string]: unknown;
}

export type VoiceMapping = Record<string, VoiceMappingEntry>;

export interface VoiceMappingStore {
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
}

const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === "object" && !Array.isArray(value);

/** The mapping of a project; a missing or unreadable file is empty, a file that is not JSON fails. */
export async function readVoiceMapping(projectId: string, store: VoiceMappingStore = ProjectsApi): Promise<VoiceMapping> {
  let text = "";
  try {
    text = String((await store.readProjectTextFile(projectId, VOICE_MAPPING_PATH)) ?? "");
  } catch {
    text = "";
  }
  if (!text.trim()) return {};
  const parsed: unknown = JSON.parse(text);
  const mapping = isObject(parsed) ? parsed.character_voice_mapping : undefined;
  return isObject(mapping) ? ({ ...mapping } as VoiceMapping) : {};
}

const today = () => new Date().toISOString().slice(0, 10);

export function voiceMappingFileText(mapping: VoiceMapping): string {
  const file = {
    character_voice_mapping: mapping,
    config_info: {
      version: "1.2",
      description: "角色音色配置文件，记录最终音色来源",
      created_date: today(),
      usage: "用于配置精品流程--流水线模式角色的最终音色来源（音色文件 / 参考视频音色），不再记录倍速设置",
    },
  };
  return `${JSON.stringify(file, null, 2)}\n`;
}

export interface UpdateVoiceMappingOptions {
  /** Present: the trimmed text becomes `voice_prompt`, an empty text or null removes it. Absent: untouched. */
  voicePrompt?: string | null;
  store?: VoiceMappingStore;
}

const chains = new Map<string, Promise<unknown>>();

/** Runs `change` after every earlier change of the project's mapping has settled. */
export function onVoiceMappingChain<T>(projectId: string, change: () => Promise<T>): Promise<T> {
  const previous = chains.get(projectId) ?? Promise.resolve();
  const next = previous.then(change, change);
  const settled = next.then(
    () => undefined,
    () => undefined,
  );
  chains.set(projectId, settled);
  void settled.then(() => {
    if (chains.get(projectId) === settled) chains.delete(projectId);
  });
  return next;
}

/** Reads, changes and writes the mapping: no source removes the character's entry. */
export function updateVoiceMapping(projectId: string, name: string, source: VoiceSource | string | null | undefined, options: UpdateVoiceMappingOptions = {}): Promise<void> {
  const key = String(name ?? "").trim() ? String(name) : "";
  if (!key) return Promise.resolve();
  const store = options.store ?? ProjectsApi;
  return onVoiceMappingChain(projectId, async () => {
    const mapping = await readVoiceMapping(projectId, store);
    if (!source) {
      delete mapping[key];
    } else {
      const old = mapping[key];
      const entry: VoiceMappingEntry = isObject(old) ? { ...old } : {};
      delete entry.voice_name;
      entry.voice_source = source;
      if ("voicePrompt" in options) {
        const prompt = String(options.voicePrompt ?? "").trim();
        if (prompt) entry.voice_prompt = prompt;
        else delete entry.voice_prompt;
      }
      mapping[key] = entry;
    }
    await store.writeProjectTextFile(projectId, VOICE_MAPPING_PATH, voiceMappingFileText(mapping));
  });
}

/** Writes a whole new mapping on the same chain (merges and deletions of characters). */
export function rewriteVoiceMapping(projectId: string, change: (mapping: VoiceMapping) => VoiceMapping | void, store: VoiceMappingStore = ProjectsApi): Promise<void> {
  return onVoiceMappingChain(projectId, async () => {
    const mapping = await readVoiceMapping(projectId, store);
    const next = change(mapping) ?? mapping;
    await store.writeProjectTextFile(projectId, VOICE_MAPPING_PATH, voiceMappingFileText(next));
  });
}
