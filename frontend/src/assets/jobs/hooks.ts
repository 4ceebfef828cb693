// React views of the picture jobs: the section image state, picture versions and the model choice.
import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { errorText } from "@/lib/errors";
import { modelOptionKey, rememberModelOptionKey, resolveModelOptionKey, type ModelOption } from "@/lib/tasks/modelOptions";
import { toast } from "@/lib/ui";
import { getSectionImageState, pictureVersion, subscribePictureVersions, subscribeSectionImageState, type SectionImageState } from "./imageState";
import { BULK_IMAGE_RUN, SINGLE_IMAGE_RUN, loadImageModelOptions } from "./imageJobs";
import { useRuns } from "@/lib/workspace/runs";
import { tj } from "./texts";

export function useSectionImageState(projectId: string, sectionId: string): SectionImageState {
  const read = useCallback(() => getSectionImageState(projectId, sectionId), [projectId, sectionId]);
  return useSyncExternalStore(subscribeSectionImageState, read, read);
}

/** True while a stopped picture run of the section has not returned ("停止中..."). */
export function useImageStopPending(projectId: string, sectionId: string): boolean {
  const bulk = useRuns(projectId, sectionId, BULK_IMAGE_RUN);
  const single = useRuns(projectId, sectionId, SINGLE_IMAGE_RUN);
  return [...bulk, ...single].some((run) => run.status === "stopping");
}

export function usePictureVersion(projectId: string, projectPath: string, relativePath: string | null | undefined): number {
  const read = useCallback(() => (relativePath ? pictureVersion(projectId, projectPath, relativePath) : 0), [projectId, projectPath, relativePath]);
  return useSyncExternalStore(subscribePictureVersions, read, read);
}

export interface ImageModelChoice {
  options: ModelOption[];
  loading: boolean;
  chosenKey: string;
  chosen: ModelOption | undefined;
  choose(key: string): void;
  /** The selector's text while nothing can be chosen. */
  placeholder: string;
}

// The window's last answer per region and language. A section shown again starts from it instead
// of an empty list, and a new answer that reads the same redraws nothing.
const lastOptions = new Map<string, { list: ModelOption[]; text: string }>();

/** Fetches the image models when the project, region or language changes and keeps the choice per project. */
export function useImageModels(projectId: string, region: string, language: string): ImageModelChoice {
  const key = `${region}\n${language}`;
  const [options, setOptions] = useState<ModelOption[]>(() => lastOptions.get(key)?.list ?? []);
  const [loading, setLoading] = useState(() => !lastOptions.has(key));
  const [chosenKey, setChosenKey] = useState(() => resolveModelOptionKey({ projectId, options }));
  useEffect(() => {
    let live = true;
    const known = lastOptions.get(key);
    setLoading(!known);
    if (known) {
      setOptions(known.list);
      setChosenKey((current) => resolveModelOptionKey({ projectId, options: known.list, preferredValue: current }));
    }
    loadImageModelOptions(region, language).then(
      (list) => {
        if (!live) return;
        if (!list.length) toast.warning(tj("modelsEmpty"));
        const text = JSON.stringify(list);
        const same = lastOptions.get(key);
        const kept = same && same.text === text ? same.list : list;
        lastOptions.set(key, { list: kept, text });
        setOptions(kept);
        setChosenKey((current) => resolveModelOptionKey({ projectId, options: kept, preferredValue: current }));
        setLoading(false);
      },
      (error) => {
        if (!live) return;
        console.warn("[AssetImageJobs] model options failed", errorText(error));
        toast.error(tj("modelsLoadFailed"));
        setOptions([]);
        setChosenKey("");
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [projectId, region, language, key]);
  const choose = useCallback(
    (key: string) => {
      setChosenKey(key);
      rememberModelOptionKey(projectId, key);
    },
    [projectId],
  );
  const chosen = options.find((o) => modelOptionKey(o) === chosenKey) ?? options[0];
  return { options, loading, chosenKey, chosen, choose, placeholder: loading ? tj("loadingModels") : options.length ? "" : tj("modelsNotLoaded") };
}
