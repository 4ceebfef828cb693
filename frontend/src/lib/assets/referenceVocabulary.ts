// How project files are labelled when offered as references for generation or named in
// storyboard references. The Chinese labels are stored in files and sent to the service.

export type ReferenceMediaType = "image" | "video" | "audio";
export type ReferenceAssetKind = "character" | "scene" | "prop";
export type ReferenceFilterCategory =
  | ReferenceAssetKind
  | "character_audio"
  | "character_reference_video"
  | "character_wardrobe";

export const VIDEO_REFERENCE_EXTENSIONS = ["mp4", "mov", "m4v", "avi", "mkv", "webm"] as const;
export const AUDIO_REFERENCE_EXTENSIONS = ["mp3", "wav", "m4a", "aac", "flac", "ogg"] as const;

export const REFERENCE_LABELS = {
  characterTurnaround: "角色三视图",
  characterMainImage: "角色主图",
  character: "角色",
  characterWardrobe: "角色换装",
  wardrobeImage: "换装图片",
  wardrobeTurnaround: "换装三视图",
  wardrobeMainImage: "换装主图",
  wardrobeHanddraw: "换装手绘图",
  wardrobeReferenceVideo: "换装参考视频",
  characterReferenceVideo: "角色参考视频",
  characterVoice: "角色音色",
  scene: "场景",
  prop: "道具",
} as const;

const ENGLISH_LABELS: Record<string, string> = {
  角色三视图: "Character turnaround",
  角色主图: "Character main image",
  换装主图: "Wardrobe main image",
  换装手绘图: "Wardrobe sketch",
  换装参考视频: "Wardrobe reference video",
  换装三视图: "Wardrobe turnaround",
  换装图片: "Wardrobe turnaround",
  角色换装: "Character wardrobe",
  角色参考视频: "Character reference video",
  角色音色: "Character voice",
  角色: "Character",
  场景: "Scene",
  道具: "Prop",
};

/** The extension of a path in lower case, without any query or fragment. */
export function fileExtension(path: string): string {
  const clean = path.split(/[?#]/, 1)[0] ?? "";
  const base = clean.slice(clean.replace(/\\/g, "/").lastIndexOf("/") + 1);
  const dot = base.lastIndexOf(".");
  return dot > 0 ? base.slice(dot + 1).toLowerCase() : "";
}

export function referenceMediaType(path: string): ReferenceMediaType {
  const ext = fileExtension(path);
  if ((VIDEO_REFERENCE_EXTENSIONS as readonly string[]).includes(ext)) return "video";
  if ((AUDIO_REFERENCE_EXTENSIONS as readonly string[]).includes(ext)) return "audio";
  return "image";
}

/** A stored label as the interface shows it; labels without an English form stay as stored. */
export function displayReferenceLabel(label: string, english: boolean): string {
  return english ? (ENGLISH_LABELS[label] ?? label) : label;
}

/** The filter a reference file is sorted under in the pickers. */
export function referenceFilterCategory(entry: {
  kind: ReferenceAssetKind;
  mediaType: ReferenceMediaType;
  referenceSubtype?: string | null;
  path?: string | null;
}): ReferenceFilterCategory {
  const subtype = entry.referenceSubtype ?? "";
  if (entry.kind === "character") {
    if (entry.mediaType === "audio") return "character_audio";
    if (entry.mediaType === "video") return "character_reference_video";
  }
  if (subtype === REFERENCE_LABELS.characterReferenceVideo) return "character_reference_video";
  if (entry.kind === "character") {
    const segments = (entry.path ?? "").replace(/\\/g, "/").split("/");
    if (subtype.startsWith("换装") || segments.slice(0, -1).includes("wardrobe")) return "character_wardrobe";
  }
  return entry.kind;
}
