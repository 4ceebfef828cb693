// Characters and costume changes: the list file, costume design files, part flags and pictures.
import { baseName, byPart, firstText, isObject, objects, pad2, partOf, plainCompare, safeName, text, trimmed, type Json } from "../common";
import { pair } from "../texts";

export const STEP1 = "assets/script/step1_out.json";
export const WARDROBE_DIR = "assets/wardrobe";

export interface Character {
  name: string;
  gender: string;
  description: string;
  background: string;
  clothing: string;
}

function entriesOf(doc: unknown): [string | null, Json][] {
  const list = isObject(doc) && Array.isArray(doc.characters) ? doc.characters : doc;
  if (Array.isArray(list)) return objects(list).map((e) => [null, e]);
  if (isObject(list)) return Object.entries(list).filter((e): e is [string, Json] => isObject(e[1]));
  return [];
}

export function charactersOf(doc: unknown): Character[] {
  return entriesOf(doc)
    .map(([key, e]) => ({
      name: firstText(e, ["name", "role_name", "角色名"]) || (key ?? "").trim(),
      gender: firstText(e, ["gender", "sex", "性别"]),
      description: firstText(e, ["description", "desc", "appearance", "角色描述"]),
      background: firstText(e, ["background"]),
      clothing: firstText(e, ["clothing", "costume", "full_body_front", "服装", "服装描述"]),
    }))
    .filter((c) => c.name);
}

export interface CostumeEntry {
  part: number;
  index: number;
  name: string;
  fromSc: string;
  toSc: string;
  reason: string;
  clothing: string;
  front: string;
  back: string;
  side: string;
}

export function costumeEntriesOf(doc: unknown, part: number): CostumeEntry[] {
  const list = isObject(doc) ? doc.character_wardrobe : doc;
  return objects(list)
    .map((e, index) => {
      const from = firstText(e, ["from_sc", "fromScene", "from_scene"]);
      const to = firstText(e, ["to_sc", "toScene", "to_scene"]);
      return {
        part,
        index,
        name: firstText(e, ["name", "role_name", "角色名"]),
        fromSc: from || to,
        toSc: to || from,
        reason: firstText(e, ["redesign_reason", "redesignReason", "design_reason", "reason", "换装原因"]),
        clothing: firstText(e, ["clothing", "服装"]),
        front: firstText(e, ["full_body_front"]),
        back: firstText(e, ["full_body_back"]),
        side: firstText(e, ["full_body_side"]),
      };
    })
    .filter((e) => e.name);
}

export const costumeFolder = (part: number) => `${WARDROBE_DIR}/EP${pad2(part)}`;

export function costumePicturePath(entry: Pick<CostumeEntry, "part" | "name" | "fromSc" | "toSc">): string {
  const from = entry.fromSc ? safeName(entry.fromSc) : "SC";
  const to = entry.toSc ? safeName(entry.toSc) : from;
  return `${costumeFolder(entry.part)}/${safeName(entry.name)}_${from}_${to}.jpg`;
}

/** A yes/no flag: true, false or null when unknown. */
export function yesNo(value: unknown): boolean | null {
  if (typeof value === "boolean") return value;
  if (value === 1) return true;
  if (value === 0) return false;
  const t = text(value).trim().toLowerCase();
  if (["true", "1", "yes", "y", "是"].includes(t)) return true;
  if (["false", "fasle", "0", "no", "n", "否"].includes(t)) return false;
  return null;
}

/** A part is suggested for a costume change when its storyboard's default-clothing flag says no. */
export function suggestedPart(doc: unknown): boolean {
  if (!isObject(doc)) return false;
  const flag = doc.use_default_clothing ?? doc.useDefaultClothing ?? doc.default_clothing;
  return yesNo(flag) === false;
}

export interface PartRow {
  part: number;
  suggested: boolean;
  designed: boolean;
  fileName: string;
  entries: number;
  missing: number;
}

export interface CostumeView extends CostumeEntry {
  picture: string | null;
  expected: string;
}

export interface CharacterRow {
  profile: Character;
  picture: string | null;
  costumes: CostumeView[];
}

export function buildRows(input: {
  characters: Character[];
  characterFiles: string[];
  storyboardParts: { part: number; suggested: boolean }[];
  designs: { part: number; fileName: string; entries: CostumeEntry[] }[];
  pictureFiles: Record<number, string[]>;
}): { parts: PartRow[]; characters: CharacterRow[] } {
  const has = (entry: CostumeEntry) => {
    const expected = costumePicturePath(entry);
    return (input.pictureFiles[entry.part] ?? []).map(baseName).includes(baseName(expected));
  };
  const allEntries = input.designs.flatMap((d) => d.entries);
  const partsSet = new Set([...input.storyboardParts.map((p) => p.part), ...input.designs.map((d) => d.part)].filter((p) => p > 0));
  const parts = [...partsSet]
    .sort((a, b) => a - b)
    .map((part) => {
      const design = input.designs.find((d) => d.part === part);
      const entries = design?.entries ?? [];
      return {
        part,
        suggested: input.storyboardParts.some((p) => p.part === part && p.suggested),
        designed: Boolean(design),
        fileName: design?.fileName ?? "",
        entries: entries.length,
        missing: entries.filter((e) => !has(e)).length,
      };
    });
  const profiles = [...input.characters];
  for (const entry of allEntries) {
    if (!profiles.some((c) => c.name === entry.name)) profiles.push({ name: entry.name, gender: "", description: "", background: "", clothing: entry.clothing });
  }
  const characterNames = input.characterFiles.map(baseName);
  const characters = profiles
    .sort((a, b) => plainCompare(a.name, b.name))
    .map((profile) => {
      const pic = `${safeName(profile.name)}.png`;
      return {
        profile,
        picture: characterNames.includes(pic) ? `assets/characters/${pic}` : null,
        costumes: allEntries
          .filter((e) => e.name === profile.name)
          .sort((a, b) => a.part - b.part || a.index - b.index)
          .map((e) => ({ ...e, expected: costumePicturePath(e), picture: has(e) ? costumePicturePath(e) : null })),
      };
    });
  return { parts, characters };
}

/** Reply parsing of the character and costume chat tasks. */
export function parseChatReply(reply: string): unknown {
  const value = reply.trim();
  if (!value) throw new Error(pair("远端任务没有返回内容", "The remote task returned no content"));
  try {
    return JSON.parse(value);
  } catch {
    /* next form */
  }
  const fence = /```(?:json)?\s*([\s\S]*?)```/i.exec(value);
  if (fence) {
    try {
      return JSON.parse(fence[1].trim());
    } catch {
      /* next form */
    }
  }
  const start = value.indexOf("{");
  const end = value.lastIndexOf("}");
  if (start >= 0 && end > start) {
    try {
      return JSON.parse(value.slice(start, end + 1));
    } catch {
      /* fails below */
    }
  }
  throw new Error(pair("远端任务返回内容不是有效 JSON", "The remote task reply is not valid JSON"));
}

export interface NewCharacter {
  name: string;
  background: string;
  description: string;
  clothing: string;
}

export const newCharacterRecord = (form: NewCharacter): Json => ({
  name: form.name.trim(),
  is_human_shape: "true",
  description: form.description.trim(),
  background: form.background.trim(),
  clothing: form.clothing.trim(),
  是否需要配音: "待分镜",
});

/** The list file with the character added; fails on an empty or taken name. */
export function addCharacter(raw: string, form: NewCharacter): Json {
  const doc: unknown = raw.trim() ? JSON.parse(raw) : { characters: [] };
  const existing = isObject(doc) ? objects(doc.characters) : Array.isArray(doc) ? objects(doc) : [];
  const record = newCharacterRecord(form);
  if (!record.name) throw new Error(pair("角色名称不能为空", "The character name cannot be empty"));
  if (existing.some((e) => firstText(e, ["name", "role_name", "角色名"]) === record.name)) throw new Error(pair(`角色名称“${String(record.name)}”已存在`, `The character name "${String(record.name)}" already exists`));
  const base: Json = isObject(doc) ? doc : {};
  return { ...base, characters: [...existing, record] };
}

export function costumePrompt(name: string, description: string, e: CostumeEntry): string {
  return [
    `请为角色“${name}”生成换装后的全身服装图。`,
    description && `角色基础外貌：${description}`,
    e.reason && `换装原因：${e.reason}`,
    e.clothing && `服装概述：${e.clothing}`,
    e.front && `服装正面：${e.front}`,
    e.back && `服装背面：${e.back}`,
    e.side && `服装侧面：${e.side}`,
    "要求：单人全身、服装结构清晰、适合后续参考生图，避免文字、水印、多人同框。",
  ]
    .filter(Boolean)
    .join("\n");
}

export const WARDROBE_EXAMPLE =
  '{"character_wardrobe":[{"name":"角色名","from_sc":"EP01_SC01","to_sc":"EP01_SC02","redesign_reason":"换装原因","clothing":"服装概述","full_body_front":"正面描述","full_body_back":"背面描述","full_body_side":"侧面描述"}]}';

export function wardrobePrompt(storyboardPath: string, part: number, storyboard: string): string {
  return [`请根据 ${storyboardPath} 为 EP${pad2(part)} 中需要换装的角色设计服装。`, `输出严格 JSON，格式为 ${WARDROBE_EXAMPLE}。`, "只输出 JSON，不要输出解释文字。", storyboard].join("\n\n");
}

export const wardrobeFileName = (part: number) => `wardrobe_part${pad2(part)}.json`;

export function wardrobeFiles(names: string[]): { name: string; part: number }[] {
  return byPart(names.map((n) => ({ name: baseName(n), part: partOf(n, "wardrobe_part") })))
    .filter((f) => f.part !== null)
    .map((f) => ({ name: f.name, part: f.part ?? 0 }));
}

export interface ImageModel {
  key: string;
  name: string;
  service: string;
  taskCode: string;
}

/** Model items of the character picture group. */
export function characterModels(items: unknown[]): ImageModel[] {
  return objects(items)
    .map((item) => {
      const value = isObject(item.value) ? item.value : {};
      const name = trimmed(item.title) || trimmed(value.title) || trimmed(item.code);
      const service = trimmed(value.service);
      const taskCode = trimmed(value.taskCode) || trimmed(value.task_code);
      return { key: `${service}:${taskCode}`, name, service, taskCode };
    })
    .filter((m) => m.name && m.service && m.taskCode);
}
