// The script text the identification and the drafts read.
import { ProjectsApi } from "@/lib/api";
import { episodeLabel } from "@/lib/assets/names";
import { naturalSort } from "@/lib/paths";
import { ti } from "./texts";

type Files = Pick<typeof ProjectsApi, "listProjectFiles" | "listProjectTextFiles" | "readProjectTextFile">;

export const FULL_SCRIPT_SCOPE = "__full_script__";
const PRE_CLIPPED = "assets/pre_clipped";
const PART_TEXT = /^.+_part(\d+)\.txt$/i;
const STORYBOARD_PART = /^voice_scenes_out_part\d+\.json$/i;

const read = (files: Files, projectId: string, path: string) => files.readProjectTextFile(projectId, path).then((t) => String(t ?? ""), () => "");

async function joined(files: Files, projectId: string, paths: string[]): Promise<string> {
  const texts = await Promise.all(paths.map((p) => read(files, projectId, p)));
  return texts.join("\n\n").trim();
}

/** The whole script: the origin file, else the parts, else the storyboard parts. */
export async function readWholeScript(projectId: string, files: Files = ProjectsApi): Promise<string> {
  const names = await files.listProjectTextFiles(projectId, PRE_CLIPPED).catch(() => [] as string[]);
  const origin = names.find((n) => n.toLowerCase().endsWith("origin.txt"));
  if (origin) {
    const text = await read(files, projectId, `${PRE_CLIPPED}/${origin}`);
    if (text.trim()) return text;
  }
  const parts = naturalSort(names.filter((n) => PART_TEXT.test(n)));
  const fromParts = parts.length ? await joined(files, projectId, parts.map((n) => `${PRE_CLIPPED}/${n}`)) : "";
  if (fromParts) return fromParts;
  const storyboard = naturalSort((await files.listProjectFiles(projectId, "assets/script", "json").catch(() => [] as string[])).filter((n) => STORYBOARD_PART.test(n)));
  const fromStoryboard = storyboard.length ? await joined(files, projectId, storyboard.map((n) => `assets/script/${n}`)) : "";
  if (fromStoryboard) return fromStoryboard;
  throw new Error(ti("noScript"));
}

export interface ScriptScopeOption {
  value: string;
  label: string;
}

/** "Full Script" and one option per script part. */
export async function scriptScopeOptions(projectId: string, files: Files = ProjectsApi): Promise<ScriptScopeOption[]> {
  const names = await files.listProjectTextFiles(projectId, PRE_CLIPPED).catch(() => [] as string[]);
  const parts = naturalSort(names.filter((n) => Number(PART_TEXT.exec(n)?.[1]) > 0));
  return [{ value: FULL_SCRIPT_SCOPE, label: ti("fullScript") }, ...parts.map((n) => ({ value: `${PRE_CLIPPED}/${n}`, label: episodeLabel(Number(PART_TEXT.exec(n)![1])) }))];
}

/** The text of a scope; an empty part fails. */
export async function readScopeText(projectId: string, scope: string, files: Files = ProjectsApi): Promise<string> {
  if (!scope || scope === FULL_SCRIPT_SCOPE) return readWholeScript(projectId, files);
  const text = await read(files, projectId, scope);
  if (!text.trim()) throw new Error(ti("scopeEmpty"));
  return text;
}
