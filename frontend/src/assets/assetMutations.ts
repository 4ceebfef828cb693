// The section's changes of the asset lists: uploads of reference pictures, deletions (with the
// paired source asset of a redraw project), merges and edits, each with its toast and status line.
import { dialog } from "@/host";
import type { ProjectRecord } from "@/lib/api/projects";
import type { AssetItem } from "@/lib/assets/items";
import type { LoadedAssets } from "@/lib/assets/load";
import { assetNameKey } from "@/lib/assets/names";
import { isNarratorRecord, type AssetListKind, type AssetRecord } from "@/lib/assets/records";
import type { WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { toast } from "@/lib/ui";
import { bumpPictureVersion } from "./jobs/imageState";
import { deleteCharacter, deleteSceneOrProp, deleteSourceAsset, deleteWardrobeEntry, narratorDeleteRefused } from "./library/deletions";
import { saveAssetEdit, saveWardrobeEdit, uploadReferencePicture, type UploadSlot } from "./library/edits";
import { mergeCharacter, mergeSceneOrProp, mergeSourceAsset } from "./library/merges";
import { listEntries } from "./librarySectionState";
import { uploadTexts } from "./uploadTexts";
import { isEnglishUi, ta } from "./texts";

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));
const kindWord = (kind: AssetItem["kind"]) => ta(`kind.${kind}`);
export const LIST_KEY = { character: "characters", scene: "scenes", prop: "props" } as const;
export const EMPTY_LISTS = { characters: [], scenes: [], props: [], wardrobes: [] };

export interface PendingConfirm {
  message: string;
  run: () => Promise<void>;
}

interface Outcome {
  toast: string;
  status: string;
  detail?: string;
}

export interface MutationEnv {
  projectId: string;
  project: ProjectRecord | null;
  projectPath: string;
  /** The load shown now, read when a change runs. */
  loaded: { readonly current: LoadedAssets | null };
  publisher: WorkspaceStatusPublisher;
  busy: { readonly current: string | null };
  runBusy<T>(id: string, work: () => Promise<T>): Promise<T>;
  reload(): Promise<unknown>;
  /** Tells the section's host a change was saved. */
  mutated(): void;
  confirm(pending: PendingConfirm): void;
  setSaving(saving: boolean): void;
}

export function assetMutations(env: MutationEnv) {
  const { projectId, project, projectPath, loaded, publisher } = env;

  const withStatus = async (id: string, work: () => Promise<Outcome | null>, failure: (error: string) => string) => {
    if (env.busy.current) return false;
    try {
      const result = await env.runBusy(id, work);
      if (!result) return false;
      toast.success(result.toast);
      publisher.success(result.status, result.detail ?? result.toast, undefined, true, id);
      await env.reload();
      env.mutated();
      return true;
    } catch (error) {
      const text = failure(errorText(error));
      toast.error(text);
      publisher.error(text, undefined, undefined, true, id);
      return false;
    }
  };

  const pickPicture = async (title: string) => {
    const chosen = await dialog.open({ title, multiple: false, directory: false, filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp"] }] });
    return Array.isArray(chosen) ? (chosen[0] ?? null) : chosen;
  };

  const upload = async (slot: UploadSlot, item: AssetItem) => {
    const text = uploadTexts(slot, item);
    let localPath: string | null;
    try {
      localPath = await pickPicture(text.title);
    } catch (error) {
      toast.error(text.failed(errorText(error)));
      return;
    }
    if (!localPath) return;
    await withStatus(
      text.id,
      async () => {
        const target = await uploadReferencePicture(projectId, slot, item, localPath);
        bumpPictureVersion(projectId, projectPath, target);
        return { toast: text.done, status: text.status };
      },
      text.failed,
    );
  };

  /** The source asset shown beside a target of a redraw project. */
  const pairedSource = (item: AssetItem) => listEntries(loaded.current?.items ?? EMPTY_LISTS, loaded.current?.sourceItems ?? null, "all").find((e) => e.item.id === item.id)?.source ?? null;

  const deletePairedSource = async (item: AssetItem) => {
    const current = loaded.current;
    if (!current?.sourcePayloads) return;
    const source = pairedSource(item);
    if (!source) return;
    await deleteSourceAsset(projectId, current.sourcePayloads, item.kind as AssetListKind, source.payloadIndex);
  };

  const askDelete = (item: AssetItem, placeholder?: boolean) => {
    const word = kindWord(item.kind);
    if (placeholder || item.id.startsWith("source-")) {
      const sourceItems = loaded.current?.sourceItems ?? null;
      const source = placeholder ? (sourceItems?.[LIST_KEY[item.kind as AssetListKind]].find((s) => `source-only-${s.id}` === item.id) ?? item) : item;
      env.confirm({
        message: ta("confirm.deleteSource", { kind: word, name: source.name }),
        run: async () => {
          await withStatus(
            "source-asset-delete",
            async () => {
              const result = await deleteSourceAsset(projectId, loaded.current!.sourcePayloads!, item.kind as AssetListKind, source.payloadIndex);
              return { toast: result.message, status: ta("status.sourceDeleted") };
            },
            (error) => ta("fail.deleteSource", { kind: word, error }),
          );
        },
      });
      return;
    }
    if (item.kind === "character") {
      if (isNarratorRecord(item.raw) || assetNameKey(item.name) === "旁白") {
        toast.warning(narratorDeleteRefused());
        return;
      }
      env.confirm({
        message: ta("confirm.deleteCharacter", { name: item.name }),
        run: async () => {
          await withStatus(
            "character-delete",
            async () => {
              const result = await deleteCharacter({ projectId, payloads: loaded.current!.payloads }, item.payloadIndex);
              await deletePairedSource(item);
              return { toast: result.message, status: ta("status.characterDeleted") };
            },
            (error) => ta("fail.deleteCharacter", { error }),
          );
        },
      });
      return;
    }
    if (item.kind === "wardrobe") {
      env.confirm({
        message: ta("confirm.deleteWardrobe", { name: item.name }),
        run: async () => {
          await withStatus(
            "wardrobe-delete",
            async () => ({ toast: await deleteWardrobeEntry(projectId, item.raw, item.name), status: ta("status.wardrobeDeleted") }),
            (error) => ta("fail.deleteWardrobe", { error }),
          );
        },
      });
      return;
    }
    env.confirm({
      message: ta("confirm.deleteKind", { kind: word, name: item.name }),
      run: async () => {
        await withStatus(
          "asset-delete",
          async () => {
            const result = await deleteSceneOrProp({ projectId, payloads: loaded.current!.payloads }, item.kind as "scene" | "prop", item.payloadIndex);
            await deletePairedSource(item);
            return { toast: result.message, status: ta("status.kindDeleted", { kind: word }) };
          },
          (error) => ta("fail.deleteKind", { kind: word, error }),
        );
      },
    });
  };

  /** Merges an asset into another; `source` merges source assets of a redraw project. */
  const merge = async (item: AssetItem, target: AssetItem, source?: boolean): Promise<boolean> => {
    const word = kindWord(item.kind);
    const current = loaded.current;
    if (!current) return false;
    if (source) {
      return withStatus(
        "source-asset-merge",
        async () => {
          const result = await mergeSourceAsset(projectId, current.sourcePayloads!, item.kind as AssetListKind, item.name, target.name);
          return { toast: result.message, status: ta("status.sourceMerged") };
        },
        (error) => ta("fail.mergeSource", { error }),
      );
    }
    if (item.kind === "character") {
      publisher.running(ta("merge.titleCharacter"), `${item.name} -> ${target.name}`, undefined, true, "character-merge");
      return withStatus(
        "character-merge",
        async () => {
          const result = await mergeCharacter({ projectId, project, payloads: current.payloads }, item.name, target.name);
          for (const warning of result.warnings) toast.warning(warning);
          const sourceS = pairedSource(item);
          const sourceT = pairedSource(target);
          if (current.sourcePayloads && sourceS && sourceT && sourceS.name.trim() !== sourceT.name.trim()) {
            await mergeSourceAsset(projectId, current.sourcePayloads, "character", sourceS.name, sourceT.name);
          }
          return { toast: result.message, status: ta("status.characterMerged"), detail: result.statusLines.join(isEnglishUi() ? "; " : "；") };
        },
        (error) => ta("fail.mergeCharacter", { error }),
      );
    }
    return withStatus(
      "asset-merge",
      async () => {
        const result = await mergeSceneOrProp({ projectId, project, payloads: current.payloads }, item.kind as "scene" | "prop", item.name, target.name);
        return { toast: result.message, status: ta("status.kindMerged", { kind: word }), detail: result.statusLines.join(isEnglishUi() ? "; " : "；") };
      },
      (error) => ta("fail.mergeKind", { kind: word, error }),
    );
  };

  const saveEdit = async (item: AssetItem, values: Record<string, string>, passthrough: AssetRecord): Promise<boolean> => {
    const current = loaded.current;
    if (!current) return false;
    env.setSaving(true);
    try {
      if (item.kind === "wardrobe") {
        await saveWardrobeEdit(projectId, item, values);
        toast.success(ta("saved.wardrobe"));
        publisher.success(ta("saved.wardrobe"), item.name, undefined, true, "asset-save");
      } else {
        await saveAssetEdit(projectId, current.payloads, item, values, passthrough, current.scan);
        const text = ta("saved.kind", { kind: kindWord(item.kind) });
        toast.success(text);
        publisher.success(text, item.name, undefined, true, "asset-save");
      }
      await env.reload();
      env.mutated();
      return true;
    } catch (error) {
      toast.error(item.kind === "wardrobe" ? ta("saved.wardrobeFailed", { error: errorText(error) }) : ta("saved.failed", { error: errorText(error) }));
      return false;
    } finally {
      env.setSaving(false);
    }
  };

  return { upload, askDelete, merge, saveEdit, pairedSource };
}
