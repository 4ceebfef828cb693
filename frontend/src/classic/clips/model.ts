// Image-to-video rows: pictures, speech, clips and storyboard shots (ids as written), clip length
// and the video model options.
import { baseName, firstText, isObject, objects, pad2, plainCompare, text, trimmed, voiceShotsOf, type Json } from "../common";
import { pair } from "../texts";

export const CLIPS_DIR = "output/videos";
export const DEFAULT_PROMPT = "动态场景，细节丰富";

const collator = new Intl.Collator("en", { numeric: true });
export const numericCompare = (a: string, b: string) => collator.compare(a, b);

export interface ClipRow {
  sceneId: string;
  part: number | null;
  picture: string;
  speech: string;
  clip: string;
  prompt: string;
  duration: number | null;
  hasPicture: boolean;
  hasSpeech: boolean;
}

/** The speech file of each shot id: the first file beginning with the id and "_", "." or the end. */
export function speechFor(id: string, audioFiles: string[]): string {
  return audioFiles.map(baseName).find((f) => f.startsWith(id) && (f.length === id.length || f[id.length] === "_" || f[id.length] === ".")) ?? "";
}

export function storyboardShotNames(names: string[]): string[] {
  return names
    .map(baseName)
    .filter((n) => /^voice_scenes_out_part\d+\.json$/i.test(n))
    .sort(plainCompare);
}

export function shotPrompt(shot: Json): string {
  const base = firstText(shot, ["scene_description", "description", "描述", "scene_content", "sceneText", "content"]) || DEFAULT_PROMPT;
  const motion = trimmed(shot.video_description);
  return motion ? `${base} 镜头运动描述：${motion}` : base;
}

export function buildClipRows(input: {
  pictures: string[];
  clips: string[];
  audioFiles: string[];
  storyboards: { part: number | null; doc: unknown }[];
  durations: Record<string, number | null>;
}): ClipRow[] {
  const pictures = new Map<string, string>();
  for (const f of input.pictures.map(baseName)) {
    const stem = f.replace(/\.[^.]+$/, "");
    if (/^EP\d+_SC\d+/i.test(stem) && !pictures.has(stem)) pictures.set(stem, f);
  }
  const clips = new Set(input.clips.map(baseName).filter((f) => /\.mp4$/i.test(f)).map((f) => f.replace(/\.mp4$/i, "")));
  const shots = new Map<string, { part: number | null; shot: Json }>();
  for (const { part, doc } of input.storyboards) {
    for (const shot of voiceShotsOf(doc)) {
      const id = text(shot.scene_id ?? shot.sceneId ?? shot.scene_number);
      if (id) shots.set(id, { part, shot });
    }
  }
  const row = (sceneId: string, part: number | null, prompt: string): ClipRow => {
    const pic = pictures.get(sceneId);
    const speech = speechFor(sceneId, input.audioFiles);
    return {
      sceneId,
      part,
      picture: pic ? `assets/env/${pic}` : "",
      speech: speech ? `assets/audios/${speech}` : "",
      clip: clips.has(sceneId) ? `${CLIPS_DIR}/${sceneId}.mp4` : "",
      prompt,
      duration: speech ? (input.durations[speech] ?? null) : null,
      hasPicture: Boolean(pic),
      hasSpeech: Boolean(speech),
    };
  };
  const rows = [...shots].map(([id, { part, shot }]) => row(id, part, shotPrompt(shot)));
  for (const id of pictures.keys()) if (!shots.has(id)) rows.push(row(id, null, DEFAULT_PROMPT));
  return rows.sort((a, b) => numericCompare(a.sceneId, b.sceneId));
}

const isPlot = (mode: string) => (trimmed(mode) || "解说模式") === "剧情模式";

export const eligibleClipRows = (rows: ClipRow[], mode: string) => rows.filter((r) => r.hasPicture && (isPlot(mode) || r.hasSpeech));

export function clipLength(row: Pick<ClipRow, "duration">, mode: string): number | null {
  if (row.duration !== null && row.duration > 0) return Math.max(2, Math.ceil(row.duration));
  return isPlot(mode) ? 2 : null;
}

export const clipGroup = (sectionId: string) =>
  sectionId === "text-image-video-clips" ? "t2i_video_clip_model_dropdown" : sectionId === "reference-image-new-video-clips" ? "ref_new_video_clip_model_dropdown" : "ref_video_clip_model_dropdown";

export interface VideoOption {
  name: string;
  service: string;
  taskCode: string;
  subtitle: string;
  sizes: string[];
}

const sizesOf = (o: Json) => {
  const v = isObject(o.value) ? o.value : {};
  const list = v.supportedSizes ?? v.supported_sizes ?? o.supportedSizes ?? o.supported_sizes;
  return Array.isArray(list) ? list.map((s) => text(s).trim()).filter(Boolean) : [];
};

/** The video options of a group's items for a resolution. */
export function videoOptions(items: unknown, resolution: string): VideoOption[] {
  const list = objects(items);
  // An item holding the services of the group lists them; a plain item is an option itself.
  const expanded: { option: Json; defaultService: string }[] = list.flatMap((item) => {
    const value = item.value;
    if (isObject(value) && Array.isArray(value.video_gen_services)) return objects(value.video_gen_services).map((option) => ({ option, defaultService: trimmed(value.default_service) }));
    return [{ option: item, defaultService: "" }];
  });
  return expanded
    .filter(({ option }) => {
      const sizes = sizesOf(option);
      return !sizes.length || sizes.includes(resolution);
    })
    .map(({ option, defaultService }) => {
      const v = isObject(option.value) ? option.value : {};
      const service = trimmed(v.service) || trimmed(option.service) || "default_i2v";
      const taskCode = trimmed(v.taskCode) || trimmed(v.task_code) || trimmed(option.taskCode) || trimmed(option.task_code) || "comfyui_image_to_video";
      const base = trimmed(option.title) || trimmed(option.name) || trimmed(v.title) || (service !== "default_i2v" ? service : "") || pair("视频生成服务", "Video service");
      return { name: defaultService && service === defaultService ? pair(`${base} (默认)`, `${base} (default)`) : base, service, taskCode, subtitle: trimmed(option.subtitle) || trimmed(v.subtitle), sizes: sizesOf(option) };
    });
}

export const partTag = (part: number | null) => (part === null ? pair("未绑定分片", "No part") : `EP${pad2(part)}`);
