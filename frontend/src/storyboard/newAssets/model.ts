// The assets the storyboard names that the library still lacks, their summary and which of them
// each of the dialog's buttons acts on.
import {
  episodeLabel,
  listMissingAssets,
  type AssetIgnoreMap,
  type AssetImageKind,
  type AssetPayloads,
  type MissingAssetItem,
  type PickText,
  type PictureAsset,
  type ReferenceKind,
  type StoryboardRecord,
} from "@/lib/storyboard";

export type NewAssetItem = MissingAssetItem & { kind: ReferenceKind };
export type DesignStatus = "running" | "success" | "error";
export type PictureStatus = "queued" | "running" | "success" | "error";

/** Every asset the storyboard names that is not in the library with a picture; ignored ones last. */
export function newAssetItems(shots: readonly StoryboardRecord[], payloads: AssetPayloads, pictures: readonly PictureAsset[], ignores: AssetIgnoreMap): NewAssetItem[] {
  return listMissingAssets(shots, payloads, pictures, ignores, true) as NewAssetItem[];
}

export const isPending = (item: NewAssetItem) => !item.isAdded && !item.isIgnored;

export type SummaryTone = "pending" | "ready" | "muted";

export function newAssetSummary(items: readonly NewAssetItem[], loading: boolean, hasShots: boolean, pick: PickText): { text: string; tone: SummaryTone } {
  if (loading) return { text: pick("正在加载新资产统计", "Loading new asset stats"), tone: "muted" };
  if (!hasShots) return { text: pick("当前没有新资产", "No new assets"), tone: "muted" };
  const pending = items.filter(isPending);
  if (!pending.length) return { text: pick("资产齐全", "All assets ready"), tone: "ready" };
  const parts = [...new Set(pending.flatMap((item) => item.partNumbers))].sort((a, b) => a - b);
  const first = parts.length ? episodeLabel(parts[0]) : "";
  const n = pending.length;
  const assets = n === 1 ? "asset" : "assets";
  const text =
    parts.length > 1
      ? pick(`${first} 等 ${parts.length} 个 EP，共 ${n} 个资产待处理`, `${first} and ${parts.length - 1} more ${parts.length - 1 === 1 ? "EP" : "EPs"}, ${n} ${assets} awaiting processing`)
      : pick(`${first}，共 ${n} 个资产待处理`, `${first}, ${n} ${assets} awaiting processing`);
  return { text, tone: "pending" };
}

/** The picture kinds that serve an asset kind. */
export const PICTURE_KINDS_OF: Record<ReferenceKind, AssetImageKind[]> = { character: ["character", "three-view"], scene: ["scene"], prop: ["prop"] };
export const ASSET_KIND_OF_PICTURE: Record<AssetImageKind, ReferenceKind> = { character: "character", "three-view": "character", scene: "scene", prop: "prop" };

export const pictureKey = (item: Pick<NewAssetItem, "key">, kind: AssetImageKind) => `${item.key}|${kind}`;

export interface JobView {
  designs: ReadonlyMap<string, DesignStatus>;
  pictures: ReadonlyMap<string, PictureStatus>;
}

export const isDesigning = (view: JobView, item: NewAssetItem) => view.designs.get(item.key) === "running";
export const canPicture = (item: NewAssetItem) => Boolean(item.isAdded && item.hasDesign && !item.isIgnored);

/** The selected items each button acts on; items being designed never count. */
export function buttonTargets(selected: readonly NewAssetItem[], view: JobView) {
  const usable = selected.filter((item) => !isDesigning(view, item));
  const pictures = (kind: AssetImageKind) => usable.filter((item) => ASSET_KIND_OF_PICTURE[kind] === item.kind && canPicture(item));
  const pictureBusy = (kind: AssetImageKind) => {
    const targets = pictures(kind);
    return targets.length > 0 && targets.every((item) => ["queued", "running"].includes(view.pictures.get(pictureKey(item, kind)) ?? ""));
  };
  return {
    addAndDesign: usable.filter((item) => !item.isAdded || !item.hasDesign),
    designAdded: usable.filter((item) => item.isAdded && !item.hasDesign && !item.isIgnored),
    addOnly: usable,
    ignore: usable.filter((item) => !item.isAdded && !item.isIgnored),
    pictures,
    pictureBusy,
  };
}

export type StatusChip = "ignored" | "added-undesigned" | "added-image-pending" | "pending";

export function statusChip(item: NewAssetItem): StatusChip {
  if (item.isIgnored) return "ignored";
  if (item.isAdded && !item.hasDesign) return "added-undesigned";
  if (item.isAdded) return "added-image-pending";
  return "pending";
}

export const STATUS_CHIP_TEXT: Record<StatusChip, [string, string]> = {
  ignored: ["已忽略", "Ignored"],
  "added-undesigned": ["已添加未设计", "Added, not designed"],
  "added-image-pending": ["已添加待补图", "Added, image pending"],
  pending: ["待处理", "Pending"],
};

/** The text of a row's picture cell. */
export function pictureCellText(item: NewAssetItem, view: JobView, pick: PickText): string {
  if (isDesigning(view, item)) return pick("AI 正在设计", "AI is designing");
  const statuses = PICTURE_KINDS_OF[item.kind].map((kind) => view.pictures.get(pictureKey(item, kind)));
  if (statuses.includes("running")) return pick("图片生成中", "Image is generating");
  if (statuses.includes("queued")) return pick("等待生图", "Waiting to generate");
  if (statuses.includes("error")) return pick("生图失败，可重试", "Generation failed; retry available");
  if (item.hasImage) return pick("已匹配图片", "Image matched");
  if (item.isAdded && item.hasDesign) return pick("请在资产生成中生成或上传参考图", "Generate or upload a reference in Asset Generation");
  if (item.isAdded) return pick("未设计，暂不可生图", "Not designed; image unavailable");
  return pick("添加后可生图", "Add before generating");
}
