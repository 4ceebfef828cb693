// Cutting a part's shots again into consecutive groups that fit a model's reference limits,
// keeping as many of the user's cuts as possible and never touching groups that have clips.
import { episodeLabel } from "@/lib/storyboard/shotIds";
import { videoGroupProfile } from "@/lib/storyboard/videoGroupProfile";
import type { PickText } from "@/lib/storyboard/values";
import { groupTitle } from "../grouping/labels";
import { groupTargetSeconds } from "../grouping/models";
import { blankVideoGroup, type ClipShotLike, type VideoGroup } from "../grouping/types";

export const REPAIR_REASON = "为满足参考素材数量上限自动调整";
const SMALLEST_GROUP_SECONDS = 5;
const BALANCE_SECONDS = 10;

export interface GroupAdjustment {
  partNum: number;
  beforeGroupCount: number;
  afterGroupCount: number;
  affectedSceneIds: string[];
  summary: string;
}

export interface GroupRepairResult {
  payloadsByPart: Record<string, Record<string, { group: string[]; reason: string }>>;
  groups: VideoGroup[];
  adjustments: GroupAdjustment[];
}

export interface GroupRepairInput {
  groups: readonly VideoGroup[];
  shots: readonly ClipShotLike[];
  targetGroupIds: readonly string[];
  tailFrameContinuity?: boolean;
  /** Whether a group's references fit under the image limit after the planned reductions. */
  capacityTest: (group: VideoGroup, imageLimit: number) => boolean;
  /** A new group of the given shots with its system prompt and references. */
  systemGroup?: (group: VideoGroup) => VideoGroup;
  profileId?: string;
  pick: PickText;
}

export class GroupRepairError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "GroupRepairError";
  }
}

const ID_NUMBERS = /^EP(\d+)_SC(\d+)$/i;

/** Shots of one part in episode, shot and id order. */
export function sortPartShots(shots: readonly ClipShotLike[]): ClipShotLike[] {
  const numbers = (shot: ClipShotLike): [number, number] => {
    const match = ID_NUMBERS.exec(shot.sceneId.trim());
    return match ? [Number(match[1]), Number(match[2])] : [shot.partNum, 0];
  };
  return [...shots].sort((a, b) => {
    const [ea, sa] = numbers(a);
    const [eb, sb] = numbers(b);
    return ea - eb || sa - sb || a.sceneId.localeCompare(b.sceneId);
  });
}

const addSeconds = (total: number, value: number) => Number((total + value).toFixed(12));
const shotSeconds = (shot: ClipShotLike) => (shot.duration > 0 ? shot.duration : 1);
const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, i) => id.toUpperCase() === b[i].toUpperCase());

interface SearchState {
  segments: { start: number; end: number }[];
  matchedOriginalBoundaries: number;
  boundaryDistance: number;
  durationImbalance: number;
  order: number;
}

function better(next: SearchState, held: SearchState): boolean {
  if (next.matchedOriginalBoundaries !== held.matchedOriginalBoundaries) return next.matchedOriginalBoundaries > held.matchedOriginalBoundaries;
  if (next.boundaryDistance !== held.boundaryDistance) return next.boundaryDistance < held.boundaryDistance;
  return next.durationImbalance < held.durationImbalance;
}

interface PartRepair {
  payload: Record<string, { group: string[]; reason: string }>;
  adjustment: GroupAdjustment;
}

function repairPart(input: GroupRepairInput, partNum: number, partGroups: VideoGroup[], targetIds: Set<string>): PartRepair | null {
  const { pick } = input;
  const profile = videoGroupProfile(input.profileId);
  const target = groupTargetSeconds(input.profileId);
  const tail = Boolean(input.tailFrameContinuity);
  const shots = sortPartShots(input.shots.filter((shot) => shot.partNum === partNum));
  const position = new Map(shots.map((shot, index) => [shot.sceneId.toUpperCase(), index]));
  const firstPosition = (group: VideoGroup) => Math.min(...group.sceneIds.map((id) => position.get(id.toUpperCase()) ?? Number.POSITIVE_INFINITY));
  const imageLimitAt = (start: number) => (tail && start > 0 ? profile.maxImages - 1 : profile.maxImages);
  const targets = partGroups.filter((group) => targetIds.has(group.id));

  if (targets.every((group) => input.capacityTest(group, imageLimitAt(firstPosition(group))))) return null;

  const n = shots.length;
  const oldBoundaries = new Set<number>();
  partGroups.slice(0, -1).forEach((group) => {
    const last = Math.max(...group.sceneIds.map((id) => position.get(id.toUpperCase()) ?? -1));
    if (last >= 0) oldBoundaries.add(last + 1);
  });
  const distanceOf = (p: number) => (oldBoundaries.size ? Math.min(...[...oldBoundaries].map((b) => Math.abs(p - b))) : p);

  const locked = partGroups
    .filter((group) => group.sceneIds.some((id) => shots[position.get(id.toUpperCase()) ?? -1]?.videoPath))
    .map((group) => {
      const places = group.sceneIds.map((id) => position.get(id.toUpperCase())).filter((p): p is number => p !== undefined);
      return { start: Math.min(...places), end: Math.max(...places) + 1 };
    });
  const targetShots = new Set(targets.flatMap((group) => group.sceneIds.map((id) => id.toUpperCase())));

  const states = new Map<string, SearchState>();
  const stateKey = (end: number, count: number) => `${end}:${count}`;
  let created = 0;
  states.set(stateKey(0, 0), { segments: [], matchedOriginalBoundaries: 0, boundaryDistance: 0, durationImbalance: 0, order: created++ });

  for (let start = 0; start < n; start += 1) {
    const here = [...states.entries()].filter(([key]) => Number(key.split(":")[0]) === start).map(([key, state]) => ({ count: Number(key.split(":")[1]), state }));
    if (!here.length) continue;
    let seconds = 0;
    for (let end = start + 1; end <= n; end += 1) {
      seconds = addSeconds(seconds, shotSeconds(shots[end - 1]));
      if (seconds > target) break;
      if (seconds < SMALLEST_GROUP_SECONDS) continue;
      const coincides = locked.some((span) => span.start === start && span.end === end);
      if (!coincides && locked.some((span) => start < span.end && span.start < end)) continue;
      const ids = shots.slice(start, end).map((shot) => shot.sceneId);
      const holdsTarget = ids.some((id) => targetShots.has(id.toUpperCase()));
      let accepted = coincides && !holdsTarget;
      if (!accepted) {
        const existing = partGroups.find((group) => sameList(group.sceneIds, ids));
        const candidate =
          existing ??
          freshGroup(input, {
            id: `${episodeLabel(partNum)}-automatic-${ids.join("-")}`,
            groupKey: "1",
            order: 1,
            partNum,
            sceneIds: ids,
            reason: REPAIR_REASON,
            scenes: shots.slice(start, end),
          });
        accepted = input.capacityTest(candidate, imageLimitAt(start));
      }
      if (!accepted) continue;
      const atEnd = end === n;
      const matched = !atEnd && oldBoundaries.has(end);
      for (const { count, state } of here) {
        const next: SearchState = {
          segments: [...state.segments, { start, end }],
          matchedOriginalBoundaries: state.matchedOriginalBoundaries + (matched ? 1 : 0),
          boundaryDistance: state.boundaryDistance + (!atEnd && !matched ? distanceOf(end) : 0),
          durationImbalance: state.durationImbalance + Math.abs(BALANCE_SECONDS - seconds),
          order: 0,
        };
        const key = stateKey(end, count + 1);
        const held = states.get(key);
        if (!held) states.set(key, { ...next, order: created++ });
        else if (better(next, held)) states.set(key, { ...next, order: held.order });
      }
    }
  }

  const oldCount = partGroups.length;
  const finals = [...states.entries()]
    .filter(([key]) => Number(key.split(":")[0]) === n && n > 0)
    .map(([key, state]) => ({ count: Number(key.split(":")[1]), state }))
    .sort((a, b) => {
      const cuts = (entry: { count: number; state: SearchState }) => oldCount - 1 + Math.max(0, entry.count - 1) - 2 * entry.state.matchedOriginalBoundaries;
      return (
        Math.abs(a.count - oldCount) - Math.abs(b.count - oldCount) ||
        cuts(a) - cuts(b) ||
        a.state.boundaryDistance - b.state.boundaryDistance ||
        a.state.durationImbalance - b.state.durationImbalance ||
        a.state.order - b.state.order
      );
    });
  const chosen = finals[0];
  if (!chosen) {
    const titles = targets.map((group) => groupTitle(group, pick)).join(pick("、", ", "));
    throw new GroupRepairError(
      pick(
        `${titles} 的参考素材无法通过移动或重新划分连续 SC 自动满足上限。请检查是否存在单个 SC 自身参考图过多，或已生成视频的相邻 GROUP 锁定了可调整边界。`,
        `The reference assets for ${titles} cannot be brought under the limits by moving or repartitioning consecutive scenes. Check whether one scene alone has too many references or generated neighboring GROUPs lock the required boundaries.`,
      ),
    );
  }
  const lists = chosen.state.segments.map((segment) => shots.slice(segment.start, segment.end).map((shot) => shot.sceneId));
  if (lists.length === oldCount && lists.every((list, i) => sameList(list, partGroups[i].sceneIds))) return null;

  const payload: PartRepair["payload"] = {};
  lists.forEach((list, i) => {
    payload[String(i + 1)] = { group: list, reason: REPAIR_REASON };
  });
  const groupOf = (lists2: readonly (readonly string[])[]) => {
    const map = new Map<string, string>();
    for (const list of lists2) {
      const key = list.map((id) => id.toUpperCase()).join("|");
      for (const id of list) map.set(id.toUpperCase(), key);
    }
    return map;
  };
  const before = groupOf(partGroups.map((group) => group.sceneIds));
  const after = groupOf(lists);
  const affected = shots.map((shot) => shot.sceneId).filter((id) => before.get(id.toUpperCase()) !== after.get(id.toUpperCase()));
  const ep = episodeLabel(partNum);
  return {
    payload,
    adjustment: {
      partNum,
      beforeGroupCount: oldCount,
      afterGroupCount: lists.length,
      affectedSceneIds: affected,
      summary: pick(
        `${ep} 已自动调整 ${affected.length} 个 SC 的 GROUP 边界，分组数 ${oldCount} → ${lists.length}。`,
        `${ep} automatically adjusted GROUP boundaries for ${affected.length} scene(s); GROUP count ${oldCount} → ${lists.length}.`,
      ),
    },
  };
}

function freshGroup(input: GroupRepairInput, fields: Parameters<typeof blankVideoGroup>[0]): VideoGroup {
  const group = blankVideoGroup(fields);
  return input.systemGroup ? input.systemGroup(group) : group;
}

/** The repaired grouping of every part that holds a target group and does not fit as it is. */
export function repairGroupsForReferenceLimits(input: GroupRepairInput): GroupRepairResult {
  const targetIds = new Set(input.targetGroupIds);
  const parts = [...new Set(input.groups.filter((group) => targetIds.has(group.id)).map((group) => group.partNum))].sort((a, b) => a - b);
  const payloadsByPart: GroupRepairResult["payloadsByPart"] = {};
  const adjustments: GroupAdjustment[] = [];
  for (const partNum of parts) {
    const partGroups = input.groups.filter((group) => group.partNum === partNum).sort((a, b) => a.order - b.order);
    const repaired = repairPart(input, partNum, partGroups, targetIds);
    if (!repaired) continue;
    payloadsByPart[String(partNum)] = repaired.payload;
    adjustments.push(repaired.adjustment);
  }
  if (!adjustments.length) return { payloadsByPart, groups: [...input.groups], adjustments };

  const shotById = new Map(input.shots.map((shot) => [shot.sceneId.toUpperCase(), shot]));
  const groups: VideoGroup[] = input.groups.filter((group) => !Object.hasOwn(payloadsByPart, String(group.partNum)));
  for (const [partText, payload] of Object.entries(payloadsByPart)) {
    const partNum = Number(partText);
    const old = input.groups.filter((group) => group.partNum === partNum);
    for (const [key, entry] of Object.entries(payload)) {
      const fields = {
        id: `${episodeLabel(partNum)}-${key}`,
        groupKey: key,
        order: Number(key),
        partNum,
        sceneIds: entry.group,
        reason: entry.reason,
        scenes: entry.group.map((id) => shotById.get(id.toUpperCase())).filter((shot): shot is ClipShotLike => Boolean(shot)),
      };
      const kept = old.find((group) => sameList(group.sceneIds, entry.group));
      groups.push(
        kept
          ? {
              ...blankVideoGroup(fields),
              prompt: kept.prompt,
              promptText: kept.promptText,
              rewrittenPrompt: kept.rewrittenPrompt,
              systemRewrittenPrompt: kept.systemRewrittenPrompt,
              systemPrompt: kept.systemPrompt,
              systemReferenceAssetInfos: kept.systemReferenceAssetInfos,
              promptReferenceAssetInfos: kept.promptReferenceAssetInfos,
              promptReferenceAssets: kept.promptReferenceAssets,
              promptReferenceSelectionManual: kept.promptReferenceSelectionManual,
              directorNote: kept.directorNote,
              groupModeLabel: kept.groupModeLabel,
              videoFailureMessage: kept.videoFailureMessage,
            }
          : freshGroup(input, fields),
      );
    }
  }
  groups.sort((a, b) => a.partNum - b.partNum || a.order - b.order);
  return { payloadsByPart, groups, adjustments };
}
