// The preview window's size for a picture: the picture plus the bar, within 90% x 88% of the screen.
export function fitPreviewWindow(picture: { width: number; height: number }, available: { width: number; height: number }): { width: number; height: number } {
  const maxW = Math.max(320, available.width * 0.9);
  const maxH = Math.max(180, available.height * 0.88);
  const areaW = Math.max(1, maxW - 18);
  const areaH = Math.max(1, maxH - 62);
  const scale = Math.min(1, areaW / picture.width, areaH / picture.height);
  const width = Math.min(maxW, Math.max(320, Math.ceil(picture.width * scale + 18)));
  const height = Math.min(maxH, Math.max(180, Math.ceil(picture.height * scale + 62)));
  return { width: Math.round(width), height: Math.round(height) };
}

/** An absolute local path: "/…", a drive letter and a slash, or two backslashes. */
export const isAbsoluteLocalPath = (path: string) => path.startsWith("/") || /^[A-Za-z]:[\\/]/.test(path) || path.startsWith("\\\\");
