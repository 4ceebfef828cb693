// Texts the storyboard module sends to the chat and image tasks. They are Chinese whatever the
// interface language and go out as they stand: a changed character changes what the model returns.
import { SCENE_FOUR_VIEW_INSTRUCTION } from "@/lib/assets/prompts";
import { storyboardImportTaskCode as importCodeOfLanguage } from "@/lib/tasks/taskCodes";
import { readStoryboardAiJson } from "./aiJson";
import type { StoryboardRecord } from "./storyboard";
import { shotSceneNames, storyboardScenes } from "./storyboard";
import { episodeLabel } from "./shotIds";
import { shotSpeakers, voiceTypeSpeaks } from "./speakers";
import { isWardrobeAssetName } from "./wardrobe";
import { shotAssetNames } from "./references";
import { firstText, isObject, nameKey, nameList, padNumber, parseJsonText, textOf, type JsonObject } from "./values";

export interface RoleProfile {
  name: string;
  background: string;
}

/** A scene as a new storyboard's prompt lists it. */
export interface NewStoryboardSceneProfile {
  name: string;
  "anchor.origin": string;
}

export interface StoryboardSceneProfile {
  name: string;
  group: string;
  type: string;
  anchor: unknown;
  description: string;
}

export interface SourceShotText {
  relativePath: string;
  content: string;
}

const json = (value: unknown) => JSON.stringify(value ?? null);
const FENCE = "```";
const partLine = (part: number) => `part${padNumber(part)}（对应 ${episodeLabel(part)}）`;

export const DEFAULT_STORYBOARD_PROJECT_LABEL = "参考生视频项目";
export const REFERENCE_IMAGE_NEW_PROJECT_LABEL = "参考生图-new项目";

export interface StoryboardPartPromptInput {
  partFileName: string;
  partText: string;
  roleProfiles: readonly RoleProfile[];
  sceneProfiles: readonly NewStoryboardSceneProfile[];
  propNames: readonly string[];
  projectLabel?: string;
}

export function buildStoryboardPartPrompt(input: StoryboardPartPromptInput): string {
  return [
    `请基于以下${input.projectLabel ?? DEFAULT_STORYBOARD_PROJECT_LABEL}资料，重新输出当前分片的分镜脚本 JSON。`,
    "",
    "【当前分片文件】",
    input.partFileName,
    "",
    "【当前分片原始剧本文本】",
    `${FENCE}text`,
    input.partText,
    FENCE,
    "",
    "【角色列表（含角色状态背景）】",
    json(input.roleProfiles),
    "",
    "【场景列表】",
    json(input.sceneProfiles),
    "",
    "【道具列表】",
    json(input.propNames),
    "",
    "要求：",
    "1. 保持原有 chapters/scenes 结构可直接保存为 voice_scenes_out_partXX.json。",
    "2. 角色列表中的 background 代表角色在时代、时空、超能力、身份、状态上的差异；如果出现同名或近似角色，必须结合 background 判断并为当前分镜选择正确状态的角色。",
    "3. scene_number 按当前分片编号输出，例如 part03 对应 EP03。",
  ].join("\n");
}

export interface StoryboardRepairPromptInput {
  sourceScriptText?: string | null;
  storyboardText: string;
  sceneProfiles: readonly StoryboardSceneProfile[];
}

export function buildStoryboardRepairPrompt(input: StoryboardRepairPromptInput): string {
  const source = input.sourceScriptText ?? "";
  return [
    ...(source.trim() ? ["【这是剧本原文】", source] : []),
    "【这是分镜脚本】",
    input.storyboardText,
    "【场景列表】",
    json(input.sceneProfiles),
    "要求：请你检查分镜脚本中的问题，并修复",
  ].join("\n\n");
}

/** The list of a sets payload: the payload itself, or its list under "sets" or "场景". */
function setsListOf(payload: unknown): unknown[] {
  if (Array.isArray(payload)) return payload;
  if (!isObject(payload)) return [];
  if (Array.isArray(payload.sets)) return payload.sets;
  return Array.isArray(payload["场景"]) ? payload["场景"] : [];
}

/** The profiles of the scenes a storyboard uses, in order of first use. */
export function storyboardSceneProfiles(storyboardText: string, setsPayload: unknown): StoryboardSceneProfile[] {
  let storyboard: unknown;
  try {
    storyboard = parseJsonText(storyboardText);
  } catch {
    return [];
  }
  const used: string[] = [];
  for (const shot of storyboardScenes(storyboard)) {
    for (const name of shotSceneNames(shot)) {
      const key = name.toLowerCase();
      if (!used.includes(key)) used.push(key);
    }
  }
  if (used.length === 0) return [];
  const profiles = new Map<string, StoryboardSceneProfile>();
  for (const item of setsListOf(setsPayload)) {
    if (!isObject(item)) continue;
    const name = firstText(item, ["name", "名称", "名字"]);
    const key = name.toLowerCase();
    if (!name || profiles.has(key)) continue;
    profiles.set(key, {
      name,
      group: textOf(item.group),
      type: textOf(item.type),
      anchor: item.anchor ?? "",
      description: firstText(item, ["description", "detail_description", "detailDescription", "detail_describe"]),
    });
  }
  return used.map((key) => profiles.get(key)).filter((profile): profile is StoryboardSceneProfile => Boolean(profile));
}

export interface StoryboardImportPromptInput {
  partNum: number;
  importFileName: string;
  importText: string;
  roleProfiles: readonly RoleProfile[];
  sceneNames: readonly string[];
  propNames: readonly string[];
}

export function buildStoryboardImportPrompt(input: StoryboardImportPromptInput): string {
  return [
    "请基于以下【自定义分镜】内容，整理并输出当前分片的分镜脚本 JSON。",
    "",
    "【当前分片】",
    partLine(input.partNum),
    "",
    "【自定义分镜文件】",
    input.importFileName,
    "",
    "【自定义分镜内容】",
    `${FENCE}text`,
    input.importText.trim(),
    FENCE,
    "",
    "【角色列表（含角色状态背景）】",
    json(input.roleProfiles),
    "",
    "【场景列表】",
    json(input.sceneNames),
    "",
    "【道具列表】",
    json(input.propNames),
    "",
    "请以【自定义分镜内容】为最高优先级，将其中内容整理为系统可直接保存的分镜 JSON。",
    "要求：",
    "1. 只输出当前分片对应的 JSON，不要输出解释。",
    "2. scene_number 必须按当前分片编号输出，例如 part03 对应 EP03。",
    "3. 角色、场景、道具命名尽量与提供列表保持一致；如果列表中没有，请补充新的角色、场景和道具，但同一集内保持一致。",
    "4. 如果自定义分镜内容里已经明确写了分镜、角色、场景、道具、台词、画面和运镜等信息，请忠实保留，不要擅自改写核心内容。",
  ].join("\n");
}

/** Above this measure an import asks for confirmation first. */
export const IMPORT_CONFIRM_MEASURE = 15_000;

/** CJK characters, or half the characters of a text that is mostly not Chinese. */
export function importTextMeasure(text: unknown): number {
  const compact = String(text ?? "").replace(/\s+/g, "");
  if (!compact) return 0;
  const cjk = compact.match(/[\u4e00-\u9fff]/g)?.length ?? 0;
  if (cjk < compact.length / 10) return Math.max(1, Math.floor(compact.length / 2));
  return cjk;
}

const fencedJson = (content: string) => [`${FENCE}json`, content, FENCE].join("\n");

export interface SrtCorrectionPromptInput {
  partNum: number;
  srtFileName: string;
  srtText: string;
  sourceShotEntries: readonly SourceShotText[];
  targetFileName: string;
  targetStoryboardText: string;
}

export function buildSrtCorrectionPrompt(input: SrtCorrectionPromptInput): string {
  const sourceBlocks = input.sourceShotEntries.map((entry) => `\n\n${[`【文件】${entry.relativePath}`, fencedJson(entry.content)].join("\n")}`);
  return [
    `【目标分镜分片】\n${partLine(input.partNum)}`,
    `【SRT 字幕文件】\n${input.srtFileName}`,
    `【SRT 字幕内容】\n${[`${FENCE}srt`, input.srtText.trim(), FENCE].join("\n")}`,
    `【原片分镜文件集合】${sourceBlocks.join("")}`,
    `【目标分镜文件】\n${input.targetFileName}`,
    `【目标分镜 JSON】\n${fencedJson(input.targetStoryboardText.trim())}`,
  ].join("\n\n");
}

export const REDRAW_COMPARE_PATH = "redraw/source_target_assets_compare.json";

export function buildRedrawStoryboardContext(entries: readonly SourceShotText[], redrawStylePrompt: string | null | undefined, comparisonText: string | null | undefined): string {
  const style = textOf(redrawStylePrompt);
  const comparison = textOf(comparisonText);
  return [
    style ? `redrawStylePrompt:\n${style}` : "",
    "redraw/source_shot 文件内容集合:",
    ...entries.map((entry) => ["", `【文件】${entry.relativePath}`, fencedJson(entry.content)].join("\n")),
    comparison ? ["资产对照表（原片资产名 sourceName → 目标资产名 targetName）:", `【文件】${REDRAW_COMPARE_PATH}`, fencedJson(comparison)].join("\n") : "",
  ]
    .filter(Boolean)
    .join("\n\n");
}

/** The picture prompt of a scene named in a storyboard. */
export function buildStoryboardScenePrompt(scene: JsonObject, style: string | null | undefined): string {
  const name = textOf(scene.name);
  const title = textOf(scene.group) || name;
  return [
    textOf(style) ? `画面风格：${textOf(style)}` : "",
    title ? `场景名称：${title}` : "",
    title && name ? `区域：${name}` : "",
    textOf(scene.type) ? `场景类型：${textOf(scene.type)}` : "",
    textOf(scene.anchor) ? `场景方位：anchor: ${textOf(scene.anchor)}` : "",
    firstText(scene, ["description", "detail_description", "detailDescription"]) ? `场景描述：${firstText(scene, ["description", "detail_description", "detailDescription"])}` : "",
    SCENE_FOUR_VIEW_INSTRUCTION,
  ]
    .filter(Boolean)
    .join("。");
}

export type NewAssetKind = "character" | "scene" | "prop";

const KIND_WORD: Record<NewAssetKind, string> = { character: "角色", scene: "场景", prop: "道具" };
const MAX_SHOT_LINES = 12;

function designExample(kind: NewAssetKind, name: string): string {
  if (kind === "character") return json({ characters: [{ name, description: "外貌描述", background: "角色背景", clothing: "服装概述" }] });
  if (kind === "scene") {
    return `${json({ sets: [{ group: "场景组名称", name, type: "场景类型", status: "场景状态", anchor: "空间锚点", description: "场景图片提示词" }] })}。name 必须与“${name}”完全一致，group 仅表示其所属场景组。`;
  }
  return json({ props: [{ name, background: "道具背景", description: "道具图片提示词" }] });
}

/** Asks a model to design an asset the storyboard names but the library lacks. */
export function buildNewAssetDesignPrompt(kind: NewAssetKind, name: string, records: readonly StoryboardRecord[]): string {
  const lines = records
    // A character's shots include those where it only speaks.
    .filter((record) => shotAssetNames(record, kind).some((used) => nameKey(used) === nameKey(name)))
    .slice(0, MAX_SHOT_LINES)
    .map((record) => `${record.sceneId}｜${record.title}｜${record.sceneDescription || record.videoDescription || record.voiceContent}`);
  return [
    `请根据精品流程流水线模式的分镜内容，为新${KIND_WORD[kind]}“${name}”补全资产设计。`,
    lines.length > 0 ? `出现该资产的分镜：\n${lines.join("\n")}` : "",
    "要求：只返回 JSON，不要输出解释。",
    `输出格式：${designExample(kind, name)}`,
  ]
    .filter(Boolean)
    .join("\n\n");
}

/** The picture prompt of a character's changed clothes, drawn from its turnaround. */
export function buildWardrobeTurnaroundPrompt(entry: JsonObject, baseAppearance: string | null | undefined): string {
  const line = (label: string, value: string) => (value ? `${label}${value}` : "");
  return [
    `请基于角色三视图为“${textOf(entry.name)}”生成换装后的三视图参考图。`,
    line("角色基础外貌：", textOf(baseAppearance)),
    line("换装原因：", firstText(entry, ["redesign_reason", "redesignReason", "reason"])),
    line("服装概述：", textOf(entry.clothing)),
    line("服装正面：", textOf(entry.full_body_front)),
    line("服装背面：", textOf(entry.full_body_back)),
    line("服装侧面：", textOf(entry.full_body_side)),
    "要求：保持角色身份、发型和五官一致，只改变服装；输出正面、背面、侧面和正面特写，白色背景，避免文字、水印、多人同框。",
  ]
    .filter(Boolean)
    .join("\n");
}

export interface PartWardrobeDesignPromptInput {
  rolesText: string;
  sceneFileName: string;
  sceneContent: string;
  userChangeClothingRequirement?: string | null;
}

export function buildPartWardrobeDesignPrompt(input: PartWardrobeDesignPromptInput): string {
  const requirement = textOf(input.userChangeClothingRequirement);
  return [
    "你是专业的影视服装设计师。",
    "请基于【角色列表】和【分镜脚本分片内容】，输出脚本内角色的服装设计结果。",
    "",
    "【输出约束】",
    "1) 只输出严格 JSON，不要输出任何解释文字。",
    `2) 不要使用 Markdown，不要使用 ${FENCE} 代码块。`,
    "3) 顶层必须是对象，且必须包含字段 character_wardrobe。",
    "4) character_wardrobe 必须是数组；每个元素只能包含以下字段：",
    "   name, from_sc, to_sc, redesign_reason, clothing。",
    "5) from_sc / to_sc 必须使用分镜编号（如 EP01_SC01）。",
    "6) 只为剧情有叙述变化的片段设计换装，不需要为主线剧情的任务再次设计默认服装。",
    "7) clothing 必须是中文详细服装描述。",
    "8) 不在本分片出现的角色不要输出。",
    "9) 只考虑角色列表中的人物，不要新增角色。",
    requirement
      ? [
          "",
          "【用户换装要求】",
          "以下内容来自用户在“原因/换装诉求”字段中的编辑，是用户对本次换装设计的明确要求。",
          "请优先按照用户的要求进行换装设计；如果与分镜剧情或角色设定存在冲突，请在保持剧情合理的前提下尽量满足用户要求。",
          requirement,
        ].join("\n")
      : "",
    "",
    "【输入】",
    `角色列表：${input.rolesText}`,
    `分镜分片文件：${input.sceneFileName}`,
    `分镜脚本分片内容：\n${input.sceneContent}`,
  ].join("\n");
}

export const NO_ROLES_TEXT = "（请根据分镜内容识别角色）";

/** The characters list of a payload: itself, or its list under "characters" or "角色". */
function charactersListOf(payload: unknown): unknown[] {
  if (Array.isArray(payload)) return payload;
  if (!isObject(payload)) return [];
  if (Array.isArray(payload.characters)) return payload.characters;
  return Array.isArray(payload["角色"]) ? payload["角色"] : [];
}

/** A character's usual clothes: its clothing text, else its front, back and side. */
export function defaultClothingText(record: unknown): string {
  if (!isObject(record)) return "";
  const clothing = textOf(record.clothing);
  if (clothing) return clothing;
  return [
    ["正面：", textOf(record.full_body_front)],
    ["背面：", textOf(record.full_body_back)],
    ["侧面：", textOf(record.full_body_side)],
  ]
    .filter(([, text]) => text)
    .map(([label, text]) => label + text)
    .join("；");
}

export function buildWardrobeRolesText(roleNames: readonly string[], charactersPayload: unknown): string {
  const clothingByName = new Map<string, string>();
  for (const item of charactersListOf(charactersPayload)) {
    if (!isObject(item)) continue;
    const name = firstText(item, ["name", "名称", "名字"]);
    if (name && !clothingByName.has(name)) clothingByName.set(name, defaultClothingText(item));
  }
  const text = roleNames
    .map((name) => name.trim())
    .filter(Boolean)
    .map((name) => {
      const clothing = clothingByName.get(name);
      return clothing ? `${name}（默认服装：${clothing}）` : name;
    })
    .join("、");
  return text || NO_ROLES_TEXT;
}

/** Everyone on screen or speaking in a storyboard, first spelling of each name, in order. */
export function collectStoryboardSpeakers(storyboard: unknown): string[] {
  const seen = new Set<string>();
  const names: string[] = [];
  const add = (name: string) => {
    const key = name.toLowerCase();
    if (!name || seen.has(key) || isWardrobeAssetName(name)) return;
    seen.add(key);
    names.push(name);
  };
  for (const shot of storyboardScenes(storyboard)) {
    nameList(shot.characters).forEach(add);
    if (voiceTypeSpeaks(shot.voice_type)) shotSpeakers(textOf(shot.narrator_instructions) || textOf(shot.narrator_instruction)).forEach(add);
  }
  return names;
}

export function ref2iStoryboardTaskCode(scriptLanguage: unknown, projectMode: unknown): string {
  const plot = projectMode === "剧情模式";
  if (scriptLanguage === "英文剧本") return plot ? "scene_breakdown_plot_en_ref2i" : "scene_breakdown_commentary_en_ref2i";
  return plot ? "scene_breakdown_plot_ref2i" : "scene_breakdown_commentary_ref2i";
}

export function storyboardImportTaskCode(flowVariant: unknown, taskLanguage?: string | null): string {
  return flowVariant === "reference-image-new" ? "scene_breakdown_import_ref2v" : importCodeOfLanguage(taskLanguage);
}

/** The names of the objects listed under `listKey` in a model's reply; nothing on any failure. */
export function namesFromAiJson(reply: unknown, listKey: string): string[] {
  try {
    const value = readStoryboardAiJson(reply);
    if (!isObject(value) || !Array.isArray(value[listKey])) return [];
    return value[listKey].filter(isObject).map((item) => textOf(item.name)).filter(Boolean);
  } catch {
    return [];
  }
}

export interface WardrobeSuggestion {
  episodeText: string;
  fullText: string;
  suffixText: string;
}

export function wardrobeSuggestionText(partNumbers: readonly number[], uiLanguage: "zh" | "en"): WardrobeSuggestion {
  const labels = [...new Set(partNumbers.filter((part) => Number.isInteger(part) && part > 0))].sort((a, b) => a - b).map(episodeLabel);
  const many = labels.length > 3;
  if (uiLanguage === "en") {
    const episodeText = many ? `${labels.slice(0, 3).join(" ")} and ${labels.length - 3} more` : labels.join(" ");
    return { episodeText, fullText: `Suggested wardrobe change for ${episodeText}`, suffixText: " wardrobe change" };
  }
  const episodeText = many ? `${labels.slice(0, 3).join(" ")} 等 ${labels.length} 个` : labels.join(" ");
  return many
    ? { episodeText, fullText: `建议 ${episodeText}分片换装`, suffixText: "分片换装" }
    : { episodeText, fullText: `建议 ${episodeText} 分片换装`, suffixText: " 分片换装" };
}

const ORIGIN = /(?:^|[;；])\s*origin\s*:/i;
const NEXT_CLAUSE = /[;；]\s*(?:appearance|forward|left|right|back)\s*:/i;

/** The origin clause of a scene's anchor text. */
export function anchorOrigin(anchor: unknown): string {
  const text = textOf(anchor);
  const start = ORIGIN.exec(text);
  if (!start) return "";
  const rest = text.slice(start.index + start[0].length);
  const end = NEXT_CLAUSE.exec(rest);
  return (end ? rest.slice(0, end.index) : rest).trim();
}
