// Prompts of the asset pictures. Pure functions of the stored record and the project's style.
import {
  findBaseScene,
  firstText,
  isNonHumanCharacter,
  textOf,
  SCENE_DETAIL_KEYS,
  type AssetRecord,
} from "../records";
import { commaJoin, labelled, lineJoin, sentenceJoin } from "./joins";
import { ANIME_SHEET_LINES, LIVE_ACTION_SHEET_LINES, SCENE_FOUR_VIEW_INSTRUCTION } from "./sheets";

export interface ImageSize {
  width: number;
  height: number;
  aspectRatio: string;
}

export const DEFAULT_ASSET_IMAGE_SIZE: ImageSize = Object.freeze({ width: 2560, height: 1440, aspectRatio: "16:9" });
export const MAIN_SHEET_IMAGE_SIZE: ImageSize = Object.freeze({ width: 2560, height: 1920, aspectRatio: "4:3" });

export const ASPECT_RULE = "要生成 16:9 的图，最终图片的宽高比要在 0.4~2.5 之间。";

const HUMAN_PORTRAIT_BASE =
  "请你为人物生成一张从头到脚的全身图，一定要正面全身，图中只有一个人，不需要多视角或者特写。光影自然，画面柔和不要有明显的阴影和反光。";
const NON_HUMAN_PORTRAIT_BASE = "请生成以下非人形主体的图像，不需要多视角或特写，不要用人的形态。";
const HUMAN_TURNAROUND =
  "请为图中的人物，生成站立姿势的正面、背面和侧面面向右边的三视图，以及一个人物的正面大特写肖像。第4栏，人物正面大特写肖像，只显示头部和肩部或上半身特写，头部略微向侧面旋转 25 度，但仍然正视前方，用来清晰呈现五官、发型和面部配饰。第四栏正面大特写肖像是必需项，不能省略，不能用全身图替代。光影自然，画面柔和不要有明显的阴影和反光。背面视图的发型长度要严格符合角色外貌描述。四个图要横向并列展示，分布均匀。人头和身体的比例要协调，侧视图中：侧视图必须是从左侧拍摄的严格侧影，看向右侧。图的背景是白色。不同视图中发型，配饰，上下装的长短，鞋子等一切细节都要一致。";
const NON_HUMAN_TURNAROUND =
  "请为以下角色生成正面，背面和侧面，以及正面大特写，四个视图要横向均匀排列。这个角色是非人形态，四个视图中的细节要统一。图的背景是白色。";
export const PROP_IMAGE_INSTRUCTION =
  "请你用合理的透视关系，画出道具的全貌，注意景别和机位，只画全景视角，不要出现特写和中景，不要出现背面。不要把道具的规格参数画到图里。画面里不要出现任何人，背景是白色底。";

export const REDRAW_PROJECT_TYPE = "转绘模式";

export interface StyledProject {
  projectType?: string | null;
  redrawStylePrompt?: string | null;
  style?: { description?: string | null } | null;
  characterReferenceImageMode?: string | null;
}

/** The style prompt of a project: its redraw style for redraw projects, else its style's description. */
export function projectStylePrompt(project: StyledProject | null | undefined): string {
  if (!project) return "";
  if (textOf(project.projectType) === REDRAW_PROJECT_TYPE) return textOf(project.redrawStylePrompt);
  return textOf(project.style?.description);
}

/** True when characters of the project have a main image only. */
export const isMainOnlyMode = (mode: unknown) => textOf(mode).toLowerCase() === "main_only";
export const isMainOnlyProject = (project: StyledProject | null | undefined) => isMainOnlyMode(project?.characterReferenceImageMode);

/** The picture that stands for a character in later references, with its subtype label. */
export function pickCharacterReference(mainImagePath: string | null | undefined, turnaroundPath: string | null | undefined, mainOnly: boolean) {
  const main = textOf(mainImagePath);
  const turnaround = textOf(turnaroundPath);
  if (mainOnly) return main ? { path: main, subtype: "角色主图" } : { path: "", subtype: "" };
  if (turnaround) return { path: turnaround, subtype: "角色三视图" };
  if (main) return { path: main, subtype: "角色主图" };
  return { path: "", subtype: "" };
}

/** A character's costume as the prompts read it. */
export const promptClothing = (character: AssetRecord) =>
  firstText(character, ["clothing", "full_body_front", "landscape_long", "portrait_long"]);

function mainSheetLines(character: AssetRecord, style: string, mainOnly: boolean): readonly string[] | null {
  if (!mainOnly || isNonHumanCharacter(character)) return null;
  if (style.includes("真人")) return LIVE_ACTION_SHEET_LINES;
  if (style.includes("动漫")) return ANIME_SHEET_LINES;
  return null;
}

export function characterImageSize(character: AssetRecord, style: string | null | undefined, mainOnly: boolean): ImageSize {
  return mainSheetLines(character, textOf(style), mainOnly) ? MAIN_SHEET_IMAGE_SIZE : DEFAULT_ASSET_IMAGE_SIZE;
}

export function buildCharacterPortraitPrompt(character: AssetRecord, style: string | null | undefined, mainOnly: boolean): string {
  const styleText = textOf(style);
  const description = textOf(character.description);
  const clothing = promptClothing(character);
  const sheet = mainSheetLines(character, styleText, mainOnly);
  if (sheet) {
    const [first, ...rest] = sheet;
    return lineJoin([first, `[人物描述：${description}]`, ...rest, `风格提示词：${styleText}`, labelled("人物服装：", clothing)]);
  }
  const base = isNonHumanCharacter(character) ? NON_HUMAN_PORTRAIT_BASE : HUMAN_PORTRAIT_BASE;
  return commaJoin([base + ASPECT_RULE, styleText, description, clothing]);
}

export function buildCharacterTurnaroundPrompt(character: AssetRecord, style: string | null | undefined): string {
  const styleText = textOf(style);
  if (isNonHumanCharacter(character)) {
    return sentenceJoin([NON_HUMAN_TURNAROUND + ASPECT_RULE, labelled("角色描述：", textOf(character.description)), styleText]);
  }
  return sentenceJoin([HUMAN_TURNAROUND + ASPECT_RULE, styleText]);
}

export function buildSceneFourViewPrompt(scene: AssetRecord, style: string | null | undefined): string {
  const group = textOf(scene.group);
  const name = textOf(scene.name);
  const description = textOf(scene.description) || firstText(scene, SCENE_DETAIL_KEYS);
  return [
    labelled("画面风格：", textOf(style)),
    labelled("场景名称：", group || name),
    group && name ? `区域：${name}` : "",
    labelled("场景类型：", textOf(scene.type)),
    labelled("场景方位：anchor: ", textOf(scene.anchor)),
    labelled("场景描述：", description),
    SCENE_FOUR_VIEW_INSTRUCTION,
  ]
    .filter(Boolean)
    .join("。");
}

export function buildDerivedScenePrompt(scene: AssetRecord): string {
  return lineJoin([
    `参考图是${textOf(scene.group)}，基于这张图生成一张${textOf(scene.name)}的图片。`,
    labelled("派生场景状态：", textOf(scene.status), "。"),
    labelled("需要做出如下调整：", textOf(scene.description), "。"),
    labelled("场景方位：", textOf(scene.anchor), "。"),
    buildSceneFourViewPrompt({}, ""),
  ]);
}

/** The base scene whose picture a derived scene is drawn from, if any. */
export const derivedSceneBase = (scene: AssetRecord, scenes: readonly AssetRecord[]) => findBaseScene(scene, scenes);

export function buildPropImagePrompt(prop: AssetRecord, style: string | null | undefined): string {
  return [
    `画面风格：${textOf(style) || "无特定风格要求"}`,
    `道具名称：${textOf(prop.name) || "-"}`,
    `道具背景：${textOf(prop.background) || textOf(prop.status) || "-"}`,
    `道具描述：${textOf(prop.description) || "-"}`,
    PROP_IMAGE_INSTRUCTION,
  ].join("。");
}

export function buildWardrobeImagePrompt(
  wardrobe: AssetRecord,
  baseAppearance: string | null | undefined,
  style: string | null | undefined,
  mainOnly: boolean,
): string {
  const name = textOf(wardrobe.name);
  return lineJoin([
    mainOnly ? `请基于参考的角色主图为“${name}”生成换装后的角色参考图。` : `请基于角色三视图为“${name}”生成换装后的三视图参考图。`,
    labelled("画面风格：", textOf(style)),
    labelled("角色基础外貌：", textOf(baseAppearance)),
    labelled("换装原因：", firstText(wardrobe, ["redesign_reason", "redesignReason", "reason"])),
    labelled("服装概述：", textOf(wardrobe.clothing)),
    labelled("服装正面：", textOf(wardrobe.full_body_front)),
    labelled("服装背面：", textOf(wardrobe.full_body_back)),
    labelled("服装侧面：", textOf(wardrobe.full_body_side)),
    mainOnly
      ? "要求：输出图必须与参考角色主图保持完全相同的构图、机位、分区布局、人物姿态、站位、取景范围与身体比例；人物身份、五官、发型、体型必须与主图一致；只替换服装及相关配饰；禁止改变构图，禁止改成其他视角或纯正面单人全身图，禁止额外多视角拼图，禁止文字、水印、多人同框。"
      : "要求：保持角色身份、发型和五官一致，只改变服装；输出正面、背面、侧面和正面特写，白色背景，避免文字、水印、多人同框。",
  ]);
}
