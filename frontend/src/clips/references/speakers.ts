// Who speaks in a shot and which roles speak in a group, for the voices a group needs.
import { nameKey, textOf } from "@/lib/storyboard";
import { roleOfName } from "./referenceInfo";
import type { ReferenceContext } from "./referenceContext";
import type { ReferenceShot, ReferenceGroup } from "./referenceTypes";
import { refsOf, shotRefRoleKey } from "./shotRefs";

const NO_LINE = new Set(["", "无", "无台词", "没有台词", "none", "null", "n/a", "no dialogue", "-"]);
const NO_SPEAKER = new Set(["", "无", "无台词", "none", "null", "n/a", "旁白", "narrator", "-"]);

export const shotHasLine = (shot: Pick<ReferenceShot, "voiceContent">) => !NO_LINE.has(textOf(shot.voiceContent).toLowerCase());

/** The role names a speaker is matched against: the scene role name, else the role key. */
export function groupRoleNames(shots: readonly ReferenceShot[]): string[] {
  const names: string[] = [];
  for (const shot of shots) {
    for (const ref of refsOf(shot)) {
      if (ref.kind !== "character") continue;
      const name = textOf(ref.sceneRoleName) || shotRefRoleKey(ref);
      if (name && !names.some((item) => item.toLowerCase() === name.toLowerCase())) names.push(name);
    }
  }
  return names;
}

/** Who speaks in a shot; "" for nobody. */
export function shotSpeaker(shot: Pick<ReferenceShot, "voiceContent" | "narratorInstructions">, roleNames: readonly string[], systemNarrators: readonly string[]): string {
  if (!shotHasLine(shot)) return "";
  const instructions = textOf(shot.narratorInstructions);
  const lower = instructions.toLowerCase();
  if (lower === "旁白" || lower === "narrator") return systemNarrators[0] ? roleOfName(systemNarrators[0]) : "";
  const narrator = systemNarrators.find((name) => name.toLowerCase() === lower);
  if (narrator) return roleOfName(narrator);
  if (NO_SPEAKER.has(lower)) return "";
  let best = "";
  for (const name of roleNames) {
    if (name && lower.includes(name.toLowerCase()) && name.length > best.length) best = name;
  }
  if (best) return roleOfName(best);
  const stripped = instructions.replace(/^(?:角色|说话者|speaker|character)\s*[:：]\s*/i, "");
  const cut = stripped.split(/[（(，,：:]/)[0].trim();
  return roleOfName(cut);
}

/** The speaking roles of a group, in order of first line. */
export function groupSpeakingRoles(group: Pick<ReferenceGroup, "scenes">, context: Pick<ReferenceContext, "systemNarrators">): string[] {
  const names = groupRoleNames(group.scenes);
  const roles: string[] = [];
  for (const shot of group.scenes) {
    const speaker = shotSpeaker(shot, names, context.systemNarrators);
    if (speaker && !roles.some((role) => nameKey(role) === nameKey(speaker))) roles.push(speaker);
  }
  return roles;
}
