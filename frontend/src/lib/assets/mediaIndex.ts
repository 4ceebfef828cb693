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

// A folder's files of one medium by stem: where each stem's file comes first when the medium's
// listings are read extension by extension, each in its own order.
interface FirstByStem {
  rank: number;
  path: string;
}

export class AssetMediaIndex {
  private readonly listings = new Map<string, Promise<string[]>>();
  // The listings that have answered, for lookups that need not wait.
  private readonly answered = new Map<string, string[]>();
  // Per listing, each stem's positions in it: a lookup must not scan the whole folder, since a load
  // looks up every asset of the library.
  private readonly byStem = new Map<string, Map<string, number[]>>();
  // Per folder and medium, once all its listings answered: a lookup of the first file is then one
  // map read per stem (a load makes thousands).
  private readonly firstByStem = new Map<string, Map<MediaKind, Map<string, FirstByStem>>>();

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
      listing.then((names) => this.answered.set(key, names));
      this.listings.set(key, listing);
    }
    return listing;
  }

  private stems(key: string, names: readonly string[]): Map<string, number[]> {
    let map = this.byStem.get(key);
    if (!map) {
      map = new Map();
      names.forEach((name, position) => {
        const stem = stemOf(String(name));
        const positions = map!.get(stem);
        if (positions) positions.push(position);
        else map!.set(stem, [position]);
      });
      this.byStem.set(key, map);
    }
    return map;
  }

  private collect(folder: string, wanted: ReadonlySet<string>, extensions: readonly string[], listings: ReadonlyArray<readonly string[]>): string[] {
    return listings.flatMap((names, i) => {
      const index = this.stems(`${folder}\n${extensions[i]}`, names);
      const positions = [...wanted].flatMap((stem) => index.get(stem) ?? []);
      if (positions.length > 1) positions.sort((a, b) => a - b);
      return positions.map((position) => `${folder}/${names[position]}`);
    });
  }

  /** The first-file map of the folder's medium; undefined while one of its listings is out. */
  private firstFiles(folder: string, kind: MediaKind): Map<string, FirstByStem> | undefined {
    let kinds = this.firstByStem.get(folder);
    const known = kinds?.get(kind);
    if (known) return known;
    const extensions = MEDIA_EXTENSIONS[kind];
    const listings: string[][] = [];
    for (const ext of extensions) {
      const names = this.answered.get(`${folder}\n${ext}`);
      if (!names) return undefined;
      listings.push(names);
    }
    const map = new Map<string, FirstByStem>();
    let rank = 0;
    for (const names of listings) {
      for (const name of names) {
        const stem = stemOf(String(name));
        if (!map.has(stem)) map.set(stem, { rank, path: `${folder}/${name}` });
        rank++;
      }
    }
    if (!kinds) this.firstByStem.set(folder, (kinds = new Map()));
    kinds.set(kind, map);
    return map;
  }

  /** Every file of the medium in the folder whose name without extension is one of the stems, in listing order. */
  async findAll(folder: string, stems: readonly string[], kind: MediaKind): Promise<string[]> {
    const wanted = wantedStems(stems);
    if (!wanted.size) return [];
    const extensions = MEDIA_EXTENSIONS[kind];
    const listings = await Promise.all(extensions.map((ext) => this.list(folder, ext)));
    return this.collect(folder, wanted, extensions, listings);
  }

  async find(folder: string, stems: readonly string[], kind: MediaKind): Promise<string | null> {
    if (!hasStem(stems)) return null;
    await Promise.all(MEDIA_EXTENSIONS[kind].map((ext) => this.list(folder, ext)));
    return this.findListed(folder, stems, kind) ?? null;
  }

  /**
   * What `find` answers, at once, when the folder's listings for the medium have answered already;
   * undefined while one has not (or was never asked for).
   */
  findListed(folder: string, stems: readonly string[], kind: MediaKind): string | null | undefined {
    if (!hasStem(stems)) return null;
    const files = this.firstFiles(folder, kind);
    if (!files) return undefined;
    let first: FirstByStem | undefined;
    for (const stem of stems) {
      const key = stem.trim().toLowerCase();
      const found = key ? files.get(key) : undefined;
      if (found && (!first || found.rank < first.rank)) first = found;
    }
    return first ? first.path : null;
  }

  findImage = (folder: string, stems: readonly string[]) => this.find(folder, stems, "image");
  findVideo = (folder: string, stems: readonly string[]) => this.find(folder, stems, "video");
  findAudio = (folder: string, stems: readonly string[]) => this.find(folder, stems, "audio");
}

const wantedStems = (stems: readonly string[]) => new Set(stems.map((stem) => stem.trim().toLowerCase()).filter(Boolean));
const hasStem = (stems: readonly string[]) => stems.some((stem) => stem.trim() !== "");
