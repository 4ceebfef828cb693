// Records in each character's record in which parts the character speaks.
import {
  SCRIPT_FOLDER,
  chineseCollator,
  episodeLabel,
  isObject,
  storyboardPartOf,
  textOf,
  toJsonFileText,
  updateProjectTextFile,
  voiceNeedText,
  type GroupFileStore,
  type JsonObject,
} from "@/lib/storyboard";

const CHARACTERS_PATH = `${SCRIPT_FOLDER}/step1_out.json`;

export const speakerKey = (value: unknown) =>
  String(value ?? "")
    .replace(/[\u200b-\u200d\u2060\ufeff]/g, "")
    .replace(/\s+/g, " ")
    .trim()
    .toLowerCase();

function scenesOf(payload: unknown): JsonObject[] {
  if (!isObject(payload)) return [];
  const chapters = Array.isArray(payload.chapters) ? payload.chapters.filter(isObject) : [];
  const lists = [...chapters.map((chapter) => chapter.scenes), payload.scenes];
  return lists.flatMap((list) => (Array.isArray(list) ? list.filter(isObject) : []));
}

/** Sets `是否需要配音` of every named character; answers true when step1_out.json was written. */
export async function syncVoiceRequired(store: GroupFileStore, projectId: string): Promise<boolean> {
  const names = (await store.listProjectFiles(projectId, SCRIPT_FOLDER, "json").catch(() => [] as string[]))
    .filter((name) => /^voice_scenes_out_part\d+\.json$/i.test(name))
    .sort(chineseCollator.compare);
  const spokenIn = new Map<string, string[]>();
  for (const name of names) {
    let payload: unknown;
    try {
      payload = JSON.parse(await store.readProjectTextFile(projectId, `${SCRIPT_FOLDER}/${name}`));
    } catch {
      continue;
    }
    const label = episodeLabel(storyboardPartOf(name));
    for (const scene of scenesOf(payload)) {
      const key = speakerKey(textOf(scene.narrator_instructions) || textOf(scene.narrator_instruction));
      if (!key) continue;
      const labels = spokenIn.get(key) ?? [];
      if (!labels.includes(label)) labels.push(label);
      spokenIn.set(key, labels);
    }
  }
  const hasStoryboard = names.length > 0;
  return updateProjectTextFile(store, projectId, CHARACTERS_PATH, (text) => {
    let payload: unknown;
    try {
      payload = text.trim() ? JSON.parse(text) : null;
    } catch {
      return { text: null, result: false };
    }
    if (!isObject(payload)) return { text: null, result: false };
    const list = Array.isArray(payload.characters) ? payload.characters : Array.isArray(payload["角色"]) ? payload["角色"] : [];
    if (!list.length) return { text: null, result: false };
    let changed = false;
    for (const record of list) {
      if (!isObject(record)) continue;
      const name = textOf(record.name) || textOf(record["名称"]) || textOf(record["名字"]);
      if (!name) continue;
      const value = voiceNeedText(hasStoryboard, spokenIn.get(speakerKey(name)) ?? []);
      if (record["是否需要配音"] !== value) {
        record["是否需要配音"] = value;
        changed = true;
      }
    }
    if (!changed) return { text: null, result: false };
    const next: JsonObject = { ...payload, characters: list };
    if (!Array.isArray(payload.characters)) delete next["角色"];
    return { text: toJsonFileText(next), result: true };
  });
}
