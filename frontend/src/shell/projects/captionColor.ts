// Caption colours of the style cards: dark text on light backgrounds, light text on dark ones.
function linear(channel: number): number {
  const v = channel / 255;
  return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance(color: string): number | null {
  const match = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(color.trim());
  if (!match) return null;
  let hex = match[1];
  if (hex.length === 3) hex = hex.split("").map((c) => c + c).join("");
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

export function captionTextColor(background: string): string {
  const luminance = relativeLuminance(background);
  if (luminance === null) return "#0f172a";
  return luminance > 0.42 ? "#0f172a" : "#f8fafc";
}

export function captionTextShadow(textColor: string): string {
  return textColor === "#f8fafc" ? "0 1px 2px rgba(0,0,0,0.45)" : "0 1px 0 rgba(255,255,255,0.2)";
}
