// The asset library's editor, shown over another section's dialog (the storyboard's episode assets):
// the app fills this slot with the library's component, so no feature imports another.
import type { ComponentType } from "react";
import type { WorkspaceSection } from "./sectionTypes";

export interface AssetEditorRequest {
  id: string;
  action: "edit" | "merge";
  kind: "character" | "scene" | "prop" | "wardrobe";
  name: string;
  wardrobeIdentity?: { roleName: string; fromScene: string; toScene: string } | null;
}

export interface AssetEditorProps {
  projectId: string;
  section: WorkspaceSection;
  requestedAssetAction: AssetEditorRequest | null;
  onRequestedAssetActionConsumed: (id: string) => void;
  /** Only the editor's dialogs, not the library's page. */
  actionOnly: true;
  /** An asset was saved or merged. */
  onAssetMutationComplete: () => void;
  [extra: string]: unknown;
}

let editor: ComponentType<AssetEditorProps> | null = null;

export function provideAssetEditor(component: ComponentType<AssetEditorProps>): void {
  editor = component;
}

export function assetEditorComponent(): ComponentType<AssetEditorProps> | null {
  return editor;
}
