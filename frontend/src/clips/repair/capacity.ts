// Whether a group's references can be brought under a profile's limits by the planned
// reductions: prop boards and role reference videos that carry a picture and a voice at once.
import { videoGroupProfile } from "@/lib/storyboard/videoGroupProfile";
import type { ReferenceInfo } from "../grouping/types";
import { mediaTypeOf } from "../prompts/groupPrompt";

export interface GroupCapacityEstimate {
  feasible: boolean;
  imageCount: number;
  videoCount: number;
  audioCount: number;
  maxImageCount: number;
  propCompositeSavings: number;
  requiredVideoConversions: number;
}

/** What the estimate asks of the asset files and of the reference rules. */
export interface CapacityLookups {
  /** The role a character reference stands for. */
  roleKey(reference: ReferenceInfo): string;
  /** The members of the next prop board on the working list, or null when no board can be made. */
  nextPropBoard(references: readonly ReferenceInfo[]): readonly ReferenceInfo[] | null;
  hasIndexVisual(role: string): boolean;
  hasIndexVoice(role: string): boolean;
  hasRoleVideo(role: string): boolean;
}

export function estimateGroupCapacity(references: readonly ReferenceInfo[], lookups: CapacityLookups, imageLimit: number, profileId = "standard-15s"): GroupCapacityEstimate {
  const profile = videoGroupProfile(profileId);
  const media = references.map(mediaTypeOf);
  const images = media.filter((type) => type === "image").length;
  const videos = media.filter((type) => type === "video").length;
  const audios = media.filter((type) => type === "audio").length;

  let working = [...references];
  let savings = 0;
  for (;;) {
    const members = lookups.nextPropBoard(working);
    if (!members || members.length < 2) break;
    savings += members.length - 1;
    const first = working.indexOf(members[0]);
    const planned: ReferenceInfo = { kind: "prop", name: members.map((member) => String(member.name ?? "")).join(" + "), media_type: "image", reference_subtype: "道具参考板", composite_prop_names: members.map((member) => member.name) };
    working = working.filter((reference) => !members.includes(reference));
    working.splice(Math.max(0, Math.min(first, working.length)), 0, planned);
  }

  const freeVideoSlots = Math.max(0, profile.maxVideos - videos);
  const imageRoles = new Set<string>();
  const audioRoles = new Set<string>();
  for (const reference of references) {
    if (reference.kind !== "character") continue;
    const role = lookups.roleKey(reference);
    if (!role) continue;
    const type = mediaTypeOf(reference);
    if (type === "image") imageRoles.add(role);
    else if (type === "audio") audioRoles.add(role);
  }
  const convertibleAudio = new Set([...audioRoles].filter((role) => imageRoles.has(role) || lookups.hasIndexVisual(role) || lookups.hasRoleVideo(role)));
  const convertibleImage = new Set([...imageRoles].filter((role) => audioRoles.has(role) || lookups.hasIndexVoice(role) || lookups.hasRoleVideo(role)));
  const excessAudios = Math.max(0, audios - profile.maxAudios);
  const freedImages = Math.min(excessAudios, [...convertibleAudio].filter((role) => imageRoles.has(role)).length);
  const imagesLeft = images - savings - freedImages;
  const excessImages = Math.max(0, imagesLeft - imageLimit);
  const required = excessAudios + excessImages;
  const either = new Set([...convertibleAudio, ...convertibleImage]);
  return {
    feasible: videos <= profile.maxVideos && excessAudios <= convertibleAudio.size && required <= either.size && required <= freeVideoSlots,
    imageCount: images,
    videoCount: videos,
    audioCount: audios,
    maxImageCount: imageLimit,
    propCompositeSavings: savings,
    requiredVideoConversions: required,
  };
}
