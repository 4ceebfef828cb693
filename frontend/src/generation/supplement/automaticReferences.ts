// The references a revision gets from its selected scenes: characters by their rules, sets and props,
// explicit references, and saved ones met again.
import { safeAssetFileName } from "@/lib/assets/names";
import { fileNameOf, firstText, isObject, textOf } from "../taskRecords";
import { voiceSourceOf, type ReferenceContext } from "./referenceContext";
import { kindLabel, mediaTypeOf, mergeEntries, PICTURE_EXT, scPart, stemOf, type RefKind, type SceneReferenceEntry } from "./referenceEntries";
import type { AssetMention, SceneRecord } from "./storyboardScenes";
import { characterFiles, characterNameOf, characterReference, collapse, findIn, NARRATOR_SOURCES, narratorOf, roleOf, type Draft } from "./characterReferences";

const safeName = (name: string) => safeAssetFileName(name);

function placeReference(ctx: ReferenceContext, m: AssetMention): Draft | null {
  let path = m.path;
  if (!path) {
    const folders = m.kind === "scene" ? ["assets/scene"] : ["assets/prop", "assets/props"];
    const prefix = m.kind === "scene" ? "scene_" : "prop_";
    const stems = [`${prefix}${safeName(m.name)}`, safeName(m.name), `${prefix}${m.name}`, m.name];
    for (const folder of folders) {
      const found = findIn(ctx, folder, stems, PICTURE_EXT);
      if (found) {
        path = found.path;
        break;
      }
    }
  }
  if (!path) return null;
  return { kind: m.kind, name: m.name, path, mediaType: mediaTypeOf(path, m.mediaType), subtype: m.referenceSubtype, whitelisted: m.requiresAsset === true };
}

/** A path with a ".." segment has no project form; its reference is dropped. */
const climbs = (path: string) => path.replace(/\\/g, "/").split("/").includes("..");

function entryOf(draft: Draft, scene: SceneRecord): SceneReferenceEntry {
  const kindCn = kindLabel(draft.kind, draft.mediaType, draft.subtype);
  const whitelisted = draft.mediaType !== "audio" && (draft.whitelisted ?? draft.kind === "character");
  return {
    refId: `scene-auto|${scene.sceneId}|${draft.mediaType}|${draft.kind}|${draft.name}|${draft.path}`,
    label: `${kindCn} · ${draft.name} · ${scPart(scene.sceneId)}`,
    path: draft.path,
    source: "scene_reference",
    sceneId: scene.sceneId,
    kind: draft.kind,
    kindCn,
    name: draft.name,
    referenceSubtype: draft.subtype,
    mediaType: draft.mediaType,
    thumbPath: draft.mediaType === "image" ? draft.path : "",
    requiresAsset: whitelisted,
    assetCached: false,
    linkedSceneIds: [scene.sceneId],
    selected: true,
    promptAlias: "",
    imageToken: "",
    ...(draft.voiceRoleName ? { voiceRoleName: draft.voiceRoleName } : {}),
    ...(draft.voiceSource !== undefined ? { voiceSource: draft.voiceSource } : {}),
    ...(draft.wardrobeBaseRoleName ? { wardrobeBaseRoleName: draft.wardrobeBaseRoleName } : {}),
    ...(draft.wardrobeFromSc ? { wardrobeFromSc: draft.wardrobeFromSc } : {}),
    ...(draft.wardrobeToSc ? { wardrobeToSc: draft.wardrobeToSc } : {}),
  };
}

function explicitReference(element: unknown, scene: SceneRecord): SceneReferenceEntry | null {
  if (typeof element === "string") {
    const path = element.trim();
    if (!path) return null;
    const mediaType = mediaTypeOf(path);
    const word = mediaType === "video" ? "视频" : mediaType === "audio" ? "音频" : "图片";
    return {
      refId: `scene|${scene.sceneId}|${path}`,
      label: `${word} · ${fileNameOf(path)}`,
      path,
      source: "scene_reference",
      sceneId: scene.sceneId,
      kind: "other",
      kindCn: word,
      name: fileNameOf(path) || "参考文件",
      referenceSubtype: "",
      mediaType,
      thumbPath: mediaType === "image" ? path : "",
      requiresAsset: false,
      assetCached: false,
      linkedSceneIds: [scene.sceneId],
      selected: true,
      promptAlias: "",
      imageToken: "",
    };
  }
  if (!isObject(element)) return null;
  const path = firstText(element.path, element.image_path, element.url, element.file_path, element.preview_path);
  if (!path) return null;
  const mediaType = mediaTypeOf(path, element.media_type ?? element.reference_media_type ?? element.preview_media_type);
  const kindText = firstText(element.kind, element.asset_type).toLowerCase();
  const kind: RefKind = kindText === "character" || kindText === "scene" || kindText === "prop" ? kindText : "other";
  const subtype = textOf(element.reference_subtype);
  const name = firstText(element.name, element.asset_name) || fileNameOf(path) || "参考文件";
  const kindCn = textOf(element.kind_cn) || kindLabel(kind, mediaType, subtype);
  return {
    refId: `scene|${scene.sceneId}|${mediaType}|${kind}|${name}|${path}`,
    label: `${kindCn} · ${name} · ${scPart(scene.sceneId)}`,
    path,
    source: "scene_reference",
    sceneId: scene.sceneId,
    kind,
    kindCn,
    name,
    referenceSubtype: subtype,
    mediaType,
    thumbPath: mediaType === "image" ? path : textOf(element.thumb_path),
    requiresAsset: element.requires_asset === true && mediaType !== "audio",
    assetCached: false,
    linkedSceneIds: [scene.sceneId],
    selected: true,
    promptAlias: "",
    imageToken: "",
  };
}

/** The characters and narrator of scenes, as compared for keeping references. */
export function sceneRoles(scenes: SceneRecord[]): { characters: Set<string>; narrators: Set<string> } {
  const characters = new Set<string>();
  const narrators = new Set<string>();
  for (const scene of scenes) {
    for (const m of scene.mentions) if (m.kind === "character") characters.add(collapse(characterNameOf(m)));
    const narrator = narratorOf(scene);
    if (narrator) narrators.add(collapse(narrator));
  }
  return { characters, narrators };
}

export function automaticReferences(scenes: SceneRecord[], ctx: ReferenceContext): SceneReferenceEntry[] {
  const all: SceneReferenceEntry[] = [];
  for (const scene of scenes) {
    const part = Number(/^EP(\d+)_/.exec(scene.sceneId)?.[1] ?? 0);
    const names = [...new Set(scene.mentions.filter((m) => m.kind === "character").map(characterNameOf).filter(Boolean))];
    for (const name of names) {
      const draft = characterReference(ctx, scene, name, part);
      if (draft && draft.mediaType !== "audio") all.push(entryOf(draft, scene));
    }
    const narrator = narratorOf(scene);
    if (narrator) {
      const source = voiceSourceOf(ctx, narrator) ?? "";
      const voice = characterFiles(ctx, narrator).voice;
      if (NARRATOR_SOURCES.includes(source) && voice) {
        all.push(entryOf({ kind: "character", name: narrator, path: voice.path, mediaType: "audio", subtype: "角色音频", whitelisted: false, voiceRoleName: narrator, voiceSource: source }, scene));
      }
    }
    for (const m of scene.mentions) {
      if (m.kind === "scene" || m.kind === "prop") {
        const draft = placeReference(ctx, m);
        if (draft) all.push(entryOf(draft, scene));
      } else if (m.kind === "other" && m.path) {
        all.push(entryOf({ kind: "other", name: m.name || stemOf(m.path) || "参考图", path: m.path, mediaType: mediaTypeOf(m.path, m.mediaType), subtype: m.referenceSubtype, whitelisted: m.requiresAsset === true }, scene));
      }
    }
    const roles = sceneRoles([scene]);
    for (const element of scene.explicitReferences) {
      const entry = explicitReference(element, scene);
      if (!entry) continue;
      if (entry.kind === "character") {
        const role = collapse(roleOf(entry.name));
        const keep = entry.mediaType === "audio" ? roles.narrators.has(role) : roles.characters.has(role);
        if (!keep) continue;
      }
      all.push(entry);
    }
  }
  return mergeEntries(all.filter((e) => !climbs(e.path)));
}

/** Saved references of a selection met with the automatic ones of the scenes now selected. */
export function meetSavedReferences(saved: SceneReferenceEntry[], automatic: SceneReferenceEntry[], scenes: SceneRecord[]): SceneReferenceEntry[] {
  const roles = sceneRoles(scenes);
  const kept = saved.filter((e) => {
    if (climbs(e.path)) return false;
    if (e.source !== "scene_reference" || e.kind !== "character") return true;
    const role = collapse(e.voiceRoleName || roleOf(e.name));
    return e.mediaType === "audio" ? roles.narrators.has(role) : roles.characters.has(role);
  });
  const key = (e: SceneReferenceEntry) => `${e.mediaType}\u0000${e.kind}\u0000${collapse(e.name)}\u0000${e.path}`;
  const have = new Set(kept.map(key));
  for (const e of automatic) {
    if (e.kind === "character" && e.mediaType === "audio" && !have.has(key(e))) kept.push({ ...e, selected: true });
  }
  return kept;
}
