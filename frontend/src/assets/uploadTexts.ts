// The texts of a reference-picture upload, by the slot it replaces.
import type { AssetItem } from "@/lib/assets/items";
import type { UploadSlot } from "./library/edits";
import { ta } from "./texts";

export interface UploadTexts {
  title: string;
  done: string;
  status: string;
  failed: (error: string) => string;
  /** The status line and busy action the upload shows under. */
  id: string;
}

export function uploadTexts(slot: UploadSlot, item: AssetItem): UploadTexts {
  const name = item.name;
  const kind = ta(`kind.${item.kind}`);
  switch (slot) {
    case "portrait":
      return { title: ta("upload.portraitTitle", { name }), done: ta("upload.portraitDone", { name }), status: ta("upload.portraitStatus"), failed: (error) => ta("upload.portraitFailed", { error }), id: "character-upload-main" };
    case "turnaround":
      return { title: ta("upload.turnaroundTitle", { name }), done: ta("upload.turnaroundDone", { name }), status: ta("upload.turnaroundStatus"), failed: (error) => ta("upload.turnaroundFailed", { error }), id: "character-upload-three-view" };
    case "scene":
    case "prop":
      return { title: ta("upload.kindTitle", { kind, name }), done: ta("upload.kindDone", { kind, name }), status: ta("upload.kindStatus", { kind }), failed: (error) => ta("upload.kindFailed", { kind, error }), id: "asset-upload-reference" };
    case "wardrobe":
      return { title: ta("upload.wardrobeTitle", { name }), done: ta("upload.wardrobeDone", { name }), status: ta("upload.wardrobeStatus"), failed: (error) => ta("upload.wardrobeFailed", { error }), id: "wardrobe-upload-reference" };
  }
}
