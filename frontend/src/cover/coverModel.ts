// The cover's prompts, picture size, model and file name, and how the prompt follows the title and
// the pictures. Pure functions, shared by the section and its tests.
import type { ModelOption } from "@/lib/tasks/modelOptions";

export const COVER_DIR = "output/images/cover_images";
export const COVER_ASPECT_RATIOS = ["16:9", "9:16", "4:3", "3:4"] as const;
export type CoverAspectRatio = (typeof COVER_ASPECT_RATIOS)[number];
export type CoverLanguage = "zh" | "en";

export const DESIGN_PROMPT_ZH: readonly string[] = [
  "为图片制作封面，封面标题：“{title}”，必须符合以下设计标准：",
  "1. 寻找“负空间”（位置选择原则）",
  "避开视觉焦点：绝对不遮挡人物面部（尤其是眼睛）、核心动作或关键道具。",
  "见缝插针：寻找图片中的“留白”区域（如天空、大面积的墙壁、暗影处、或者纯色背景区域）作为文字的主战场。",
  "构图平衡：如果主体在左侧，文字就放在右侧（对角线平衡）；如果主体在中央，文字则采用居中对称排版或压在底部。",
  "2. 强化对比与破局（高辨识度原则）",
  "当图片元素复杂时，我会采用以下“物理干预”手段保证片名清晰易读，且不破坏原图美感：",
  "纯色渐变遮罩（你提到的核心技巧）：在文字下方、图片上方，叠加一层与画面基调一致的“透明到纯色（通常是黑/深蓝/深褐）”的渐变蒙版。这不仅能让文字瞬间凸显，还能增加画面的深邃感。",
  "明暗对比法则：亮背景用深色字（或加深色文字外发光/投影），暗背景用亮色字。",
  "局部虚化/压暗：如果文字背后的图像过于杂乱，对该局部区域进行极其轻微的高斯模糊或降低明度，引导视觉聚焦于文字。",
  "3. 基因淬炼与视觉共生（字图合一原则）",
  "片名绝不仅是信息的附着物，它是画面的有机延伸。文字必须与图像建立“共生关系”，让标题真正“长”在电影的视觉生态里：",
  "色彩映射（Color Mapping）： 摒弃突兀的系统色，片名的高光与暗部色彩需直接从画面的核心光源或情绪基调中“淬炼”而出（如提取赛博霓虹的品红、末日废土的焦糖色）。通过色彩的同频共振，营造浑然一体的电影级调色质感。",
  "字形叙事（Typographic Narrative）： 字体是海报上最无声却最具煽动力的台词，其骨骼与肌理必须精准投射影片的类型内核：",
  "科幻巨制 / 冷峻悬疑 →工业几何 / 极简无衬线体。如手术刀般切割利落的边缘，传递绝对的秩序、科技感与未知压迫力。",
  "史诗宏大 / 古典唯美 →雕刻感衬线 / 纤长宋体。带有呼吸感的笔画粗细对比，蕴含历史的厚重、优雅的浪漫或宿命般的叙事感。",
  "狂乱动作 / 极致拉扯 →高张力手作 / 破坏感字体。融入笔触飞白、边缘风化或倾斜动势，将速度、失控与爆发力直接定格于纸面。",
  "4. 质感与环境融合（高级感原则）",
  "光影互动：如果图片中有光源，文字也应顺应光源产生明暗变化（例如字体的受光面提亮，背光面变暗）。",
  "叠加材质：让文字附带一点图片本身的环境质感（如给文字增加一点噪点、斑驳效果、或者使用“叠加/柔光”的图层混合模式），打破电脑字体的生硬感。"
];

export const DESIGN_PROMPT_EN: readonly string[] = [
  "Create a cover image from the uploaded image. Cover title: \"{title}\". Follow these design standards:",
  "1. Find negative space",
  "Avoid faces, eyes, key actions, and important props. Place the title in open areas such as sky, walls, shadows, or clean background regions. Balance the composition: if the subject is on the left, place text on the right; if the subject is centered, use centered or bottom-aligned typography.",
  "2. Strengthen contrast and readability",
  "Use subtle transparent-to-solid gradient masks under the title when the background is busy. Use dark text on bright backgrounds and bright text on dark backgrounds. If needed, slightly darken or soften the area behind the title so the image still feels cinematic.",
  "3. Make type and image feel integrated",
  "Sample highlight and shadow colors from the image instead of using generic system colors. Match the typeface to the genre: geometric sans for sci-fi or suspense, elegant serif for epic or classical stories, and energetic distressed lettering for action or high-tension scenes.",
  "4. Blend texture and lighting",
  "Let the title respond to the image lighting. Add subtle texture, grain, or soft blending so the type feels part of the scene rather than pasted on top."
];

const titleOf = (title: string, language: CoverLanguage) => title.trim() || (language === "en" ? "Enter the title here" : "这里填入标题");

export function designPrompt(title: string, language: CoverLanguage): string {
  const value = titleOf(title, language);
  return (language === "en" ? DESIGN_PROMPT_EN : DESIGN_PROMPT_ZH).join("\n").split("{title}").join(value);
}

export function referencePrompt(title: string, language: CoverLanguage): string {
  const value = titleOf(title, language);
  return language === "en"
    ? `Use image 2 as the reference for typography style and title placement, then create a polished cover from image 1. Cover title: "${value}".`
    : `参考图片2的文字风格和位置为图片1生成精美封面，封面标题为：“${value}”。`;
}

export const coverPrompt = (title: string, hasReference: boolean, language: CoverLanguage) =>
  hasReference ? referencePrompt(title, language) : designPrompt(title, language);

/** Width and height of the requested picture: the shorter side is 1440, the width kept even. */
export function coverSize(aspectRatio: string): { width: number; height: number } {
  const [w, h] = String(aspectRatio ?? "")
    .split(":")
    .map((part) => Number.parseInt(part.trim(), 10));
  if (!w || !h || !Number.isFinite(w) || !Number.isFinite(h)) return { width: 2560, height: 1440 };
  if (w >= h) {
    let width = Math.round((1440 * w) / h);
    if (width % 2 === 1) width += 1;
    return { width, height: 1440 };
  }
  return { width: 1440, height: Math.round((1440 * h) / w) };
}

export interface CoverModel {
  service: string;
  taskCode: string;
  name: string;
}

const COVER_SERVICES = new Set(["seedream", "nanobanana", "nano_image"]);

/** The selected option as the cover task is sent; an incomplete or unknown one fails. */
export function normalizeCoverModel(option: Pick<ModelOption, "service" | "task_code" | "name">): CoverModel {
  let service = String(option.service ?? "").trim().toLowerCase();
  const taskCode = String(option.task_code ?? "").trim();
  if (!service || !taskCode) throw new Error("Cover image model configuration is incomplete.");
  if (service === "runninghub_image") service = "seedream";
  if (!COVER_SERVICES.has(service)) throw new Error(`Unsupported cover image service: ${service}`);
  return { service, taskCode, name: String(option.name ?? "").trim() || service };
}

const two = (n: number) => String(n).padStart(2, "0");

/** `output/images/cover_images/cover_YYYYMMDD_HHMMSS.png` in local time. */
export function coverOutputPath(at: Date = new Date()): string {
  const stamp = `${at.getFullYear()}${two(at.getMonth() + 1)}${two(at.getDate())}_${two(at.getHours())}${two(at.getMinutes())}${two(at.getSeconds())}`;
  return `${COVER_DIR}/cover_${stamp}.png`;
}

export { isHttpUrl } from "@/lib/paths";

export const isCoverFile = (name: string) => /\.(?:png|jpe?g|webp)$/i.test(name);

/** Cover file names, newest (highest name) first. */
export const sortCovers = (names: readonly string[]) => names.filter(isCoverFile).sort((a, b) => (a < b ? 1 : a > b ? -1 : 0));

// ---- the prompt and its mode --------------------------------------------------------------

export interface PromptState {
  title: string;
  prompt: string;
  mode: "auto" | "custom";
  hasReference: boolean;
  language: CoverLanguage;
}

export const initialPromptState = (language: CoverLanguage): PromptState => ({
  title: "",
  prompt: designPrompt("", language),
  mode: "auto",
  hasReference: false,
  language,
});

const rebuilt = (s: PromptState): PromptState => ({ ...s, prompt: coverPrompt(s.title, s.hasReference, s.language) });
const followIfAuto = (s: PromptState): PromptState => (s.mode === "auto" ? rebuilt(s) : s);

export type PromptEvent =
  | { type: "title"; title: string }
  | { type: "projectName"; name: string }
  | { type: "typed"; prompt: string }
  | { type: "language"; language: CoverLanguage }
  | { type: "basePicked" }
  | { type: "referencePicked" }
  | { type: "referenceRemoved" };

/** The prompt after one change: it follows the title and pictures until the user types in it. */
export function promptReducer(s: PromptState, event: PromptEvent): PromptState {
  switch (event.type) {
    case "title":
      return followIfAuto({ ...s, title: event.title });
    case "projectName":
      return s.title || !event.name ? s : followIfAuto({ ...s, title: event.name });
    case "typed":
      // An input event that changes nothing (the web view sends some) is no edit.
      return event.prompt === s.prompt ? s : { ...s, prompt: event.prompt, mode: "custom" };
    case "language":
      return followIfAuto({ ...s, language: event.language });
    case "basePicked":
      return s.mode === "auto" || !s.prompt.trim() ? { ...rebuilt(s), mode: "auto" } : s;
    case "referencePicked": {
      const next = { ...s, hasReference: true };
      return next.mode === "auto" || !next.prompt.trim() ? { ...rebuilt(next), mode: "auto" } : next;
    }
    case "referenceRemoved":
      return followIfAuto({ ...s, hasReference: false });
  }
}
