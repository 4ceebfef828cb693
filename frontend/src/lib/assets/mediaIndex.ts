// Finds an asset's media files with one listing per folder and extension per load.
import { defaultAssetFileStore, type AssetFileStore } from "./projectJson";

export type MediaKind = "image" | "video" | "audio";

export const MEDIA_EXTENSIONS: Readonly<Record<MediaKind, readonly string[]>> = Object.freeze({
  image: ["png", "jpg", "jpeg", "webp"],
  video: ["mp4", "mov", "m4v"],
  audio: ["wav", "mp3"],
});

const stemOf = (fileName: string) => {
  const dot = fileName.lastIndexOf(".");
  return (dot > 0 ? fileName.slice(0, dot) : fileName).toLowerCase();
};

export class AssetMediaIndex {
  private readonly listings = new Map<string, Promise<string[]>>();
  // Per listing, each stem's positions in it: a lookup must not scan the whole folder, since a load
  // looks up every asset of the library.
  private readonly byStem = new Map<string, Promise<Map<string, number[]>>>();

  constructor(
    readonly projectId: string,
    private readonly store: Pick<AssetFileStore, "listProjectFiles"> = defaultAssetFileStore,
  ) {}

  /** The names of the folder's files with this extension; listed once, a failure counts as none. */
  list(folder: string, extension: string): Promise<string[]> {
    const key = `${folder}\n${extension}`;
    let listing = this.listings.get(key);
    if (!listing) {
      listing = this.store.listProjectFiles(this.projectId, folder, extension).then(
        (names) => (Array.isArray(names) ? names : []),
        () => [],
      );
      this.listings.set(key, listing);
    }
    return listing;
  }

  private stems(folder: string, extension: string): Promise<Map<string, number[]>> {
    const key = `${folder}\n${extension}`;
    let stems = this.byStem.get(key);
    if (!stems) {
      stems = this.list(folder, extension).then((names) => {
        const map = new Map<string, number[]>();
        names.forEach((name, position) => {
          const stem = stemOf(String(name));
          const positions = map.get(stem);
          if (positions) positions.push(position);
          else map.set(stem, [position]);
        });
        return map;
      });
      this.byStem.set(key, stems);
    }
    return stems;
  }

  /** Every file of the medium in the folder whose name without extension is one of the stems, in listing order. */
  async findAll(folder: string, stems: readonly string[], kind: MediaKind): Promise<string[]> {
    const wanted = new Set(stems.map((stem) => stem.trim().toLowerCase()).filter(Boolean));
    if (!wanted.size) return [];
    const extensions = MEDIA_EXTENSIONS[kind];
    const [listings, indexes] = await Promise.all([
      Promise.all(extensions.map((ext) => this.list(folder, ext))),
      Promise.all(extensions.map((ext) => this.stems(folder, ext))),
    ]);
    return listings.flatMap((names, i) => {
      const positions = [...wanted].flatMap((stem) => indexes[i].get(stem) ?? []);
      if (positions.length > 1) positions.sort((a, b) => a - b);
      return positions.map((position) => `${folder}/${names[position]}`);
    });
  }

  async find(folder: string, stems: readonly string[], kind: MediaKind): Promise<string | null> {
    return (await this.findAll(folder, stems, kind))[0] ?? null;
  }

  findImage = (folder: string, stems: readonly string[]) => this.find(folder, stems, "image");
  findVideo = (folder: string, stems: readonly string[]) => this.find(folder, stems, "video");
  findAudio = (folder: string, stems: readonly string[]) => this.find(folder, stems, "audio");
}
