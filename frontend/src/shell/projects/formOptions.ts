// Option lists and style records of the project dialog.
import type { ConfigItem } from "@/lib/tasks/remoteConfig";

export interface FormOption {
  code: string;
  title: string;
  value: string;
  description?: string;
  width?: number;
  height?: number;
}

export interface Resolution {
  name: string;
  width: number;
  height: number;
  aspectRatio: string;
  description: string;
}

export interface StyleRecord {
  id?: string;
  name: string;
  description?: string;
  imgUrl?: string;
  imgPath?: string;
  sourceType?: string;
  bgColor: string;
  isCustom: boolean;
  isLocalOverride: boolean;
  originalName?: string;
}

export const OPTION_GROUPS = ["project_type_dropdown", "project_mode_dropdown", "script_language_dropdown", "project_resolution_dropdown"] as const;
export const STYLE_PALETTE = ["#E3F2FD", "#FFF8E1", "#FCE4EC", "#E0F2F1", "#F3E5F5", "#EEEEEE"];

const text = (v: unknown) => (typeof v === "string" ? v.trim() : typeof v === "number" && Number.isFinite(v) ? String(v) : "");

export function toOptions(items: ConfigItem[] | undefined, resolution = false): FormOption[] {
  const options: FormOption[] = [];
  for (const item of items ?? []) {
    const value = item.value && typeof item.value === "object" && !Array.isArray(item.value) ? (item.value as Record<string, unknown>) : null;
    const inner = value && typeof value.value === "string" ? value.value.trim() : "";
    const title = text(item.title);
    if (!inner || !title) continue;
    const option: FormOption = { code: text(item.code), title, value: inner };
    const subtitle = text(item.subtitle);
    if (subtitle) option.description = subtitle;
    if (resolution) {
      const width = Number(value?.width);
      const height = Number(value?.height);
      if (typeof value?.width !== "number" || typeof value?.height !== "number" || !Number.isFinite(width) || !Number.isFinite(height)) continue;
      option.width = width;
      option.height = height;
    }
    options.push(option);
  }
  return options;
}

export function resolutionOf(option: FormOption): Resolution {
  return {
    name: `${option.width}_${option.height}`,
    width: option.width ?? 0,
    height: option.height ?? 0,
    aspectRatio: option.value,
    description: option.title,
  };
}

export function normalizeStyle(raw: unknown, index: number): StyleRecord | null {
  if (!raw || typeof raw !== "object") return null;
  const r = raw as Record<string, unknown>;
  const name = text(r.name);
  if (!name) return null;
  const pick = (...keys: string[]) => {
    for (const k of keys) {
      const v = text(r[k]);
      if (v) return v;
    }
    return undefined;
  };
  const sourceType = pick("sourceType", "source_type");
  const style: StyleRecord = {
    name,
    bgColor: pick("bgColor", "bg_color") ?? STYLE_PALETTE[index % STYLE_PALETTE.length],
    isCustom: (sourceType ?? "").toUpperCase() === "CUSTOM",
    isLocalOverride: r.isLocalOverride === true || r.is_local_override === true,
  };
  const fields: Array<[keyof StyleRecord, string | undefined]> = [
    ["id", pick("id")],
    ["description", pick("description")],
    ["imgUrl", pick("imgUrl", "img_url")],
    ["imgPath", pick("imgPath", "img_path")],
    ["sourceType", sourceType],
    ["originalName", pick("originalName", "original_name")],
  ];
  for (const [key, value] of fields) if (value) (style as unknown as Record<string, unknown>)[key] = value;
  return style;
}

/** Custom styles in answer order, then the others in reverse answer order. */
export function styleList(answer: unknown): StyleRecord[] {
  const root = answer && typeof answer === "object" ? (answer as Record<string, unknown>) : {};
  const styles = Array.isArray(root.styles) ? root.styles : Array.isArray(answer) ? answer : [];
  const all = styles.map(normalizeStyle).filter((s): s is StyleRecord => s !== null);
  return [...all.filter((s) => s.isCustom), ...all.filter((s) => !s.isCustom).reverse()];
}

export function preferredMode(type: string, mode: string, modes: FormOption[]): string {
  if (!["精品流程-流水线模式", "精品流程-流水线模式V2", "精品流程--流水线模式"].includes(type)) return mode;
  return modes.find((m) => m.code === "story")?.value ?? modes.find((m) => m.value === "剧情模式")?.value ?? mode;
}

export interface RedrawPreset {
  id: string;
  key: string;
}

export const REDRAW_PRESETS: RedrawPreset[] = [
  { id: "english-western-live-action", key: "englishWesternLiveAction" },
  { id: "spanish-live-action", key: "spanishLiveAction" },
  { id: "chinese-2d-anime", key: "chinese2dAnime" },
  { id: "chinese-3d-realistic-impasto", key: "chinese3dRealisticImpasto" },
];
