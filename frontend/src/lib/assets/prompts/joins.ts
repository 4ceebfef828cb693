// The three ways prompt pieces are put together.

const clean = (piece: unknown) => (typeof piece === "string" ? piece.trim() : "");

/** Pieces without their closing punctuation, joined by "，". */
export function commaJoin(pieces: readonly unknown[]): string {
  return pieces
    .map((piece) => clean(piece).replace(/[，,。.\s]+$/u, ""))
    .filter(Boolean)
    .join("，");
}

/** Pieces as sentences: joined by "。" and closed by one "。"; nothing gives "". */
export function sentenceJoin(pieces: readonly unknown[]): string {
  const parts = pieces.map((piece) => clean(piece).replace(/^。+|。+$/gu, "")).filter(Boolean);
  return parts.length ? `${parts.join("。")}。` : "";
}

/** Pieces on their own lines; empty ones dropped. */
export function lineJoin(pieces: readonly unknown[]): string {
  return pieces.filter((piece): piece is string => typeof piece === "string" && piece !== "").join("\n");
}

/** A labelled piece, or nothing when its value is empty. */
export const labelled = (label: string, value: string, suffix = "") => (value ? `${label}${value}${suffix}` : "");
