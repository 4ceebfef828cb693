// A shot's asset references read as reference records, and the role each belongs to.
import { normalizeReferenceAssetInfos, roleKeyOf, type ReferenceAssetInfo } from "./referenceInfo";
import type { ReferenceShotRef, ReferenceShot } from "./referenceTypes";

export const refsOf = (shot: ReferenceShot): readonly ReferenceShotRef[] => shot.assetRefs ?? [];

/** The role a shot reference belongs to. */
export function shotRefRoleKey(ref: ReferenceShotRef): string {
  return roleKeyOf({ name: ref.name, path: ref.paths?.[0] ?? "", voice_role_name: ref.voiceRoleName, wardrobe_base_role_name: ref.wardrobeBaseRoleName });
}

/** A shot reference as a reference record; null when it names no usable file. */
export function shotRefInfo(ref: ReferenceShotRef): ReferenceAssetInfo | null {
  return (
    normalizeReferenceAssetInfos([
      {
        kind: ref.kind,
        name: ref.name,
        path: ref.paths?.[0] ?? "",
        reference_subtype: ref.referenceSubtype,
        media_type: ref.mediaType,
        voice_role_name: ref.voiceRoleName,
        wardrobe_base_role_name: ref.wardrobeBaseRoleName,
        wardrobe_from_sc: ref.wardrobeFromSc,
        wardrobe_to_sc: ref.wardrobeToSc,
      },
    ])[0] ?? null
  );
}
