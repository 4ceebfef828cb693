// Prompts of the chat tasks that design, refine and identify assets.
import { assetIdentifyTaskCode } from "@/lib/tasks/taskCodes";
import { episodeLabel } from "../names";
import { ASSET_LIST_KEYS, isPlainObject, splitSceneNumbers, textOf, type AssetListKind, type AssetRecord } from "../records";
import { lineJoin } from "./joins";

const json2 = (value: unknown) => JSON.stringify(value, null, 2);
const indent2 = (text: string) =>
  text
    .split("\n")
    .map((line) => `  ${line}`)
    .join("\n");

const characterExample = (name: string) => ({
  name,
  is_human_shape: "true",
  background: "角色背景",
  description: "角色外貌描述",
  clothing: "角色服装描述",
});

const oneCharacter = (name: string) => `请基于下面提供的剧本内容，只设计角色“${name}”这一个角色，不要设计其他角色，不要返回多个角色。`;
const JSON_ONLY = "请严格返回 JSON，不要任何解释文字，不要 markdown，不要返回多余字段：";
const characterRules = (name: string) => [
  `1. 只需要设计“${name}”这一个角色；`,
  `2. name 必须与“${name}”完全一致，不要改写；`,
  "3. 只返回一个 JSON 对象；",
];

/** "AI 帮我改角色": redesign one character from the whole script. Empty lines are kept. */
export function buildCharacterRefinePrompt(name: string, scriptText: string, extraRequest?: string | null): string {
  const lines = [
    "你是一位资深影视角色设定师。",
    oneCharacter(name),
    "当前选择范围：整本剧本",
    "不要参考任何历史角色草稿，也不要根据已有角色信息做增量修改，只基于剧本内容重新理解并输出这个角色。",
    "",
    `剧本内容：\n${scriptText}`,
    "",
    JSON_ONLY,
    indent2(json2(characterExample(name))),
    "",
    "要求：",
    ...characterRules(name),
    "4. 不要新增其他角色，也不要补充任何与当前角色无关的内容；",
    "5. description 只填写当前角色的外貌描述；",
    "6. clothing 填写当前角色的完整服装描述。",
  ];
  const extra = textOf(extraRequest);
  if (extra) lines.push("", `附加要求：\n${extra}`, "请严格结合以上附加要求生成结果。");
  return lines.join("\n");
}

export interface AssetDraftForm {
  name?: string;
  group?: string;
  type?: string;
  status?: string;
  anchor?: string;
  background?: string;
  description?: string;
  clothing?: string;
  scene_number?: string;
}

export interface AssetDraftInput {
  kind: AssetListKind;
  form: AssetDraftForm;
  scopeLabel: string;
  scopeText: string;
  contentDescription?: string | null;
  /** The project's scene list as text; scenes only. */
  sceneListText?: string | null;
}

function characterDraft({ form, scopeLabel, scopeText }: AssetDraftInput): string[] {
  const name = textOf(form.name);
  const draft = {
    name,
    is_human_shape: "true",
    background: textOf(form.background),
    description: textOf(form.description),
    clothing: textOf(form.clothing),
  };
  return [
    "你是一位资深影视角色设定师。",
    oneCharacter(name),
    `当前选择范围：${scopeLabel}`,
    `如果当前草稿里已有信息，请在此基础上补全完善，但最终仍然只返回“${name}”这一个角色。`,
    "",
    `当前角色草稿：\n${json2(draft)}`,
    "",
    `剧本内容：\n${scopeText}`,
    "",
    JSON_ONLY,
    indent2(json2(characterExample(name))),
    "",
    "要求：",
    ...characterRules(name),
    "4. 如果剧本范围内关于该角色的信息不足，也只补全这一个角色，不要扩展其他角色；",
    "5. clothing 填写角色的完整服装描述。",
  ];
}

function sceneDraft({ form, scopeLabel, scopeText, sceneListText }: AssetDraftInput): string[] {
  const name = textOf(form.name);
  const list = textOf(sceneListText);
  const group = textOf(form.group);
  const draft = {
    ...(group ? { group } : {}),
    name,
    scene_number: splitSceneNumbers(form.scene_number),
    type: textOf(form.type),
    status: textOf(form.status),
    anchor: textOf(form.anchor),
    description: textOf(form.description),
  };
  const current = [`如果当前草稿里已有信息，请在此基础上补全完善，但最终仍然只返回“${name}”这一个场景。`, "", `当前场景草稿：\n${json2(draft)}`];
  // With the scene list the member's own values still go along, or an edit's draft ignores them.
  const known = list ? [`目前项目中的场景列表（sets.json）：\n${list}`, "", ...current] : current;
  const rules = list
    ? [
        `3. 根据已有场景判断“${name}”场景是基准场景还是派生场景；`,
        `4. 如果是基准场景，group 填写与 name 相同的“${name}”；如果是派生场景，填入对应的 group；`,
      ]
    : ["3. group 只表示场景所属分组，不得用 group 替代 name；"];
  const n = rules.length + 3;
  return [
    "你是一位资深影视场景设定师。",
    `请基于下面提供的剧本内容，只设计场景“${name}”这一个场景，不要设计其他场景，不要返回多个场景。`,
    `当前选择范围：${scopeLabel}`,
    "",
    ...known,
    "",
    `剧本内容：\n${scopeText}`,
    "",
    "要求：",
    `1. 只需要设计“${name}”这一个场景；`,
    `2. name 必须与“${name}”完全一致，不要改写；`,
    ...rules,
    `${n}. 只返回一个 sets 条目；`,
    `${n + 1}. type 填写场景类型，status 填写场景状态，anchor 填写空间锚点，description 填写图片生成提示词。`,
  ];
}

function propDraft({ form, scopeLabel, scopeText }: AssetDraftInput): string[] {
  const name = textOf(form.name);
  const draft = {
    name,
    scene_number: splitSceneNumbers(form.scene_number),
    background: textOf(form.background),
    description: textOf(form.description),
  };
  return [
    `请基于下面提供的剧本内容，只设计道具“${name}”这一个道具，不要设计其他道具，不要返回多个道具。`,
    `当前选择范围：${scopeLabel}`,
    "",
    `当前道具草稿：\n${json2(draft)}`,
    "",
    `剧本内容：\n${scopeText}`,
    "",
    "要求：",
    `1. 只需要设计“${name}”这一个道具；`,
    `2. name 必须与“${name}”完全一致，不要改写；`,
    "3. 只返回一个 props 条目；",
    "4. background 填写道具背景，description 填写图片生成提示词。",
  ];
}

/** "AI辅助生成" of the add and edit dialogs. */
export function buildAssetDraftPrompt(input: AssetDraftInput): string {
  const lines = input.kind === "character" ? characterDraft(input) : input.kind === "scene" ? sceneDraft(input) : propDraft(input);
  const description = textOf(input.contentDescription);
  if (description) lines.push("", `用户需求：\n${description}`);
  return lines.join("\n");
}

/** The AI design of one wardrobe change in one script part. */
export function buildWardrobeDesignPrompt(roleName: string, part: number, requirement: string | null | undefined, scriptText: string, storyboardText: string): string {
  const wish = textOf(requirement);
  return lineJoin([
    `请你为 ${roleName} 角色，完成在下面剧本情节的换装设计。`,
    wish ? `用户前置要求：${wish}。你必须严格按照用户要求来生成。` : "",
    `以下是 ${episodeLabel(part)} 的剧本:\n${scriptText}`,
    `以下是分镜文件:\n${storyboardText}`,
    "请只输出严格 JSON，不要输出 Markdown 或解释文字。顶层必须包含 character_wardrobe 数组，并且只返回该角色的一条设计；字段为 name、from_sc、to_sc、redesign_reason、clothing。",
  ]);
}

// ---- redraw projects --------------------------------------------------------------------------

export interface SourceShotEntry {
  relativePath: string;
  content: string;
}

export interface SourceShotBatch {
  label: string;
  episodes: string[];
  entries: SourceShotEntry[];
}

/** The episode a source-shot file belongs to, from its name. */
export function sourceShotEpisodeKey(relativePath: string): string {
  const base = relativePath.replace(/\\/g, "/").split("/").pop() ?? "";
  const key = base
    .replace(/^source_shot_/i, "")
    .replace(/\.json$/i, "")
    .replace(/_part\d+$/i, "");
  return /^ep\d+$/i.test(key) ? key.toUpperCase() : key;
}

/** Source-shot files grouped by episode, ten episodes a batch. */
export function groupSourceShotsIntoBatches(entries: readonly SourceShotEntry[], episodesPerBatch = 10): SourceShotBatch[] {
  const groups = new Map<string, SourceShotEntry[]>();
  for (const entry of entries) {
    const key = sourceShotEpisodeKey(entry.relativePath);
    const list = groups.get(key);
    if (list) list.push(entry);
    else groups.set(key, [entry]);
  }
  const keys = [...groups.keys()];
  const batches: SourceShotBatch[] = [];
  for (let i = 0; i < keys.length; i += episodesPerBatch) {
    const episodes = keys.slice(i, i + episodesPerBatch);
    batches.push({
      label: episodes.length === 1 ? episodes[0]! : `${episodes[0]}-${episodes[episodes.length - 1]}`,
      episodes,
      entries: episodes.flatMap((key) => groups.get(key)!),
    });
  }
  return batches;
}

function withoutKeyDeep(value: unknown, key: string): unknown {
  if (Array.isArray(value)) return value.map((item) => withoutKeyDeep(item, key));
  if (isPlainObject(value)) {
    return Object.fromEntries(Object.entries(value).filter(([k]) => k !== key).map(([k, v]) => [k, withoutKeyDeep(v, key)]));
  }
  return value;
}

export function buildSourceAssetBatchPrompt(kind: AssetListKind, recognized: readonly AssetRecord[], batchEntries: readonly SourceShotEntry[]): string {
  const trimmed = withoutKeyDeep(recognized, kind === "character" ? "clothing" : "description");
  const shots = batchEntries.map((entry) => `原片分镜文件（${entry.relativePath}）：\n${entry.content.trim()}`).join("\n\n");
  return ["【已识别资产 existing_assets】", JSON.stringify({ [ASSET_LIST_KEYS[kind]]: trimmed }), "", "【当前批次原片分镜 source_shots】", shots, ""].join(
    "\n",
  );
}

export function buildRedrawTargetPrompt(kind: AssetListKind, stylePrompt: string | null | undefined, sourceAssets: readonly AssetRecord[]): string {
  return ["转绘风格提示词:", textOf(stylePrompt), "", "原片资产数据:", json2({ [ASSET_LIST_KEYS[kind]]: sourceAssets })].join("\n").trim();
}

/** English when the project's script language says so. */
export function isEnglishScriptLanguage(scriptLanguage: unknown): boolean {
  const value = textOf(scriptLanguage).toLowerCase();
  return value === "en" || /英文|英语|english/.test(value);
}

/** A task code with "_source_shot" before its first "_design". */
export function toSourceShotTaskCode(code: string): string {
  if (!code) return "source_shot";
  const at = code.indexOf("_design");
  return at < 0 ? `${code}_source_shot` : `${code.slice(0, at)}_source_shot${code.slice(at)}`;
}

/** The code that identifies source assets of a redraw project. */
export const sourceAssetTaskCode = (kind: AssetListKind, scriptLanguage: unknown) =>
  toSourceShotTaskCode(assetIdentifyTaskCode(kind, isEnglishScriptLanguage(scriptLanguage) ? "en" : "zh"));
