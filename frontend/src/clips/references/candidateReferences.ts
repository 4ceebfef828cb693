// The alternatives the reference editors offer for a group: its choice, the system's proposal,
// each role's files and every asset file of the index.
import { nameKey } from "@/lib/storyboard";
import { CHARACTERS_DIR, MULTI_VIEW_DIR, PROPS_DIR, ROLE_VIDEO_DIR, SCENE_DIRS, VOICES_DIR, WARDROBE_ROOT, findMainPicture, findRoleReferenceVideo, findTurnaround, findVoiceFile, type AssetFileIndex } from "./assetFileIndex";
import { SUBTYPE_MAIN, SUBTYPE_ROLE_VIDEO, SUBTYPE_TURNAROUND, SUBTYPE_VOICE, SUBTYPE_WARDROBE_VIDEO, LOCAL_REFERENCE_SUFFIX, normalizeReferenceAssetInfos, parseWardrobeName, pathExtension, roleKeyOf, stemOf, type ReferenceAssetInfo, type ReferenceInput, type ReferenceMediaType } from "./referenceInfo";
import type { ReferenceGroup, ReferenceProject } from "./referenceTypes";
import { picture, wardrobePicture } from "./rolePictures";
import { absoluteReferences } from "./submissionReferences";

const SUBTYPE_OF_INDEX: Record<ReferenceMediaType, string> = { image: SUBTYPE_MAIN, video: SUBTYPE_ROLE_VIDEO, audio: SUBTYPE_VOICE };

function indexOnlyCandidates(index: AssetFileIndex): ReferenceInput[] {
  const list: ReferenceInput[] = [];
  const each = (dir: string, kind: "image" | "video" | "audio", make: (name: string, path: string) => ReferenceInput | null) => {
    const extensions = kind === "image" ? ["png", "jpg", "jpeg", "webp"] : kind === "video" ? ["mp4", "mov", "m4v"] : ["mp3", "wav", "m4a", "aac"];
    for (const file of index.files[dir] ?? []) {
      if (!extensions.includes(pathExtension(file))) continue;
      const made = make(stemOf(file), `${dir}/${file}`);
      if (made) list.push(made);
    }
  };
  const TURNAROUND_SUFFIX = /(?:_three_views?|_3view|_三视图)$/i;
  each(CHARACTERS_DIR, "image", (stem, path) =>
    TURNAROUND_SUFFIX.test(stem) ? picture(stem.replace(TURNAROUND_SUFFIX, ""), path, SUBTYPE_TURNAROUND, "") : picture(stem, path, SUBTYPE_MAIN, ""),
  );
  each(MULTI_VIEW_DIR, "image", (stem, path) => picture(stem.replace(TURNAROUND_SUFFIX, ""), path, SUBTYPE_TURNAROUND, ""));
  each(ROLE_VIDEO_DIR, "video", (stem, path) => {
    const role = stem.endsWith(LOCAL_REFERENCE_SUFFIX) ? stem.slice(0, -LOCAL_REFERENCE_SUFFIX.length) : stem;
    return { kind: "character", name: role, path, reference_subtype: SUBTYPE_ROLE_VIDEO, media_type: "video", requires_asset: true, voice_role_name: role };
  });
  each(VOICES_DIR, "audio", (stem, path) => {
    const role = stem.replace(/_from_ref_video$/i, "");
    return { kind: "character", name: role, path, reference_subtype: SUBTYPE_VOICE, media_type: "audio", requires_asset: false, voice_role_name: role };
  });
  for (const dir of SCENE_DIRS) each(dir, "image", (stem, path) => ({ kind: "scene", name: stem.replace(/^scene_/i, ""), path, media_type: "image", requires_asset: false }));
  each(PROPS_DIR, "image", (stem, path) => ({ kind: "prop", name: stem.replace(/^prop_/i, ""), path, media_type: "image", requires_asset: false }));
  for (const dir of Object.keys(index.files)) {
    const match = new RegExp(`^${WARDROBE_ROOT}/(EP\\d+)(/videos)?$`, "i").exec(dir);
    if (!match) continue;
    const video = Boolean(match[2]);
    each(dir, video ? "video" : "image", (stem, path) => {
      const parsed = parseWardrobeName(video ? stem.replace(new RegExp(`${LOCAL_REFERENCE_SUFFIX}$`), "") : stem);
      if (!parsed) return null;
      if (!video) return wardrobePicture(parsed.name, path, "");
      return {
        kind: "character",
        name: parsed.name,
        path,
        reference_subtype: SUBTYPE_WARDROBE_VIDEO,
        media_type: "video",
        requires_asset: true,
        voice_role_name: parsed.role,
        wardrobe_base_role_name: parsed.role,
        wardrobe_from_sc: parsed.from,
        wardrobe_to_sc: parsed.to,
      };
    });
  }
  return list;
}

/** What the editors offer for a group: its choice, the system's proposal, each role's files, and the index. */
export function candidateReferences(project: ReferenceProject, group: ReferenceGroup, index: AssetFileIndex): ReferenceAssetInfo[] {
  const chosen = normalizeReferenceAssetInfos(group.promptReferenceAssetInfos);
  const system = normalizeReferenceAssetInfos(group.systemReferenceAssetInfos);
  const merged: ReferenceInput[] = [...chosen, ...(system.length ? system : [])];
  const roles: string[] = [];
  for (const ref of merged) {
    if (ref.kind !== "character") continue;
    const role = roleKeyOf(ref as ReferenceAssetInfo);
    if (role && !roles.some((item) => nameKey(item) === nameKey(role))) roles.push(role);
  }
  for (const role of roles) {
    const found: Array<[string | null, ReferenceMediaType, string]> = [
      [findTurnaround(index, role), "image", SUBTYPE_TURNAROUND],
      [findMainPicture(index, role), "image", SUBTYPE_MAIN],
      [findRoleReferenceVideo(index, role), "video", SUBTYPE_ROLE_VIDEO],
      [findVoiceFile(index, role), "audio", SUBTYPE_VOICE],
    ];
    for (const [path, media, subtype] of found) {
      if (!path) continue;
      merged.push({ kind: "character", name: role, path, reference_subtype: subtype || SUBTYPE_OF_INDEX[media], media_type: media, requires_asset: media !== "audio", voice_role_name: role });
    }
  }
  merged.push(...indexOnlyCandidates(index));
  return absoluteReferences(project, normalizeReferenceAssetInfos(merged));
}
