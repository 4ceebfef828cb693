/** Where new projects go for a chosen folder: the folder itself when it is a "projects" folder. */
export function projectsDirFor(folder: string): string {
  const trimmed = folder.trim().replace(/[\\/]+$/, "");
  const last = trimmed.split(/[\\/]/).pop() ?? "";
  return last.toLowerCase() === "projects" ? trimmed : `${trimmed}/projects`;
}
