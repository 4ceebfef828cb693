// Local paths carried by a page drop: the files' own paths where the web view gives them, the
// file addresses of a "text/uri-list" item, and the lines of a "text/plain" item.

function fileUriToPath(uri: string): string {
  if (!/^file:\/\//i.test(uri)) return uri;
  try {
    const url = new URL(uri);
    const path = decodeURIComponent(url.pathname);
    // file:///C:/x on Windows keeps its drive letter.
    return /^\/[A-Za-z]:\//.test(path) ? path.slice(1) : path;
  } catch {
    return "";
  }
}

export function pathsOfDrop(data: DataTransfer | null | undefined): string[] {
  if (!data) return [];
  const out: string[] = [];
  const add = (path: string) => {
    const trimmed = path.trim();
    if (trimmed && !out.includes(trimmed)) out.push(trimmed);
  };
  for (const file of Array.from(data.files ?? [])) {
    const own = (file as File & { path?: string }).path;
    if (typeof own === "string" && own) add(own);
  }
  const uriList = data.getData?.("text/uri-list") ?? "";
  for (const line of uriList.split(/\r?\n/)) {
    const trimmed = line.trim();
    if (!trimmed || trimmed.startsWith("#")) continue;
    add(fileUriToPath(trimmed));
  }
  const plain = data.getData?.("text/plain") ?? "";
  for (const line of plain.split(/\r?\n/)) {
    const trimmed = line.trim();
    if (trimmed) add(fileUriToPath(trimmed));
  }
  return out;
}
