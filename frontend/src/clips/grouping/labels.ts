// Labels of video groups and the notes above the grouping controls.
import { groupDurationSeconds } from "@/lib/storyboard/videoGroupMap";
import { episodeLabel } from "@/lib/storyboard/shotIds";
import { groupLabel, groupNumeral } from "@/lib/storyboard/videoGroupEntries";
import type { PickText } from "@/lib/storyboard/values";
import { isThirtySecondProfile } from "./models";
import type { VideoGroup } from "./types";

/** 十二 for 12, 二十 for 20, 一零五 for 105; 0, negatives and non-numbers unchanged. */
export const chineseNumeral = (value: number | string) => groupNumeral(value);
export { groupLabel };

export function groupSeconds(group: Pick<VideoGroup, "scenes">): number {
  return groupDurationSeconds(group.scenes.map((shot) => shot.duration));
}

/** "EP01 · 第一组 · SC01 SC02 · 8秒". */
export function groupTitle(group: Pick<VideoGroup, "partNum" | "order" | "scenes" | "sceneIds">, pick: PickText): string {
  const pieces: string[] = [];
  if (group.partNum > 0) pieces.push(episodeLabel(group.partNum));
  pieces.push(groupLabel(group.order, pick));
  const shots = group.sceneIds
    .map((id) => /SC(\d+)\s*$/i.exec(id)?.[1])
    .filter(Boolean)
    .map((digits) => `SC${digits}`);
  if (shots.length) pieces.push(shots.join(" "));
  const seconds = groupSeconds(group);
  if (seconds > 0) pieces.push(pick(`${seconds}秒`, `${seconds}s`));
  return pieces.join(" · ");
}

export const AI_MODE_LABEL = "AI 帮我分组";

/** The label a stored grouping mode is shown with. */
export function groupModeLabel(mode: unknown, profileId: string | null | undefined): string {
  if (mode === "ai") return AI_MODE_LABEL;
  if (mode === "single") return "每个分镜一组";
  return isThirtySecondProfile(profileId) ? "凑足 30 秒一组" : "凑足 15 秒一组";
}

// The grouping files keep the mode as its Chinese label; the card shows it in the member's language.
const MODE_LABEL_TEXT: Record<string, [string, string]> = {
  [AI_MODE_LABEL]: [AI_MODE_LABEL, "AI grouping"],
  每个分镜一组: ["每个分镜一组", "One shot per group"],
  "凑足 15 秒一组": ["凑足 15 秒一组", "Fill 15 s per group"],
  "凑足 30 秒一组": ["凑足 30 秒一组", "Fill 30 s per group"],
};

/** A stored mode label in the member's language; a label of the member's own stays as it is. */
export function modeLabelText(label: string, pick: PickText): string {
  const pair = MODE_LABEL_TEXT[label.trim()];
  return pair ? pick(...pair) : label;
}

export interface GroupingNoteInput {
  unconfirmedParts: readonly number[];
  mismatchedParts: readonly number[];
  regroupParts: readonly number[];
}

export interface GroupingNote {
  text: string;
  kind: "unconfirmed" | "mismatch" | "regroup" | "info";
}

/** The first note that applies, in the order the user has to act on them. */
export function groupingHeaderNote(input: GroupingNoteInput, pick: PickText): GroupingNote {
  const labels = (parts: readonly number[]) => parts.map(episodeLabel);
  if (input.unconfirmedParts.length) {
    const eps = labels(input.unconfirmedParts);
    const text =
      eps.length <= 3
        ? pick(`${eps.join("、")} 分组待确认`, `${eps.join(", ")} groups need confirmation`)
        : pick(`${eps.slice(0, 3).join("、")} 等 ${eps.length} 个分组待确认`, `${eps.slice(0, 3).join(", ")} and ${eps.length} groups need confirmation`);
    return { text, kind: "unconfirmed" };
  }
  if (input.mismatchedParts.length) {
    const eps = labels(input.mismatchedParts);
    return {
      text: pick(
        `${eps.join("、")} 的已确认分组不匹配当前视频模型，请重新分组并确认后再生成视频。`,
        `${eps.join(", ")} confirmed groups do not match the selected video model. Regroup and confirm before generating videos.`,
      ),
      kind: "mismatch",
    };
  }
  if (input.regroupParts.length) {
    const eps = labels(input.regroupParts);
    return { text: pick(`${eps.join(" ")} 的分镜信息有变动需要重新分组。`, `${eps.join(" ")} storyboard info changed and needs regrouping.`), kind: "regroup" };
  }
  return { text: pick("AI 分组完成后自动生效", "AI groups apply automatically when complete"), kind: "info" };
}

/** A part confirmed without a profile fits only the standard profile. */
export function confirmedProfileMismatch(confirmedProfileId: string | null | undefined, currentProfileId: string): boolean {
  const confirmed = String(confirmedProfileId ?? "").trim();
  if (!confirmed) return currentProfileId !== "standard-15s";
  return confirmed !== currentProfileId;
}
