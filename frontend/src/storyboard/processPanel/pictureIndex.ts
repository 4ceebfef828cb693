// The pictures of the project's asset folders, labelled by folder, as the processing flows match
// names against them.
import { convertFileSrc } from "@/host";
import { buildAbsoluteProjectPath } from "@/lib/paths";
import { toPictureAsset, type PictureAsset } from "@/lib/storyboard";

export interface PictureIndexStore {
  listProjectFiles(projectId: string, relativeDir: string, extension?: string | null): Promise<string[]>;
  listProjectDirectories(projectId: string, relativeDir: string): Promise<string[]>;
}

const PICTURE_FOLDERS: readonly [string, string][] = [
  ["assets/characters", "角色"],
  ["assets/characters/multi-view", "角色三视图"],
  ["assets/characters/handdraw", "角色手绘图"],
  ["assets/scene", "场景"],
  ["assets/env", "环境"],
  ["assets/prop", "道具"],
  ["assets/props", "道具"],
];
const WARDROBE_ROOT = "assets/wardrobe";
const PICTURE_EXTENSION = /\.(png|jpe?g|webp)$/i;

export interface PictureIndex {
  pictures: PictureAsset[];
  /** Parts whose wardrobe folder (EP + digits) holds a picture. */
  wardrobePictureParts: number[];
}

async function picturesIn(store: PictureIndexStore, projectId: string, folder: string): Promise<string[]> {
  const names = await store.listProjectFiles(projectId, folder).catch(() => [] as string[]);
  return names.filter((name) => PICTURE_EXTENSION.test(name)).map((name) => `${folder}/${name}`);
}

const subfolders = (store: PictureIndexStore, projectId: string, folder: string) =>
  store.listProjectDirectories(projectId, folder).catch(() => [] as string[]);

export async function buildPictureIndex(store: PictureIndexStore, projectId: string, projectPath: string): Promise<PictureIndex> {
  if (!projectPath) return { pictures: [], wardrobePictureParts: [] };
  const labelled: [string, string][] = [];
  const plain = await Promise.all(PICTURE_FOLDERS.map(async ([folder, label]) => (await picturesIn(store, projectId, folder)).map((p) => [p, label] as [string, string])));
  plain.forEach((list) => labelled.push(...list));
  const wardrobePictureParts = new Set<number>();
  for (const episode of await subfolders(store, projectId, WARDROBE_ROOT)) {
    const folder = `${WARDROBE_ROOT}/${episode}`;
    const inner = await subfolders(store, projectId, folder);
    const files = (await Promise.all([folder, ...inner.map((name) => `${folder}/${name}`)].map((f) => picturesIn(store, projectId, f)))).flat();
    files.forEach((file) => labelled.push([file, "换装"]));
    const part = /^EP(\d+)$/i.exec(episode);
    if (part && files.length) wardrobePictureParts.add(Number(part[1]));
  }
  const seen = new Set<string>();
  const pictures: PictureAsset[] = [];
  for (const [relativePath, label] of labelled) {
    if (seen.has(relativePath)) continue;
    seen.add(relativePath);
    pictures.push(toPictureAsset(label, relativePath, convertFileSrc(buildAbsoluteProjectPath({ projectPath }, relativePath))));
  }
  return { pictures, wardrobePictureParts: [...wardrobePictureParts].sort((a, b) => a - b) };
}
