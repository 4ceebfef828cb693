// The shots of a group that still lack a scene, prop or character picture.
import { toProjectRelativePath } from "@/lib/paths";
import { chineseCollator, nameKey, shotInRange, textOf, type PickText } from "@/lib/storyboard";
import { findMainPicture, findPropPicture, findScenePicture, findTurnaround, findWardrobeTurnaround, indexHasFile, type AssetFileIndex } from "./assetFileIndex";
import { SUBTYPE_MAIN, SUBTYPE_TURNAROUND, isWardrobeReference, isWebPath, parseWardrobeName, roleOfName } from "./referenceInfo";
import { isIgnoredName, type ReferenceContext } from "./referenceContext";
import type { ReferenceShotRef, ReferenceShot, ReferenceGroup, ReferenceProject } from "./referenceTypes";
import { refsOf, shotRefRoleKey, shotRefInfo } from "./shotRefs";

function ownPathExists(project: ReferenceProject, path: string, index: AssetFileIndex): boolean {
  if (!path) return false;
  if (isWebPath(path)) return true;
  const relative = toProjectRelativePath(project, path);
  return Boolean(relative) && indexHasFile(index, relative);
}

function compareShots(a: ReferenceShot, b: ReferenceShot): number {
  const parse = (shot: ReferenceShot) => {
    const match = /EP(\d+)_SC(\d+)/i.exec(shot.sceneId);
    return match ? [Number(match[1]), Number(match[2])] : [shot.partNum, 0];
  };
  const [ea, sa] = parse(a);
  const [eb, sb] = parse(b);
  return ea - eb || sa - sb || chineseCollator.compare(a.sceneId, b.sceneId);
}

function roleHasPicture(project: ReferenceProject, shot: ReferenceShot, roleName: string, refs: readonly ReferenceShotRef[], context: ReferenceContext): boolean {
  const { index } = context;
  const role = roleOfName(roleName);
  for (const ref of refs) {
    const info = shotRefInfo(ref);
    if (!info || info.media_type !== "image") continue;
    if (isWardrobeReference(info) && ownPathExists(project, info.path, index)) return true;
    if ((info.reference_subtype === SUBTYPE_TURNAROUND || info.reference_subtype === SUBTYPE_MAIN) && ownPathExists(project, info.path, index)) return true;
  }
  const asWardrobe = parseWardrobeName(roleName);
  if (asWardrobe && findWardrobeTurnaround(index, asWardrobe.name)) return true;
  for (const entry of context.wardrobeByPart[shot.partNum] ?? []) {
    if (nameKey(entry.name) === nameKey(role) && shotInRange(shot.sceneId, entry.fromScene, entry.toScene) && findWardrobeTurnaround(index, entry.assetName)) return true;
  }
  return Boolean(findTurnaround(index, role) || findMainPicture(index, role));
}

/** "分镜 {id} 缺少参考图：…" per shot that lacks a scene, prop or character picture. */
export function missingReferenceLines(project: ReferenceProject, group: Pick<ReferenceGroup, "scenes">, context: ReferenceContext, pick: PickText): string[] {
  const { index } = context;
  const narrators = new Set(context.systemNarrators.map(nameKey));
  const lines: string[] = [];
  for (const shot of [...group.scenes].sort(compareShots)) {
    const missing: Record<"scene" | "prop" | "character", string[]> = { scene: [], prop: [], character: [] };
    const seen = new Set<string>();
    for (const ref of refsOf(shot)) {
      if (ref.kind !== "scene" && ref.kind !== "prop" && ref.kind !== "character") continue;
      const kind = ref.kind;
      const name = textOf(ref.name) || (kind === "character" ? shotRefRoleKey(ref) : "");
      const key = `${kind}\n${nameKey(name)}`;
      if (!name || seen.has(key) || isIgnoredName(context, kind, name)) continue;
      seen.add(key);
      if (kind === "character") {
        if (narrators.has(nameKey(roleOfName(name)))) continue;
        const own = refsOf(shot).filter((item) => item.kind === "character" && nameKey(shotRefRoleKey(item)) === nameKey(roleOfName(name)));
        if (!roleHasPicture(project, shot, name, own, context)) missing.character.push(name);
        continue;
      }
      const found = kind === "scene" ? findScenePicture(index, name) : findPropPicture(index, name);
      if (!found && !ownPathExists(project, ref.paths?.[0] ?? "", index)) missing[kind].push(name);
    }
    const pieces = [
      missing.scene.length ? pick(`场景（${missing.scene.join(" ")}）`, `Scene (${missing.scene.join(" ")})`) : "",
      missing.prop.length ? pick(`道具（${missing.prop.join(" ")}）`, `Prop (${missing.prop.join(" ")})`) : "",
      missing.character.length ? pick(`角色（${missing.character.join(" ")}）`, `Character (${missing.character.join(" ")})`) : "",
    ].filter(Boolean);
    if (pieces.length) lines.push(pick(`分镜 ${shot.sceneId} 缺少参考图：`, `Shot ${shot.sceneId} is missing references: `) + pieces.join(" "));
  }
  return lines;
}
