// The picture a role is shown by in a shot (its wardrobe look, turnaround or main picture) and the
// best one per role and look.
import { isMainOnlyProject } from "@/lib/assets/prompts/imagePrompts";
import { nameKey, shotInRange, textOf } from "@/lib/storyboard";
import { findMainPicture, findTurnaround, findWardrobeTurnaround } from "./assetFileIndex";
import { SUBTYPE_MAIN, SUBTYPE_ROLE_VIDEO, SUBTYPE_TURNAROUND, SUBTYPE_VIDEO_POSTER, SUBTYPE_WARDROBE_MAIN, SUBTYPE_WARDROBE_TURNAROUND, folderNames, isWardrobeReference, parseWardrobeName, roleKeyOf, roleOfName, wardrobeNameOf, type ReferenceAssetInfo, type ReferenceInput } from "./referenceInfo";
import type { ReferenceContext } from "./referenceContext";
import type { ReferenceShotRef, ReferenceShot, ReferenceProject } from "./referenceTypes";
import { refsOf, shotRefRoleKey, shotRefInfo } from "./shotRefs";

export const voiceSourceOf = (context: ReferenceContext, role: string) => context.voiceSources[role] ?? context.voiceSources[role.toLowerCase()] ?? "";

function score(ref: ReferenceAssetInfo, mainOnly: boolean): number {
  const subtype = ref.reference_subtype;
  if (subtype === SUBTYPE_WARDROBE_TURNAROUND) return 3;
  const main = subtype === SUBTYPE_MAIN || subtype === SUBTYPE_WARDROBE_MAIN;
  const turnaround = subtype === SUBTYPE_TURNAROUND;
  if (mainOnly) return main ? 2 : turnaround ? 1 : 0;
  return turnaround ? 2 : main ? 1 : 0;
}

const lookOf = (ref: ReferenceAssetInfo) => (isWardrobeReference(ref) ? wardrobeNameOf(ref).toLowerCase() || "wardrobe" : "");

export function picture(role: string, path: string, subtype: string, source: string, extra: Partial<ReferenceInput> = {}): ReferenceInput {
  return {
    kind: "character",
    name: role,
    path,
    reference_subtype: subtype,
    media_type: "image",
    requires_asset: true,
    voice_role_name: roleOfName(role),
    ...(source ? { voice_source: source } : {}),
    ...extra,
  };
}

export function wardrobePicture(wardrobeName: string, path: string, source: string): ReferenceInput {
  const parsed = parseWardrobeName(wardrobeName);
  const role = parsed?.role ?? roleOfName(wardrobeName);
  return picture(parsed?.name ?? wardrobeName, path, SUBTYPE_WARDROBE_TURNAROUND, source, {
    voice_role_name: role,
    wardrobe_base_role_name: role,
    ...(parsed ? { wardrobe_from_sc: parsed.from, wardrobe_to_sc: parsed.to } : {}),
  });
}

const inHanddraw = (path: string) => folderNames(path).includes("handdraw");
const isVideoOrPoster = (ref: ReferenceShotRef) => ref.mediaType === "video" || ref.referenceSubtype === SUBTYPE_VIDEO_POSTER || ref.referenceSubtype === SUBTYPE_ROLE_VIDEO;

export function rolePictureForShot(project: ReferenceProject, shot: ReferenceShot, roleName: string, context: ReferenceContext): ReferenceInput | null {
  const { index } = context;
  const role = roleOfName(roleName);
  const source = voiceSourceOf(context, role);
  const own = refsOf(shot).filter((ref) => ref.kind === "character" && nameKey(shotRefRoleKey(ref)) === nameKey(role));
  const infos = own.map((ref) => ({ ref, info: shotRefInfo(ref) })).filter((item): item is { ref: ReferenceShotRef; info: ReferenceAssetInfo } => Boolean(item.info));
  infos.sort((a, b) => Number(isWardrobeReference(b.info)) - Number(isWardrobeReference(a.info)));
  const first = infos[0];
  if (first && isWardrobeReference(first.info) && first.info.media_type === "image") {
    const subtype = textOf(first.ref.referenceSubtype);
    if (subtype === SUBTYPE_WARDROBE_TURNAROUND || (!subtype && !inHanddraw(first.info.path))) {
      return wardrobePicture(wardrobeNameOf(first.info) || first.info.name, first.info.path, source);
    }
  }
  const asWardrobe = parseWardrobeName(roleName);
  if (asWardrobe) {
    const found = findWardrobeTurnaround(index, asWardrobe.name);
    if (found) return wardrobePicture(asWardrobe.name, found, source);
  }
  for (const entry of context.wardrobeByPart[shot.partNum] ?? []) {
    if (nameKey(entry.name) !== nameKey(role) || !shotInRange(shot.sceneId, entry.fromScene, entry.toScene)) continue;
    const found = findWardrobeTurnaround(index, entry.assetName);
    if (found) return wardrobePicture(entry.assetName, found, source);
  }
  const main = findMainPicture(index, role);
  if (isMainOnlyProject(project)) {
    if (main) return picture(role, main, SUBTYPE_MAIN, source);
  } else {
    const turnaround = findTurnaround(index, role);
    if (turnaround) return picture(role, turnaround, SUBTYPE_TURNAROUND, source);
    if (main) return picture(role, main, SUBTYPE_MAIN, source);
  }
  for (const { ref, info } of infos) {
    if (info.media_type !== "image" || isVideoOrPoster(ref)) continue;
    if (info.reference_subtype === SUBTYPE_TURNAROUND || info.reference_subtype === SUBTYPE_MAIN) return picture(role, info.path, info.reference_subtype, source);
  }
  return null;
}

/** The best picture per role and look, in order of first appearance. */
export function bestPictures(pictures: readonly ReferenceAssetInfo[], mainOnly: boolean): ReferenceAssetInfo[] {
  const slots = new Map<string, ReferenceAssetInfo>();
  for (const ref of pictures) {
    const value = score(ref, mainOnly);
    if (value <= 0) continue;
    const key = `${nameKey(roleKeyOf(ref))}\n${lookOf(ref)}`;
    const held = slots.get(key);
    if (!held || score(held, mainOnly) < value) slots.set(key, ref);
  }
  return [...slots.values()];
}
