// JSON files of a project as the asset library reads and writes them.
import { ProjectsApi } from "@/lib/api";

export interface AssetFileStore {
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
  listProjectFiles(projectId: string, relativeDir: string, extension?: string | null): Promise<string[]>;
}

export const defaultAssetFileStore: AssetFileStore = ProjectsApi;

/** The file's text; an unreadable or missing file is empty. */
export async function readProjectText(store: AssetFileStore, projectId: string, relativePath: string): Promise<string> {
  try {
    return String((await store.readProjectTextFile(projectId, relativePath)) ?? "");
  } catch {
    return "";
  }
}

/** The file's value; an empty or unreadable file is an empty object, text that is not JSON fails. */
export async function readProjectJson(store: AssetFileStore, projectId: string, relativePath: string): Promise<unknown> {
  const text = await readProjectText(store, projectId, relativePath);
  return text.trim() ? (JSON.parse(text) as unknown) : {};
}

export const projectJsonText = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

export async function writeProjectJson(store: AssetFileStore, projectId: string, relativePath: string, value: unknown): Promise<void> {
  await store.writeProjectTextFile(projectId, relativePath, projectJsonText(value));
}
