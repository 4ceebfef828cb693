// The prompt editor's reference list: what a plan adopts comes first and on, then what is offered.
import { buildAbsoluteProjectPath, type ProjectFolderHolder } from "@/lib/paths";
import { textOf } from "@/lib/storyboard/values";
import type { ReferenceInfo } from "../grouping/types";
import { mediaTypeOf } from "./groupPrompt";

export interface EditorRow {
  reference: ReferenceInfo;
  enabled: boolean;
}

// Saved choices hold project paths and candidates absolute ones: both are compared absolute.
export const referenceKeyIn = (project: ProjectFolderHolder | null) => (reference: ReferenceInfo) =>
  `${mediaTypeOf(reference)}|${(buildAbsoluteProjectPath(project, textOf(reference.path)) || textOf(reference.path)).replace(/\\/g, "/").toLowerCase()}`;

export const isTailFrameReference = (reference: ReferenceInfo) => textOf(reference.reference_subtype) === "上一个视频的尾帧";

/** Tokens counted per media type in list order. */
export function retoken(references: readonly ReferenceInfo[]): ReferenceInfo[] {
  const counts = { image: 0, video: 0, audio: 0 };
  return references.map((reference) => {
    const media = mediaTypeOf(reference);
    counts[media] += 1;
    return { ...reference, image_token: `${media}_${counts[media]}` };
  });
}

export interface EditorRowsInput {
  /** On, in order; the tail frame is left out (it holds a fixed slot instead). */
  adopted: readonly ReferenceInfo[];
  /** Off, each once and never one that is on. */
  offered: readonly ReferenceInfo[];
  allowVideos: boolean;
  project: ProjectFolderHolder | null;
}

export function editorReferenceRows({ adopted, offered, allowVideos, project }: EditorRowsInput): EditorRow[] {
  const key = referenceKeyIn(project);
  const enabled = retoken(adopted.filter((reference) => !isTailFrameReference(reference) && (allowVideos || mediaTypeOf(reference) !== "video")));
  const taken = new Set(enabled.map(key));
  const rows: EditorRow[] = enabled.map((reference) => ({ reference, enabled: true }));
  for (const reference of offered) {
    if (isTailFrameReference(reference) || taken.has(key(reference))) continue;
    taken.add(key(reference));
    rows.push({ reference, enabled: false });
  }
  return rows;
}

export const enabledReferences = (rows: readonly EditorRow[]) => retoken(rows.filter((row) => row.enabled).map((row) => row.reference));
