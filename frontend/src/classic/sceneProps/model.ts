// Scene-prop files (four layouts, written back in the one read), picture paths, reference
// resolution and the image model reader; the storyboard image section uses them too.
import { pair } from "../texts";
import { baseName, firstText, isObject, objects, pad2, safeName, text, trimmed, type Json } from "../common";

export const SCENE_PROPS_DIR = "assets/sceneandprops";
export type Layout = "array" | "scenes" | "scene-map" | "items";

export interface AssetEntry {
  name: string;
  imageName: string;
  imagePath: string;
  rest: Json;
}

export interface ShotItem {
  sceneId: string;
  part: number;
  sourceFile: string;
  roles: string[];
  scenes: AssetEntry[];
  props: AssetEntry[];
  rest: Json;
  /** The shot's object as read (scene-map writes it back with its keys). */
  original: Json;
}

export interface ScenePropsFile {
  part: number;
  path: string;
  layout: Layout;
  doc: unknown;
  shots: ShotItem[];
}

export const scenePropsFileName = (part: number) => `scene_props_step1_part${pad2(part)}.json`;

const ASSET_KEYS = ["name", "image_name", "imageName", "image_path", "imagePath"];
function assetOf(entry: Json, nameKeys = ["name"]): AssetEntry {
  const rest: Json = {};
  for (const [k, v] of Object.entries(entry)) if (!ASSET_KEYS.includes(k)) rest[k] = v;
  return {
    name: firstText(entry, nameKeys),
    imageName: firstText(entry, ["image_name", "imageName"]),
    imagePath: firstText(entry, ["image_path", "imagePath"]),
    rest,
  };
}

const SHOT_KEYS = ["scene_id", "sceneId", "scene_number", "roles", "characters", "角色", "scenes", "scene", "场景", "props", "道具"];

function hasShotShape(value: unknown): boolean {
  if (!isObject(value)) return false;
  return isObject(value.scene) || isObject(value["场景"]) || ["props", "道具", "characters", "角色"].some((k) => Array.isArray(value[k]));
}

export function layoutOf(doc: unknown): Layout {
  if (Array.isArray(doc)) return "array";
  if (!isObject(doc)) return "items";
  if (Array.isArray(doc.scenes) && !Array.isArray(doc.items)) return "scenes";
  if (!Array.isArray(doc.items) && !Array.isArray(doc.scenes) && Object.values(doc).some(hasShotShape)) return "scene-map";
  return "items";
}

function shotOf(raw: Json, part: number, sourceFile: string, keyId = ""): ShotItem {
  const rolesRaw = Array.isArray(raw.roles) ? raw.roles : Array.isArray(raw.characters) ? raw.characters : Array.isArray(raw["角色"]) ? raw["角色"] : [];
  let scenes = objects(raw.scenes).map((e) => assetOf(e));
  if (!scenes.length) {
    const single = isObject(raw.scene) ? raw.scene : isObject(raw["场景"]) ? (raw["场景"] as Json) : null;
    if (single) {
      const entry = assetOf(single, ["name", "名称", "名字"]);
      if (entry.name) scenes = [entry];
    }
  }
  const propsRaw = Array.isArray(raw.props) ? raw.props : raw["道具"];
  const rest: Json = {};
  for (const [k, v] of Object.entries(raw)) if (!SHOT_KEYS.includes(k)) rest[k] = v;
  return {
    sceneId: firstText(raw, ["scene_id", "sceneId", "scene_number"]) || keyId,
    part,
    sourceFile,
    roles: rolesRaw.map((r) => (typeof r === "string" ? r.trim() : isObject(r) ? firstText(r, ["name"]) : text(r).trim())).filter(Boolean),
    scenes,
    props: objects(propsRaw).map((e) => assetOf(e)),
    rest,
    original: raw,
  };
}

export function readScenePropsFile(doc: unknown, part: number, path: string): ScenePropsFile {
  const layout = layoutOf(doc);
  let shots: ShotItem[];
  if (layout === "array") shots = objects(doc).map((s) => shotOf(s, part, path));
  else if (layout === "scene-map") shots = Object.entries(doc as Json).filter((e): e is [string, Json] => isObject(e[1])).map(([k, v]) => shotOf(v, part, path, k));
  else {
    const d = (isObject(doc) ? doc : {}) as Json;
    const list = Array.isArray(d.items) ? d.items : Array.isArray(d.scenes) ? d.scenes : objects(d.chapters).flatMap((c) => objects(c.scenes));
    shots = objects(list).map((s) => shotOf(s, part, path));
  }
  return { part, path, layout, doc, shots };
}

const assetOut = (a: AssetEntry): Json => ({ ...a.rest, name: a.name, image_name: a.imageName, image_path: a.imagePath });
const shotOut = (s: ShotItem): Json => ({ ...s.rest, scene_id: s.sceneId, roles: s.roles, scenes: s.scenes.map(assetOut), props: s.props.map(assetOut) });

export function writeScenePropsDoc(file: ScenePropsFile): unknown {
  const d = isObject(file.doc) ? file.doc : {};
  switch (file.layout) {
    case "array":
      return file.shots.map(shotOut);
    case "scenes":
      return { ...d, scenes: file.shots.map(shotOut) };
    case "scene-map": {
      const out: Json = {};
      for (const s of file.shots) {
        const obj: Json = { ...s.original };
        delete obj.scene;
        delete obj["场景"];
        if (s.scenes[0]) obj.scene = assetOut(s.scenes[0]);
        obj.characters = s.roles;
        obj.props = s.props.map(assetOut);
        out[s.sceneId] = obj;
      }
      return out;
    }
    default:
      return { ...d, items: file.shots.map(shotOut) };
  }
}

export type Kind = "scene" | "prop";
export const kindLabel = (kind: Kind) => (kind === "scene" ? "场景" : "道具");
export const scenePropPicturePath = (kind: Kind, name: string) => `${SCENE_PROPS_DIR}/${kind}_${safeName(name)}.png`;

/** The current picture of an entry: its path, else the folder and its image name. */
export function currentPicture(entry: AssetEntry): string {
  const path = entry.imagePath.replace(/\\/g, "/").replace(/^\/+/, "").trim();
  if (path) return path;
  return entry.imageName ? `${SCENE_PROPS_DIR}/${entry.imageName}` : "";
}

/** Records a picture on the shot's entry of that name, appending an entry without one. */
export function recordPicture(file: ScenePropsFile, sceneId: string, kind: Kind, name: string, path: string): ScenePropsFile {
  const shots = file.shots.map((shot) => {
    if (shot.sceneId !== sceneId) return shot;
    const list = kind === "scene" ? shot.scenes : shot.props;
    const at = list.findIndex((e) => e.name.trim() === name.trim());
    const picture = { imageName: baseName(path), imagePath: path };
    const next = at >= 0 ? list.map((e, i) => (i === at ? { ...e, ...picture } : e)) : [...list, { name, rest: {}, ...picture }];
    return kind === "scene" ? { ...shot, scenes: next } : { ...shot, props: next };
  });
  return { ...file, shots };
}

export const normalizePath = (p: string) => p.trim().replace(/\\/g, "/").replace(/^\/+/, "");

/** Available files as project-relative paths. */
export function availableFiles(folder: string, names: string[]): string[] {
  return names.map((n) => {
    const p = normalizePath(n);
    return p.startsWith(`${folder}/`) ? p : `${folder}/${p}`;
  });
}

export interface Reference {
  kind: "character" | "scene" | "prop";
  name: string;
  label: string;
  path: string;
}

// The label goes into prompts, so it stays as the service reads it; the screen names the kind itself.
const LABEL = { character: "角色", scene: "场景", prop: "道具" } as const;
/** The name of a reference kind in the interface language. */
export const referenceKindName = (kind: Reference["kind"]) =>
  ({ character: pair("角色", "Character"), scene: pair("场景", "Scene"), prop: pair("道具", "Prop") })[kind];
const EXTENSIONS = ["png", "jpg", "jpeg", "webp"];

export type AssetMode = "legacy" | "reference-image-new";

function candidates(mode: AssetMode, kind: Reference["kind"], name: string, entry?: AssetEntry): string[] {
  const safe = safeName(name);
  if (mode === "legacy") {
    if (kind === "character") return [`assets/characters/${safe}.png`];
    if (entry?.imagePath) return [normalizePath(entry.imagePath)];
    if (entry?.imageName) return [`${SCENE_PROPS_DIR}/${entry.imageName}`];
    return [scenePropPicturePath(kind, name)];
  }
  const prefix = kind === "scene" ? "scene_" : "prop_";
  const bases = kind === "character" ? [safe, name] : [`${prefix}${safe}`, safe, `${prefix}${name}`, name];
  const folders = kind === "character" ? ["assets/characters", "assets/wardrobe"] : [kind === "scene" ? "assets/scene" : "assets/props"];
  const unique = [...new Set(bases)];
  return folders.flatMap((folder) => unique.flatMap((b) => EXTENSIONS.map((ext) => `${folder}/${b}.${ext}`)));
}

export function resolveReferences(
  mode: AssetMode,
  shot: { characters: string[]; scenes: (string | AssetEntry)[]; props: (string | AssetEntry)[] },
  available: string[],
): { found: Reference[]; missing: Reference[] } {
  const have = new Set(available);
  const found: Reference[] = [];
  const missing: Reference[] = [];
  const take = (kind: Reference["kind"], raw: string | AssetEntry) => {
    const entry = typeof raw === "string" ? undefined : raw;
    const name = (typeof raw === "string" ? raw : raw.name).trim();
    if (!name) return;
    const label = `${LABEL[kind]}：${name}`;
    const path = candidates(mode, kind, name, entry).find((c) => have.has(c));
    if (path) {
      if (!found.some((f) => f.kind === kind && f.path === path)) found.push({ kind, name, label, path });
    } else if (!missing.some((m) => m.kind === kind && m.name === name)) missing.push({ kind, name, label, path: "" });
  };
  shot.characters.forEach((c) => take("character", c));
  shot.scenes.forEach((s) => take("scene", s));
  shot.props.forEach((p) => take("prop", p));
  return { found, missing };
}

export interface ImageModelItem {
  key: string;
  name: string;
  service: string;
  taskCode: string;
}

/** Image model items of the scene-prop and storyboard picture groups. */
export function imageModelItems(items: unknown): ImageModelItem[] {
  const list: unknown[] = Array.isArray(items) ? items : isObject(items) ? ((items.i2i_env_dropdown ?? items.i2i_character_dropdown) as unknown[]) : [];
  return objects(list)
    .map((item) => {
      const value = isObject(item.value) ? item.value : {};
      const service = trimmed(item.service) || trimmed(value.service) || trimmed(item.key) || trimmed(item.model_key);
      const taskCode = trimmed(item.task_code) || trimmed(item.taskCode) || trimmed(value.taskCode) || trimmed(value.task_code);
      const name = trimmed(item.title) || trimmed(item.name) || trimmed(item.service) || pair("未命名模型", "Unnamed model");
      return { key: `${service}:${taskCode}`, name, service, taskCode };
    })
    .filter((m) => m.service && m.taskCode);
}

export function identificationPrompt(part: number, storyboard: string): string {
  const ep = `EP${pad2(part)}`;
  const example = {
    items: [
      {
        scene_id: `${ep}_SC01`,
        roles: ["角色名"],
        scenes: [{ name: "场景名", status: "状态", description: "场景图片生成提示词" }],
        props: [{ name: "道具名", status: "状态", background_info: "背景", description: "道具图片生成提示词" }],
      },
    ],
  };
  return [
    "你是一位影视美术资产整理师。请根据参考生图分镜文件，识别每个分镜需要的角色、场景和道具。",
    "",
    "【分片编号】",
    ep,
    "",
    "【分镜文件内容】",
    storyboard,
    "",
    "请严格返回 JSON，不要解释文字，不要 markdown。格式如下：",
    JSON.stringify(example, null, 2),
    "",
    "要求：",
    "1. scene_id 必须沿用分镜中的完整编号；",
    "2. 每个场景和道具都要给出可直接用于生图的 description；",
    "3. 只输出当前分片出现的资产。",
  ].join("\n");
}

export function assetPrompt(kind: Kind, entry: AssetEntry, regenerateDescription: boolean): string {
  const r = entry.rest;
  const status = firstText(r, ["status", "状态"]);
  const background = firstText(r, ["background_info", "background", "背景"]);
  const description = firstText(r, ["description", "prompt", "env_desc", "场景描述", "道具描述"]);
  return [
    `${kindLabel(kind)}：${entry.name}`,
    status && `状态：${status}`,
    background && `背景：${background}`,
    description || `生成参考生图项目中的${kindLabel(kind)}资产，主体清晰，细节完整。`,
    regenerateDescription ? "请先优化生图描述，再生成最终图片。" : "",
  ]
    .filter(Boolean)
    .join("\n");
}

/** Step-1 reply: a fenced block when there is one, else the whole text; empty gives {}. */
export function parseIdentification(reply: string): unknown {
  const value = reply.trim();
  if (!value) return {};
  const fence = /```(?:json)?\s*([\s\S]*?)```/i.exec(value);
  return JSON.parse(fence ? fence[1].trim() : value);
}
