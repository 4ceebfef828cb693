// The references the system proposes for a group from its shots: role pictures, the voices of
// its speakers, and its scene and prop pictures.
import { isMainOnlyProject } from "@/lib/assets/prompts/imagePrompts";
import { nameKey, textOf } from "@/lib/storyboard";
import { conventionalPicturePath, findPropPicture, findScenePicture, findVoiceFile } from "./assetFileIndex";
import { SUBTYPE_VOICE, normalizeReferenceAssetInfos, type ReferenceAssetInfo, type ReferenceInput } from "./referenceInfo";
import { dedupeReferences } from "./dedupeReferences";
import { isIgnoredName, type ReferenceContext } from "./referenceContext";
import type { ReferenceGroup, ReferenceProject } from "./referenceTypes";
import { voiceSourceOf, rolePictureForShot, bestPictures } from "./rolePictures";
import { refsOf, shotRefRoleKey } from "./shotRefs";
import { groupSpeakingRoles } from "./speakers";

/** The references the system proposes for a group from its shots. */
export function systemReferences(project: ReferenceProject, group: Pick<ReferenceGroup, "scenes">, context: ReferenceContext): ReferenceAssetInfo[] {
  const mainOnly = isMainOnlyProject(project);
  const pictures: ReferenceInput[] = [];
  for (const shot of group.scenes) {
    const seen = new Set<string>();
    for (const ref of refsOf(shot)) {
      if (ref.kind !== "character") continue;
      const name = textOf(ref.name) || shotRefRoleKey(ref);
      const key = nameKey(name);
      if (!key || seen.has(key)) continue;
      seen.add(key);
      if (isIgnoredName(context, "character", name)) continue;
      const found = rolePictureForShot(project, shot, name, context);
      if (found) pictures.push(found);
    }
  }
  const list: (ReferenceInput | ReferenceAssetInfo)[] = bestPictures(normalizeReferenceAssetInfos(pictures), mainOnly);
  for (const role of groupSpeakingRoles(group, context)) {
    if (isIgnoredName(context, "character", role)) continue;
    const voice = findVoiceFile(context.index, role);
    if (!voice) continue;
    const source = voiceSourceOf(context, role);
    list.push({ kind: "character", name: role, path: voice, reference_subtype: SUBTYPE_VOICE, media_type: "audio", requires_asset: false, voice_role_name: role, ...(source ? { voice_source: source } : {}) });
  }
  const places = new Set<string>();
  for (const shot of group.scenes) {
    for (const ref of refsOf(shot)) {
      if (ref.kind !== "scene" && ref.kind !== "prop") continue;
      const kind = ref.kind;
      const name = textOf(ref.name);
      const key = `${kind}\n${nameKey(name)}`;
      if (!name || places.has(key) || isIgnoredName(context, kind, name)) continue;
      places.add(key);
      const own = ref.paths?.[0] ?? "";
      const path =
        (kind === "scene" ? findScenePicture(context.index, name) : findPropPicture(context.index, name)) ||
        (own && ref.mediaType === "image" ? own : "") ||
        conventionalPicturePath(kind, name);
      list.push({ kind, name, path, reference_subtype: textOf(ref.referenceSubtype), media_type: "image", requires_asset: false });
    }
  }
  return dedupeReferences(list);
}
