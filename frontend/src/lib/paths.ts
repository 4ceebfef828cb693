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

// The two path forms every section works with: relative to the project folder, and absolute inside it.
export interface ProjectFolderHolder {
  projectPath?: string | null;
}

const URL_PATTERN = /^https?:\/\//i;

/** Whether a task's answer is a web address to download (trimmed), not a path or a bare text. */
export const isHttpUrl = (value: unknown): boolean => typeof value === "string" && URL_PATTERN.test(value.trim());
const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// A ".." segment could climb out of the project; such a path has no project form.
const climbsOut = (path: string) => path.split("/").some((segment) => segment === "..");

function relativeForm(project: ProjectFolderHolder | null | undefined, raw: string): string {
  const path = String(raw ?? "").trim().replace(/\\/g, "/");
  if (!path || URL_PATTERN.test(path)) return path;

  const folder = String(project?.projectPath ?? "").trim().replace(/\\/g, "/").replace(/\/+$/, "");
  if (folder) {
    if (path === folder) return "";
    if (path.startsWith(`${folder}/`)) return path.slice(folder.length + 1);
    const name = folder.split("/").filter(Boolean).pop();
    if (name) {
      const moved = new RegExp(`(?:^|/)projects/${escapeRegExp(name)}/(.*)$`, "i").exec(path);
      if (moved) return moved[1].replace(/^\/+/, "");
    }
  }

  const known = /(?:^|\/)((?:assets)\/.*)$/i.exec(path) ?? /(?:^|\/)((?:output)\/.*)$/i.exec(path);
  if (known) return known[1].replace(/^\/+/, "");

  if (path.startsWith("/") || /^[A-Za-z]:\//.test(path)) return "";
  return path.replace(/^\/+/, "");
}

/** The path relative to the project folder; "" for a path that lies outside the project. */
export function toProjectRelativePath(project: ProjectFolderHolder | null | undefined, path: string): string {
  const relative = relativeForm(project, path);
  if (URL_PATTERN.test(relative)) return relative;
  return climbsOut(relative) ? "" : relative;
}

/** The absolute path inside the project folder; "" when there is none. */
export function buildAbsoluteProjectPath(project: ProjectFolderHolder | null | undefined, path: string): string {
  const folder = String(project?.projectPath ?? "").trim().replace(/[\\/]+$/, "");
  const trimmed = String(path ?? "").trim();
  if (!folder || !trimmed) return "";
  if (URL_PATTERN.test(trimmed)) return trimmed;
  const relative = toProjectRelativePath(project, trimmed);
  if (!relative || URL_PATTERN.test(relative)) return relative;
  return `${folder}/${relative.replace(/^[\\/]+/, "")}`;
}
