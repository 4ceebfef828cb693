// The shortcut menu beside the group list: one entry per part with shots, the open part's groups
// under it, and which cards the list shows for the part or group the user chose.
import { episodeLabel } from "@/lib/storyboard/shotIds";
import { groupLabel } from "@/lib/storyboard/videoGroupEntries";
import type { PickText } from "@/lib/storyboard/values";

export interface MenuGroupSource {
  id: string;
  partNum: number;
  order: number;
  scenes: ReadonlyArray<{ videoPath?: string }>;
}

export interface GroupMenuItem {
  id: string;
  label: string;
  generating: boolean;
  hasClip: boolean;
}

export interface GroupMenuPart {
  partNum: number;
  episode: string;
  /** "{generated}/{groups}", or "待分组" for a part without shown groups. */
  count: string;
  pending: boolean;
  groups: GroupMenuItem[];
}

export interface GroupMenuInput {
  partsWithShots: readonly number[];
  /** The groups the section shows (confirmed parts), in order. */
  groups: readonly MenuGroupSource[];
  generatingIds: ReadonlySet<string>;
  pick: PickText;
}

export const groupHasClip = (group: Pick<MenuGroupSource, "scenes">) => group.scenes.some((shot) => Boolean(String(shot.videoPath ?? "").trim()));

export function buildGroupMenu({ partsWithShots, groups, generatingIds, pick }: GroupMenuInput): GroupMenuPart[] {
  return [...partsWithShots]
    .sort((a, b) => a - b)
    .map((partNum) => {
      const items = groups
        .filter((group) => group.partNum === partNum)
        .map((group) => {
          const generating = generatingIds.has(group.id);
          const hasClip = groupHasClip(group);
          // A group being made again says so rather than showing its older clip's tick.
          const suffix = generating ? pick(" · 生成中", " · Generating") : hasClip ? " ✓" : "";
          return { id: group.id, label: groupLabel(group.order, pick) + suffix, generating, hasClip };
        });
      const generated = items.filter((item) => item.hasClip).length;
      const pending = items.length === 0;
      return { partNum, episode: episodeLabel(partNum), count: pending ? pick("待分组", "Pending grouping") : `${generated}/${items.length}`, pending, groups: items };
    });
}

/** What the list shows: every group (no open part), one part's groups, or one group. */
export interface GroupListView {
  openPart: number | null;
  groupId: string | null;
}

/** The remembered choice; `openPart` undefined until the user picks, so the default applies. */
export interface StoredGroupListView {
  openPart?: number | null;
  groupId?: string | null;
}

export interface ConfirmedPart {
  partNum: number;
  /** Seconds since 1970 of its confirmation. */
  confirmedAt: number;
}

/** The part confirmed last; parts confirmed together give the later part. */
export function lastConfirmedPart(parts: readonly ConfirmedPart[]): number | null {
  let best: ConfirmedPart | null = null;
  for (const part of parts) {
    const at = Number.isFinite(part.confirmedAt) ? part.confirmedAt : 0;
    const bestAt = best && Number.isFinite(best.confirmedAt) ? best.confirmedAt : 0;
    if (!best || at > bestAt || (at === bestAt && part.partNum > best.partNum)) best = part;
  }
  return best?.partNum ?? null;
}

/**
 * The view for the current menu. A remembered part that no longer has shots falls back to the default
 * (the last confirmed part), and a remembered group is kept only while the open part still shows it.
 */
export function resolveGroupListView(stored: StoredGroupListView | undefined, menu: readonly GroupMenuPart[], confirmedParts: readonly ConfirmedPart[]): GroupListView {
  const known = (part: number | null | undefined): part is number => typeof part === "number" && menu.some((entry) => entry.partNum === part);
  const defaultPart = lastConfirmedPart(confirmedParts.filter((part) => known(part.partNum)));
  let openPart: number | null;
  if (stored?.openPart === null) openPart = null;
  else if (known(stored?.openPart)) openPart = stored.openPart;
  else openPart = known(defaultPart) ? defaultPart : null;
  const part = openPart === null ? undefined : menu.find((entry) => entry.partNum === openPart);
  const groupId = part && stored?.groupId && part.groups.some((group) => group.id === stored.groupId) ? stored.groupId : null;
  return { openPart, groupId };
}

/** Choosing a part opens it; choosing the open part again goes back to its groups, then to every group. */
export function chooseMenuPart(view: GroupListView, part: number): StoredGroupListView {
  if (view.openPart !== part) return { openPart: part, groupId: null };
  return view.groupId ? { openPart: part, groupId: null } : { openPart: null, groupId: null };
}

/** Choosing a group shows it alone; choosing it again shows its part. */
export function chooseMenuGroup(view: GroupListView, part: number, groupId: string): StoredGroupListView {
  return view.openPart === part && view.groupId === groupId ? { openPart: part, groupId: null } : { openPart: part, groupId };
}

export function filterGroupList<T extends { id: string; partNum: number }>(groups: readonly T[], view: GroupListView): T[] {
  if (view.groupId) return groups.filter((group) => group.id === view.groupId);
  if (view.openPart !== null) return groups.filter((group) => group.partNum === view.openPart);
  return [...groups];
}

export interface EmptyListInput {
  view: GroupListView;
  /** Parts that have a group file with groups. */
  groupedParts: readonly number[];
  unconfirmedParts: readonly number[];
}

/** The text of an empty list, for the open part or for the whole section. */
export function emptyGroupListText({ view, groupedParts, unconfirmedParts }: EmptyListInput, pick: PickText): string {
  const pendingGrouping = pick("该 EP 尚未完成分组", "This episode is pending grouping");
  const saveFirst = pick("请先保存当前分组方案", "Please save the current grouping first");
  if (view.openPart !== null) {
    if (!groupedParts.includes(view.openPart)) return pendingGrouping;
    if (unconfirmedParts.includes(view.openPart)) return saveFirst;
  } else if (unconfirmedParts.length) return saveFirst;
  return pick("暂无视频分组", "No video groups yet");
}
