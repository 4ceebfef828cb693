// Where a character's voice and reference video files live, and the local reference video.
import { assetFileStem } from "@/lib/assets/names";
import { extensionOf } from "@/lib/paths";

export const VOICES_DIR = "assets/characters/voices";
export const VIDEOS_DIR = "assets/characters/videos";
export const THUMBNAILS_DIR = "assets/characters/videos/thumbnails";
const VOICE_EXTS = ["wav", "mp3"];
const FROM_REF_EXTS = ["wav", "mp3", "mp4", "m4a", "aac"];
const VIDEO_EXTS = ["mp4", "mov", "m4v"];
const THUMB_EXTS = ["png", "jpg", "jpeg", "webp"];

// The raw name is only used as a file name when it cannot reach another folder.
function stemsOf(name: string): string[] {
  const stem = assetFileStem(name);
  const raw = String(name ?? "");
  const rawSafe = raw !== "" && !/[\\/]/.test(raw) && raw !== "." && raw !== ".." ? raw : "";
  return [...new Set([stem, rawSafe].filter(Boolean))];
}

const variants = (dir: string, stems: string[], suffix: string, exts: string[]) => stems.flatMap((s) => exts.map((e) => `${dir}/${s}${suffix}.${e}`));

export const voiceTarget = (name: string, ext: string) => `${VOICES_DIR}/${assetFileStem(name)}.${ext}`;
export const fromReferenceVoicePath = (name: string) => `${VOICES_DIR}/${assetFileStem(name)}_from_ref_video.wav`;
export const originalGeneratedPath = (name: string, ext: string) => `${VOICES_DIR}/${assetFileStem(name)}_original_generated.${ext}`;
export const localReferenceVideoPath = (name: string) => `${VIDEOS_DIR}/${assetFileStem(name)}_local_voice_reference.mp4`;
export const localReferenceThumbnailPath = (name: string) => `${THUMBNAILS_DIR}/${assetFileStem(name)}_local_voice_reference.jpg`;
export const uploadedReferenceVideoPath = (name: string) => `${VIDEOS_DIR}/${assetFileStem(name)}.mp4`;
export const uploadedReferenceThumbnailPath = (name: string) => `${THUMBNAILS_DIR}/${assetFileStem(name)}.jpg`;

/** Every voice file of a character: plain and from a reference video. */
export const allVoiceFiles = (name: string) => [...variants(VOICES_DIR, stemsOf(name), "", VOICE_EXTS), ...variants(VOICES_DIR, stemsOf(name), "_from_ref_video", FROM_REF_EXTS)];
export const plainVoiceFiles = (name: string) => variants(VOICES_DIR, stemsOf(name), "", VOICE_EXTS);
export const originalGeneratedFiles = (name: string) => variants(VOICES_DIR, stemsOf(name), "_original_generated", VOICE_EXTS);
export const localReferenceFiles = (name: string) => [
  ...variants(VIDEOS_DIR, stemsOf(name), "_local_voice_reference", VIDEO_EXTS),
  ...variants(THUMBNAILS_DIR, stemsOf(name), "_local_voice_reference", THUMB_EXTS),
];
export const uploadedReferenceFiles = (name: string) => [...variants(VIDEOS_DIR, stemsOf(name), "", VIDEO_EXTS), ...variants(THUMBNAILS_DIR, stemsOf(name), "", THUMB_EXTS)];

/** "wav" or "mp3" from the path of an address (before any "?" or "#"); anything else is "mp3". */
export function voiceExtensionOf(result: string): string {
  const path = String(result ?? "").split(/[?#]/)[0];
  const ext = extensionOf(path.split("/").pop() ?? "");
  return VOICE_EXTS.includes(ext) ? ext : "mp3";
}

export const isWebAddress = (value: string) => /^https?:\/\//i.test(String(value ?? "").trim());

/**
 * The project-relative form of a local path that lies inside the project folder, else "".
 * A service answer must not pull files from elsewhere on the disk into the project.
 */
export function localPathInsideProject(projectPath: string, candidate: string): string {
  const folder = String(projectPath ?? "").trim().replace(/\\/g, "/").replace(/\/+$/, "");
  const path = String(candidate ?? "").trim().replace(/\\/g, "/");
  if (!folder || !path.startsWith(`${folder}/`)) return "";
  const relative = path.slice(folder.length + 1);
  const segments = relative.split("/");
  if (!relative || segments.some((s) => s === ".." || s === "." || s === "")) return "";
  return relative;
}
