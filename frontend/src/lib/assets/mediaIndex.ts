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

  /** Every file of the medium in the folder whose name without extension is one of the stems. */
  async findAll(folder: string, stems: readonly string[], kind: MediaKind): Promise<string[]> {
    const wanted = new Set(stems.map((stem) => stem.trim().toLowerCase()).filter(Boolean));
    if (!wanted.size) return [];
    const listings = await Promise.all(MEDIA_EXTENSIONS[kind].map((ext) => this.list(folder, ext)));
    return listings.flat().filter((name) => wanted.has(stemOf(name))).map((name) => `${folder}/${name}`);
  }

  async find(folder: string, stems: readonly string[], kind: MediaKind): Promise<string | null> {
    return (await this.findAll(folder, stems, kind))[0] ?? null;
  }

  findImage = (folder: string, stems: readonly string[]) => this.find(folder, stems, "image");
  findVideo = (folder: string, stems: readonly string[]) => this.find(folder, stems, "video");
  findAudio = (folder: string, stems: readonly string[]) => this.find(folder, stems, "audio");
}
