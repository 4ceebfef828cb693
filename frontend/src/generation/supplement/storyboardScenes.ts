// The storyboard scenes a revision picks from: each scene's id, duration and the assets it names.
import { firstText, isObject, textOf, type JsonObject } from "../taskRecords";
import { mediaTypeOf, stemOf, two, type RefKind, type RefMediaType } from "./referenceEntries";

export interface AssetMention {
  kind: RefKind;
  kindCn: string;
  name: string;
  path: string;
  mediaType: RefMediaType;
  referenceSubtype: string;
  requiresAsset?: boolean;
  voiceRoleName: string;
  voiceSource: string;
  sceneRoleName: string;
  wardrobeBaseRoleName: string;
  wardrobeFromSc: string;
  wardrobeToSc: string;
}

export interface SceneRecord {
  sceneId: string;
  title: string;
  duration: number;
  sceneDescription: string;
  videoDescription: string;
  soundEffects: string;
  narratorInstructions: string;
  voiceType: string;
  emotion: string;
  voiceContentTranslate: string;
  voiceContent: string;
  explicitReferences: unknown[];
  mentions: AssetMention[];
  raw: JsonObject;
}

const MENTION_PATH_KEYS = ["image_path", "imagePath", "path", "local_path", "localPath", "reference_image", "reference_image_path", "referenceVideoPath", "reference_video_path", "video_path", "videoPath", "preview_path", "previewPath", "voice_preview_path", "voicePreviewPath", "output_filename"];
const MENTION_NAME_KEYS = ["name", "名称", "名字", "asset_name", "scene_role_name", "scene_title", "title"];
const MENTION_GROUPS: [string[], RefKind, string][] = [
  [["characters", "character"], "character", "角色"],
  [["sets", "set", "scenes", "scene"], "scene", "场景"],
  [["props", "prop"], "prop", "道具"],
  [["reference_images", "referenceImages"], "other", "参考图"],
];

function mentionOf(element: unknown, kind: RefKind, kindCn: string): AssetMention | null {
  if (typeof element === "string" || typeof element === "number") {
    const name = String(element).trim();
    return name ? { kind, kindCn, name, path: "", mediaType: "image", referenceSubtype: "", voiceRoleName: "", voiceSource: "", sceneRoleName: "", wardrobeBaseRoleName: "", wardrobeFromSc: "", wardrobeToSc: "" } : null;
  }
  if (!isObject(element)) return null;
  const path = firstText(...MENTION_PATH_KEYS.map((k) => element[k]));
  const ownKind = firstText(element.kind, element.asset_type).toLowerCase();
  const name = firstText(...MENTION_NAME_KEYS.map((k) => element[k])) || (path ? stemOf(path) : "");
  if (!name && !path) return null;
  return {
    kind: ownKind === "character" || ownKind === "scene" || ownKind === "prop" ? ownKind : kind,
    kindCn,
    name,
    path,
    mediaType: mediaTypeOf(path, element.media_type ?? element.reference_media_type),
    referenceSubtype: textOf(element.reference_subtype),
    ...(typeof element.requires_asset === "boolean" ? { requiresAsset: element.requires_asset } : {}),
    voiceRoleName: textOf(element.voice_role_name),
    voiceSource: textOf(element.voice_source),
    sceneRoleName: textOf(element.scene_role_name),
    wardrobeBaseRoleName: textOf(element.wardrobe_base_role_name),
    wardrobeFromSc: textOf(element.wardrobe_from_sc),
    wardrobeToSc: textOf(element.wardrobe_to_sc),
  };
}

function sceneIdOf(scene: JsonObject, part: number): string {
  const given = firstText(scene.scene_number, scene.scene_id).toUpperCase();
  const exact = /^EP(\d+)_SC(\d+)$/.exec(given);
  if (exact) return given;
  const number = /\d+/.exec(given);
  return number ? `EP${two(part)}_SC${two(Number(number[0]))}` : `EP${two(part)}_SC01`;
}

/** The part number of a "..._part<digits>.json" file name. */
export const partNumberOf = (fileName: string) => Number(/part(\d+)\.json$/i.exec(fileName)?.[1] ?? 0);

export function readStoryboardScenes(fileName: string, text: string): SceneRecord[] {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    throw new Error(`${fileName}: JSON`);
  }
  const part = partNumberOf(fileName);
  const out: SceneRecord[] = [];
  const chapters = isObject(data) && Array.isArray(data.chapters) ? data.chapters : [];
  for (const chapter of chapters) {
    if (!isObject(chapter) || !Array.isArray(chapter.scenes)) continue;
    for (const scene of chapter.scenes) {
      if (!isObject(scene)) continue;
      const sceneId = sceneIdOf(scene, part);
      const mentions: AssetMention[] = [];
      for (const [keys, kind, kindCn] of MENTION_GROUPS) {
        for (const key of keys) {
          const value = scene[key];
          if (kind === "other" && !Array.isArray(value)) continue;
          for (const element of Array.isArray(value) ? value : value === undefined || value === null ? [] : [value]) {
            const mention = mentionOf(element, kind, kindCn);
            if (mention) mentions.push(mention);
          }
        }
      }
      const duration = Math.trunc(Number(scene.duration));
      out.push({
        sceneId,
        title: textOf(scene.scene_title) || sceneId,
        duration: Number.isFinite(duration) ? duration : 0,
        sceneDescription: textOf(scene.scene_description),
        videoDescription: textOf(scene.video_description),
        soundEffects: textOf(scene.sound_effects),
        narratorInstructions: textOf(scene.narrator_instructions),
        voiceType: textOf(scene.voice_type),
        emotion: textOf(scene.emotion),
        voiceContentTranslate: textOf(scene.voice_content_translate),
        voiceContent: textOf(scene.voice_content),
        explicitReferences: ["reference_images", "references", "assets"].flatMap((k) => (Array.isArray(scene[k]) ? (scene[k] as unknown[]) : [])),
        mentions,
        raw: structuredClone(scene),
      });
    }
  }
  return out;
}
