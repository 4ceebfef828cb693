// Path helpers for project-relative paths; they work on text only and never touch the disk.

/** Forward slashes, no leading or trailing slash, trimmed. */
export function normalizePath(path: string): string {
  return path.trim().replace(/\\/g, "/").replace(/^\/+|\/+$/g, "");
}

/** Joins path parts with single slashes, dropping empty ones. */
export function joinPath(...parts: string[]): string {
  return parts.map(normalizePath).filter((p) => p !== "").join("/");
}

/** Lower-case extension without the dot, or "" when the name has none. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
/** Sorts names the way a person reads them: "clip2" before "clip10". */
export const naturalSort = (names: string[]) => [...names].sort(collator.compare);

/** Joins a project-relative path to the project folder; web addresses stay as they are. */
export function buildAbsoluteProjectPath(project: { projectPath?: string | null } | null | undefined, relativePath: string): string {
  const root = (project?.projectPath ?? "").replace(/[\\/]+$/, "");
  if (!root) return "";
  const path = (relativePath ?? "").trim();
  if (/^(https?:|data:|blob:|asset:)/i.test(path)) return path;
  if (path === root || path.startsWith(`${root}/`)) return path;
  const relative = path.replace(/\\/g, "/").replace(/^\/+/, "");
  return relative ? `${root}/${relative}` : root;
}
