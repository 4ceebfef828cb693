// Display labels of project settings and the card's description line.
import type { TFunction } from "i18next";

const L = "projects.labels.";

const TYPE_LABELS: Record<string, string> = {
  文生图: "typeTextToImage",
  参考生图: "typeReferenceToImage",
  "参考生图-new": "typeReferenceToImageNew",
  "精品流程-手搓模式": "typePremiumHanddraw",
  转绘模式: "typeRedraw",
  "精品流程-流水线模式": "typePremiumPipeline",
  "精品流程-流水线模式V2": "typePremiumPipeline",
  "精品流程--流水线模式": "typePremiumPipeline",
};
const MODE_LABELS: Record<string, string> = { 解说模式: "modeNarration", 剧情模式: "modeStory" };
const SCRIPT_LABELS: Record<string, string> = { 中文剧本: "scriptChinese", 英文剧本: "scriptEnglish" };
const RESOLUTION_LABELS: Record<string, string> = {
  "横屏16:9": "resolution169Landscape",
  "竖屏9:16": "resolution916Portrait",
  "横屏4:3": "resolution43Landscape",
  "竖屏3:4": "resolution34Portrait",
};
const STYLE_LABELS: Record<string, string> = {
  国漫写实: "styleGuoman",
  轻写实动漫: "styleLightAnime",
  日系动画: "styleJapaneseAnime",
  赛博未来: "styleCyberpunk",
  治愈插画: "styleHealing",
  电影质感: "styleCinematic",
};

export const PIPELINE_TYPES = ["精品流程-流水线模式", "精品流程-流水线模式V2", "精品流程--流水线模式"];

export const isFreeFormType = (type: unknown) => type === "精品流程-手搓模式" || type === "转绘模式";
export const isRedrawType = (type: unknown) => type === "转绘模式";

function label(table: Record<string, string>, t: TFunction, value: unknown): string {
  const text = typeof value === "string" ? value : "";
  return table[text] ? t(L + table[text]) : text;
}

export const typeLabel = (t: TFunction, v: unknown) => label(TYPE_LABELS, t, v);
export const modeLabel = (t: TFunction, v: unknown) => label(MODE_LABELS, t, v);
export const scriptLanguageLabel = (t: TFunction, v: unknown) => label(SCRIPT_LABELS, t, v);
export const styleLabel = (t: TFunction, v: unknown) => label(STYLE_LABELS, t, v);

export function resolutionLabel(t: TFunction, resolution: unknown): string {
  if (!resolution || typeof resolution !== "object") return "";
  const r = resolution as { description?: unknown; width?: unknown; height?: unknown };
  const text = typeof r.description === "string" && r.description ? r.description : r.width && r.height ? `${r.width} × ${r.height}` : "";
  return label(RESOLUTION_LABELS, t, text);
}

export function projectDescription(t: TFunction, project: Record<string, unknown>): string {
  if (isFreeFormType(project.projectType)) return typeLabel(t, project.projectType);
  const style = project.style as { name?: unknown } | undefined;
  return [
    typeLabel(t, project.projectType),
    styleLabel(t, style?.name),
    resolutionLabel(t, project.videoResolution),
    modeLabel(t, project.projectMode),
    scriptLanguageLabel(t, project.scriptLanguage),
  ]
    .filter((part) => part !== "")
    .join(" | ");
}

/** 75 s reads 1:15; an hour or more reads h:mm:ss. */
export function formatDuration(seconds: number): string {
  const total = Math.max(0, Math.round(seconds));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const two = (n: number) => String(n).padStart(2, "0");
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

export function shortRedrawTarget(target: string): string {
  const chars = [...target];
  return chars.length >= 7 ? `${chars.slice(0, 6).join("")}…` : target;
}
