// A revision's prompt: the reference info line, the requirements in the prompt's language, and the
// default prompt of the selected scenes.
import { fileNameOf, isObject, textOf } from "../taskRecords";
import type { SceneReferenceEntry } from "./referenceEntries";
import type { SceneRecord } from "./storyboardScenes";

export const REQUIREMENTS_ZH =
  "要求：注意透视关系，人物、场景、道具比列协调。增加必要的音效和对白。依据需要演绎场景和道具的大小方位和方向，人物要完全一致。人物的心理 OS 不要说出来，只有声音但是嘴不要动。场景参考图中有多个视角，请你灵活理解。";
export const REQUIREMENTS_EN =
  "Requirements: Preserve accurate perspective and keep characters, environments, and props proportionally consistent. Add necessary sound effects and dialogue. Interpret the size, position, and direction of scenes and props as needed. Characters must remain completely consistent. Do not speak a character's inner monologue aloud. If it is voice-only, keep the mouth still. If scene reference images include multiple angles, interpret them flexibly.";

const SUBTYPE_EN: Record<string, string> = {
  角色三视图: "Character turnaround",
  角色主图: "Character main image",
  角色: "Character",
  角色换装: "Character wardrobe",
  换装三视图: "Wardrobe turnaround",
  换装图片: "Wardrobe turnaround",
  换装手绘图: "Wardrobe hand-drawn",
  角色手绘图: "Character hand-drawn",
  角色参考视频: "Character reference video",
  角色音频: "Character audio",
  角色音色: "Character voice",
};

export function referenceInfoLine(entries: SceneReferenceEntry[], english: boolean): string {
  if (entries.length === 0) return "";
  const counts = { image: 0, video: 0, audio: 0 };
  const kinds = english ? { image: "Image", video: "Video", audio: "Audio" } : { image: "图片", video: "视频", audio: "音频" };
  const parts = entries.map((e) => {
    counts[e.mediaType] += 1;
    let description: string;
    if (e.source === "uploaded") description = english ? `User uploaded ${e.mediaType}` : `用户上传${kinds[e.mediaType]}`;
    else if (e.kind === "character") {
      const sub = e.referenceSubtype || e.kindCn || "角色";
      description = english ? `${SUBTYPE_EN[sub] ?? sub}${e.name ? `: ${e.name}` : ""}` : `${sub}${e.name ? `：${e.name}` : ""}`;
    } else if (e.kind === "scene") description = english ? (e.name ? `Scene: ${e.name}` : "Scene") : e.name ? `场景：${e.name}` : "场景";
    else if (e.kind === "prop") description = english ? (e.name ? `Prop: ${e.name}` : "Prop") : e.name ? `道具：${e.name}` : "道具";
    else description = `${e.kindCn || "参考文件"}${e.name ? (english ? `: ${e.name}` : `：${e.name}`) : ""}`;
    const fileName = e.source === "uploaded" ? (e.label.split(" · ").pop() ?? "") : fileNameOf(e.path) || e.name;
    const joined = english ? `${description}, File name: ${fileName}` : `${description}，文件名：${fileName}`;
    return english ? `${kinds[e.mediaType]} ${counts[e.mediaType]} is (${joined})` : `${kinds[e.mediaType]} ${counts[e.mediaType]} 是（${joined}）`;
  });
  return english ? `Reference info: ${parts.join("; ")}` : `参考信息说明：${parts.join("；")}`;
}

const INFO_PREFIXES = ["参考图说明：", "参考信息说明：", "Reference info:"];

export function renewReferenceInfo(prompt: string, entries: SceneReferenceEntry[], english: boolean): string {
  const line = referenceInfoLine(entries, english);
  const lines = prompt.split("\n");
  const out: string[] = [];
  let placed = false;
  for (const l of lines) {
    if (INFO_PREFIXES.some((p) => l.startsWith(p))) {
      if (!placed && line) out.push(line);
      placed = true;
      continue;
    }
    out.push(l);
  }
  if (!placed && line) out.unshift(line);
  return setRequirementsLanguage(out.join("\n"), english);
}

export function setRequirementsLanguage(prompt: string, english: boolean): string {
  const wanted = english ? REQUIREMENTS_EN : REQUIREMENTS_ZH;
  return prompt.split(REQUIREMENTS_ZH).join(wanted).split(REQUIREMENTS_EN).join(wanted);
}

export function defaultPrompt(project: { style?: unknown } | null, scenes: SceneRecord[], entries: SceneReferenceEntry[], english: boolean): string {
  const lines: string[] = [];
  lines.push(
    english
      ? "No subtitles and no background music, Character speaking voices must exactly match the reference audio/video, but the dialogue must strictly follow the storyboard and must not repeat dialogue from the reference audio/video."
      : "不要字幕，不要背景音乐，人物说话音色与参考音频视频完全一致，但台词严格以分镜中的为准，不要重复参考音频视频中的台词。",
  );
  const style = isObject(project?.style) ? project!.style : {};
  const styleText = "description" in style ? textOf(style.description).trim() : textOf(style.name).trim();
  if (styleText) lines.push(`${english ? "Visual style: " : "画面风格："}${styleText}`);
  lines.push(english ? REQUIREMENTS_EN : REQUIREMENTS_ZH);
  const objects = scenes.map((s) => {
    if (Object.keys(s.raw).length) {
      const copy = { ...s.raw };
      delete copy.voice_content_translate;
      return copy;
    }
    return {
      scene_number: s.sceneId,
      scene_title: s.title,
      duration: Math.max(1, s.duration),
      sound_effects: s.soundEffects,
      narrator_instructions: s.narratorInstructions,
      voice_type: s.voiceType,
      emotion: s.emotion,
      voice_content: s.voiceContent,
      scene_description: s.sceneDescription,
      video_description: s.videoDescription,
    };
  });
  lines.push(objects.length === 0 ? "{}" : JSON.stringify(objects.length === 1 ? objects[0] : objects, null, 2));
  return renewReferenceInfo(lines.filter((l) => l !== "").join("\n"), entries, english);
}
