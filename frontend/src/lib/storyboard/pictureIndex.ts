// The project's reference pictures, reference videos and voices as the storyboard matches names
// against them, each folder labelled by what it holds.
import { convertFileSrc } from "@/host";
import { safeAssetFileName } from "@/lib/assets/names";
import { buildAbsoluteProjectPath } from "@/lib/paths";
import { pictureMatchKeys, toPictureAsset, toVoiceAsset, type MediaAsset, type PictureAsset } from "./assetFiles";
import { lastPathSegment, withoutExtension } from "./files";

export interface PictureIndexStore {
  listProjectFiles(projectId: string, relativeDir: string, extension?: string | null): Promise<string[]>;
  listProjectDirectories(projectId: string, relativeDir: string): Promise<string[]>;
}

export interface ReferenceVideoAsset extends MediaAsset {
  label: string;
  /** Preview address of its poster picture; "" when none. */
  posterUrl: string;
}

export interface PictureIndex {
  pictures: PictureAsset[];
  /** Parts whose wardrobe folder (EP + digits) holds a picture. */
  wardrobePictureParts: number[];
  referenceVideos: ReferenceVideoAsset[];
  voices: MediaAsset[];
}

export const EMPTY_PICTURE_INDEX: PictureIndex = { pictures: [], wardrobePictureParts: [], referenceVideos: [], voices: [] };

export const PICTURE_FOLDERS: readonly (readonly [string, string])[] = [
  ["assets/characters", "角色"],
  ["assets/characters/multi-view", "角色三视图"],
  ["assets/characters/handdraw", "角色手绘图"],
  ["assets/scene", "场景"],
  ["assets/env", "环境"],
  ["assets/prop", "道具"],
  ["assets/props", "道具"],
];
export const WARDROBE_PICTURE_ROOT = "assets/wardrobe";
export const REFERENCE_VIDEO_FOLDER = "assets/characters/videos";
export const REFERENCE_VIDEO_POSTER_FOLDER = "assets/characters/videos/thumbnails";
export const VOICE_FOLDER = "assets/characters/voices";
export const REFERENCE_VIDEO_LABEL = "角色参考视频";

const PICTURE = /\.(png|jpe?g|webp)$/i;
const VIDEO = /\.(mp4|mov|m4v)$/i;
const VOICE = /\.(mp3|wav|mp4|m4a|aac)$/i;

async function filesIn(store: PictureIndexStore, projectId: string, folder: string, pattern: RegExp): Promise<string[]> {
  const listed = await store.listProjectFiles(projectId, folder).catch(() => [] as string[]);
  const names = Array.isArray(listed) ? listed : [];
  return names.filter((name) => pattern.test(name)).map((name) => `${folder}/${name}`);
}

const foldersIn = async (store: PictureIndexStore, projectId: string, folder: string): Promise<string[]> => {
  const listed = await store.listProjectDirectories(projectId, folder).catch(() => [] as string[]);
  return Array.isArray(listed) ? listed : [];
};

/** Every file listed once per relative path, the first listing winning. */
function distinctByPath<T extends { relativePath: string }>(items: T[]): T[] {
  const seen = new Set<string>();
  return items.filter((item) => (seen.has(item.relativePath) ? false : (seen.add(item.relativePath), true)));
}

async function wardrobePictures(store: PictureIndexStore, projectId: string): Promise<{ paths: string[]; parts: number[] }> {
  const parts = new Set<number>();
  const episodes = await foldersIn(store, projectId, WARDROBE_PICTURE_ROOT);
  const perEpisode = await Promise.all(
    episodes.map(async (episode) => {
      const folder = `${WARDROBE_PICTURE_ROOT}/${episode}`;
      const inner = await foldersIn(store, projectId, folder);
      const files = (await Promise.all([folder, ...inner.map((name) => `${folder}/${name}`)].map((path) => filesIn(store, projectId, path, PICTURE)))).flat();
      const part = /^EP(\d+)$/i.exec(episode);
      if (part && files.length) parts.add(Number(part[1]));
      return files;
    }),
  );
  return { paths: perEpisode.flat(), parts: [...parts].sort((a, b) => a - b) };
}

/** The pictures, reference videos and voices of the project; folders are listed in parallel. */
export async function buildPictureIndex(store: PictureIndexStore, projectId: string, projectPath: string | null | undefined): Promise<PictureIndex> {
  const folder = String(projectPath ?? "");
  if (!folder) return EMPTY_PICTURE_INDEX;
  const preview = (relativePath: string) => convertFileSrc(buildAbsoluteProjectPath({ projectPath: folder }, relativePath));
  const [plain, wardrobe, videos, posters, voices] = await Promise.all([
    Promise.all(PICTURE_FOLDERS.map(async ([path, label]) => (await filesIn(store, projectId, path, PICTURE)).map((file) => [file, label] as const))),
    wardrobePictures(store, projectId),
    filesIn(store, projectId, REFERENCE_VIDEO_FOLDER, VIDEO),
    filesIn(store, projectId, REFERENCE_VIDEO_POSTER_FOLDER, PICTURE),
    filesIn(store, projectId, VOICE_FOLDER, VOICE),
  ]);
  const labelled = [...plain.flat(), ...wardrobe.paths.map((file) => [file, "换装"] as const)];
  const pictures = distinctByPath(labelled.map(([file, label]) => toPictureAsset(label, file, preview(file))));
  const posterAssets = posters.map((file) => ({ file, keys: pictureMatchKeys(lastPathSegment(file)) }));
  const referenceVideos = distinctByPath(
    videos.map((file): ReferenceVideoAsset => {
      const fileName = lastPathSegment(file);
      const keys = pictureMatchKeys(fileName);
      const sanitised = safeAssetFileName(withoutExtension(fileName)).toLowerCase();
      const poster = posterAssets.find((candidate) => candidate.keys.some((key) => keys.includes(key) || key === sanitised));
      return { name: withoutExtension(fileName), label: REFERENCE_VIDEO_LABEL, relativePath: file, previewUrl: preview(file), matchKeys: keys, posterUrl: poster ? preview(poster.file) : "" };
    }),
  );
  return {
    pictures,
    wardrobePictureParts: wardrobe.parts,
    referenceVideos,
    voices: distinctByPath(voices.map((file) => toVoiceAsset(file, preview(file)))),
  };
}
