// Storyboard image rows: shot pictures in assets/env, references, environment prompts, the prompt.
import { baseName, byPart, firstText, isObject, objects, paddedCompare, partOf, safeName, trimmed, type Json } from "../common";
import { resolveReferences, type AssetMode, type Reference, type ScenePropsFile } from "../sceneProps/model";
import type { Shot } from "../sceneScript/model";

export const ENV_DIR = "assets/env";
const PICTURE_EXT = /\.(png|jpe?g|webp|bmp)$/i;

export const shotPicturePath = (sceneId: string) => `${ENV_DIR}/${safeName(sceneId)}.png`;

/** The picture of a shot among the files of assets/env, or "". */
export function pictureOf(sceneId: string, envFiles: string[]): string {
  const name = envFiles.map(baseName).find((n) => PICTURE_EXT.test(n) && n.replace(PICTURE_EXT, "") === sceneId);
  return name ? `${ENV_DIR}/${name}` : "";
}

/** (shot id, prompt) pairs of one environment prompt file; a later pair wins. */
export function environmentPrompts(doc: unknown, into: Map<string, string>) {
  const promptOf = (v: unknown) => (typeof v === "string" ? v.trim() : isObject(v) ? firstText(v, ["图片生成提示词", "image_prompt", "imagePrompt", "prompt", "description", "scene_description"]) : "");
  const idOf = (v: Json) => firstText(v, ["scene_id", "sceneId", "scene_number", "sceneNumber"]).toUpperCase();
  const add = (id: string, prompt: string) => {
    if (id && prompt) into.set(id, prompt);
  };
  if (Array.isArray(doc)) objects(doc).forEach((o) => add(idOf(o), promptOf(o)));
  else if (isObject(doc) && Array.isArray(doc.scenes)) objects(doc.scenes).forEach((o) => add(idOf(o), promptOf(o)));
  else if (isObject(doc))
    for (const [key, value] of Object.entries(doc)) {
      if (isObject(value)) add(idOf(value) || key.trim().toUpperCase(), promptOf(value));
      else if (typeof value === "string") add(key.trim().toUpperCase(), value.trim());
    }
}

export function environmentFiles(names: string[]): string[] {
  return byPart(names.map((n) => ({ name: baseName(n), part: partOf(n, "environment_descriptions_part") })))
    .filter((f) => f.part !== null)
    .map((f) => `assets/script/${f.name}`);
}

export interface ImageRow {
  shot: Shot;
  prompt: string;
  picture: string;
  found: Reference[];
  missing: Reference[];
}

export function buildImageRows(input: { mode: AssetMode; shots: Shot[]; sceneProps: ScenePropsFile[]; envFiles: string[]; available: string[]; envPrompts: Map<string, string> }): ImageRow[] {
  const items = new Map<string, ScenePropsFile["shots"][number]>();
  for (const f of input.sceneProps) for (const s of f.shots) items.set(s.sceneId, s);
  return [...input.shots]
    .sort((a, b) => paddedCompare(a.sceneId, b.sceneId))
    .map((shot) => {
      let refs;
      if (input.mode === "legacy") {
        const item = items.get(shot.sceneId);
        refs = resolveReferences("legacy", { characters: item?.roles.length ? item.roles : shot.characters, scenes: item?.scenes ?? [], props: item?.props ?? [] }, input.available);
      } else refs = resolveReferences("reference-image-new", { characters: shot.characters, scenes: shot.scenes, props: shot.props }, input.available);
      const prompt = input.envPrompts.get(shot.sceneId) || [shot.sceneDescription, shot.videoDescription, shot.voiceContent, shot.title, shot.sceneId].map((s) => s.trim()).find(Boolean) || "";
      return { shot, prompt, picture: pictureOf(shot.sceneId, input.envFiles), ...refs };
    });
}

export function missingSummary(missing: Reference[]): string {
  if (!missing.length) return "参考图齐全";
  const label = { character: "角色", scene: "场景", prop: "道具" } as const;
  const groups = new Map<Reference["kind"], string[]>();
  for (const m of missing) groups.set(m.kind, [...(groups.get(m.kind) ?? []), m.name]);
  return [...groups].map(([kind, names]) => `${label[kind]}（${names.join("、")}）`).join(" ");
}

export function picturePrompt(row: ImageRow, style: string, edited: string | undefined): string {
  return [
    style.trim(),
    edited !== undefined ? edited.trim() : row.shot.sceneDescription.trim() || "参考图一致的分镜画面",
    row.found.length ? `参考图：${row.found.map((f) => f.label).join("，")}` : "",
    row.shot.videoDescription.trim() ? `【请你按照机位，只画出起始画面】${row.shot.videoDescription.trim()}` : "",
  ]
    .filter(Boolean)
    .join("，");
}

export const styleOf = (project: Json | null | undefined) => (isObject(project?.style) ? trimmed((project!.style as Json).description) : "");

/** Which rows run: skipping pictured ones, and rows with missing references unless allowed. */
export function eligibleRows(rows: ImageRow[], skipExisting: boolean, allowMissing: boolean): { eligible: ImageRow[]; leftOut: boolean } {
  const eligible = rows.filter((r) => !(skipExisting && r.picture)).filter((r) => !r.missing.length || allowMissing);
  return { eligible, leftOut: eligible.length < rows.length };
}
