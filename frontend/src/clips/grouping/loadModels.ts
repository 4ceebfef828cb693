// Loading the model list of the section and the stored choice.
import { readVideoGroupConfirmation } from "@/lib/storyboard/videoGroupConfirmation";
import { readTextOrEmpty, type ProjectTextStore } from "@/lib/storyboard/fileChain";
import { CONFIRMATION_PATH } from "@/lib/storyboard/videoGroupFiles";
import type { PickText } from "@/lib/storyboard/values";
import { errorText } from "@/lib/errors";
import { saveSelectedVideoModel } from "./confirmParts";
import { buildVideoModelOptions, chooseVideoModelKey, VIDEO_MODEL_GROUP, type VideoModelOption } from "./models";

export interface VideoModelsLoad {
  options: VideoModelOption[];
  selectedKey: string;
  error: string;
}

export interface LoadVideoModelsInput {
  store: ProjectTextStore;
  projectId: string;
  region: string;
  language: string;
  pick: PickText;
  getConfigItems: (query: { region: string; language: string; group: string }) => Promise<unknown[]>;
}

export async function loadVideoModels(input: LoadVideoModelsInput): Promise<VideoModelsLoad> {
  const { pick } = input;
  try {
    const options = buildVideoModelOptions(await input.getConfigItems({ region: input.region, language: input.language, group: VIDEO_MODEL_GROUP }));
    if (!options.length) throw new Error(pick("视频生成模型配置为空", "Video model configuration is empty"));
    const confirmation = readVideoGroupConfirmation(await readTextOrEmpty(input.store, input.projectId, CONFIRMATION_PATH));
    const { key, store } = chooseVideoModelKey(options, confirmation.raw);
    if (store) await saveSelectedVideoModel(input.store, input.projectId, key);
    return { options, selectedKey: key, error: "" };
  } catch (error) {
    const message = errorText(error);
    return { options: [], selectedKey: "", error: pick(`加载视频生成模型失败：${message}`, `Failed to load video generation models: ${message}`) };
  }
}

/** Stores a new choice; the error text to show, or "". */
export async function selectVideoModel(store: ProjectTextStore, projectId: string, key: string, pick: PickText): Promise<string> {
  try {
    await saveSelectedVideoModel(store, projectId, key);
    return "";
  } catch (error) {
    const message = errorText(error);
    return pick(`保存视频生成模型失败：${message}`, `Failed to save video generation model: ${message}`);
  }
}
