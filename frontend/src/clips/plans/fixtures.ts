// Small projects of groups, shots and asset files for the reference tests.
import type { AssetFileIndex } from "../references/assetFileIndex";
import type { ReferenceShot, ReferenceShotRef } from "../references/referenceTypes";
import type { ReferenceInput } from "../references/referenceInfo";
import type { PlanMedia } from "./referencePlan";
import type { PlanGroup } from "./submission";

export const PROJECT = { id: "p1", projectPath: "/proj" };
export const zh = (text: string) => text;

export function indexOf(paths: readonly string[], times: Record<string, number> = {}): AssetFileIndex {
  const files: Record<string, string[]> = {};
  for (const path of paths) {
    const slash = path.lastIndexOf("/");
    (files[path.slice(0, slash)] ??= []).push(path.slice(slash + 1));
  }
  return { files, times };
}

export interface ShotSpec {
  id: string;
  speaker?: string;
  line?: string;
  characters?: string[];
  scenes?: string[];
  props?: string[];
  refs?: ReferenceShotRef[];
}

export function shot(spec: ShotSpec): ReferenceShot {
  const part = Number(/EP(\d+)/.exec(spec.id)?.[1] ?? 1);
  const refs: ReferenceShotRef[] = [
    ...(spec.characters ?? []).map((name) => ({ kind: "character", name })),
    ...(spec.scenes ?? []).map((name) => ({ kind: "scene", name })),
    ...(spec.props ?? []).map((name) => ({ kind: "prop", name })),
    ...(spec.refs ?? []),
  ];
  return { partNum: part, sceneId: spec.id, duration: 3, voiceContent: spec.line ?? (spec.speaker ? "台词" : "无"), narratorInstructions: spec.speaker ?? "无", assetRefs: refs };
}

export const picture = (role: string): ReferenceInput => ({ kind: "character", name: role, path: `assets/characters/multi-view/${role}_three_view.png`, reference_subtype: "角色三视图", media_type: "image", voice_role_name: role });
export const voice = (role: string): ReferenceInput => ({ kind: "character", name: role, path: `assets/characters/voices/${role}.wav`, reference_subtype: "角色说话声音", media_type: "audio", requires_asset: false, voice_role_name: role });
export const prop = (name: string): ReferenceInput => ({ kind: "prop", name, path: `assets/props/prop_${name}.png`, media_type: "image" });
export const scene = (name: string): ReferenceInput => ({ kind: "scene", name, path: `assets/scene/scene_${name}.png`, media_type: "image" });

export function group(order: number, shots: ReferenceShot[], system: readonly object[], extra: Partial<PlanGroup> = {}): PlanGroup {
  const part = shots[0]?.partNum ?? 1;
  return {
    id: `EP${String(part).padStart(2, "0")}-${order}`,
    groupKey: String(order),
    order,
    partNum: part,
    sceneIds: shots.map((item) => item.sceneId),
    scenes: shots,
    systemReferenceAssetInfos: system,
    promptReferenceAssetInfos: [],
    promptReferenceSelectionManual: false,
    rewrittenPrompt: "画面描述",
    ...extra,
  };
}

/** Durations by file name; counts probes and compositions. */
export function fakeMedia(seconds: Record<string, number>) {
  const probes: string[] = [];
  const boards: { images: string[]; output: string }[] = [];
  const media: PlanMedia = {
    async duration(path) {
      probes.push(path);
      await Promise.resolve();
      const name = path.slice(path.lastIndexOf("/") + 1);
      return seconds[name] ?? null;
    },
    async composeBoard(images, output) {
      boards.push({ images, output });
      await new Promise((resolve) => setTimeout(resolve, 5));
      return output;
    },
  };
  return { media, probes, boards };
}
