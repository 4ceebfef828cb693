// Scene script: script parts, storyboard part files, the shots shown and the reply parser.
import { pair } from "../texts";
import { baseName, byPart, firstOf, firstText, isObject, jsonText, naturalCompare, objects, pad2, partOf, SHOT_ID, shotId, text, trimmed, type Json } from "../common";

export const PRE_CLIPPED_DIR = "assets/pre_clipped";
export const SCRIPT_DIR = "assets/script";

/** The part number of a script part file (name_partNN.txt), 0 when it has none. */
export function scriptPartNumber(name: string): number {
  const m = /_part(\d+)\.txt$/i.exec(name);
  return m ? Number.parseInt(m[1], 10) : 0;
}

export const isScriptPart = (name: string) => /_part\d+\.txt$/i.test(name);

export function scriptParts(names: string[]): string[] {
  return names.map(baseName).filter(isScriptPart).sort(naturalCompare);
}

export const storyboardFileName = (part: number) => `voice_scenes_out_part${pad2(part)}.json`;
export const partLabel = (part: number) => `part${pad2(part)}`;

export function storyboardNames(names: string[]): string[] {
  return byPart(names.map((name) => ({ name: baseName(name), part: partOf(name, "voice_scenes_out_part") })))
    .filter((f) => f.part !== null)
    .map((f) => f.name);
}

export function taskCodeFor(project: Json | null | undefined): string {
  const mode = trimmed(project?.projectMode) || "解说模式";
  const language = trimmed(project?.scriptLanguage) || "中文剧本";
  const plot = mode === "剧情模式";
  if (language === "英文剧本") return plot ? "scene_breakdown_plot_en_ref_mode" : "scene_breakdown_commentary_en_ref_mode";
  return plot ? "scene_breakdown_plot_ref_mode" : "scene_breakdown_commentary_ref_mode";
}

export function normalizedShotId(shot: Json, part: number | null): string {
  const raw = text(firstOf(shot, ["scene_number", "scene_id", "sceneId"])).trim().toUpperCase();
  if (SHOT_ID.test(raw)) return raw;
  const digits = raw.replace(/\D/g, "");
  const n = digits ? Number.parseInt(digits, 10) || 1 : 1;
  return shotId(part && part > 0 ? part : 1, n);
}

function names(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value
    .map((entry) => (typeof entry === "string" ? entry.trim() : isObject(entry) ? firstText(entry, ["name", "名称", "名字"]) : ""))
    .filter(Boolean);
}

export interface Shot {
  part: number | null;
  sourceFile: string;
  sceneId: string;
  title: string;
  duration: number;
  sceneDescription: string;
  videoDescription: string;
  narrator: string;
  voiceContent: string;
  characters: string[];
  scenes: string[];
  props: string[];
}

const firstString = (shot: Json, keys: string[]) => {
  for (const key of keys) if (shot[key] !== undefined && shot[key] !== null) return text(shot[key]);
  return "";
};

export function shotsOfStoryboard(doc: unknown, part: number | null, sourceFile: string): Shot[] {
  if (!isObject(doc)) return [];
  const list = Array.isArray(doc.scenes) ? objects(doc.scenes) : Array.isArray(doc.chapters) ? objects(doc.chapters).flatMap((c) => objects(c.scenes)) : [];
  return list.map((shot) => {
    const duration = Number.parseInt(text(shot.duration), 10);
    return {
      part,
      sourceFile,
      sceneId: normalizedShotId(shot, part),
      title: firstString(shot, ["scene_title", "title"]),
      duration: Number.isFinite(duration) ? duration : 0,
      sceneDescription: firstString(shot, ["scene_description", "scene_content", "description"]),
      videoDescription: firstString(shot, ["video_description", "camera_language", "shot"]),
      narrator: firstString(shot, ["narrator_instructions", "narrator_instruction"]),
      voiceContent: firstString(shot, ["voice_content", "dialogue"]),
      characters: names(shot.characters),
      scenes: names(shot.sets ?? shot.scenes),
      props: names(shot.props),
    };
  });
}

/** Parses a chat reply: a fenced block when there is one, else the text, else the outer braces. */
export function parseReply(reply: string): unknown {
  const value = reply.trim();
  if (!value) throw new Error(pair("AI 未返回有效内容", "The AI returned no valid content"));
  const fence = /```(?:json)?\s*([\s\S]*?)```/i.exec(value);
  const body = fence && fence[1].trim() ? fence[1].trim() : value;
  try {
    return JSON.parse(body);
  } catch {
    const start = body.indexOf("{");
    const end = body.lastIndexOf("}");
    if (start >= 0 && end > start) {
      try {
        return JSON.parse(body.slice(start, end + 1));
      } catch {
        /* falls through */
      }
    }
    throw new Error(pair("AI 返回内容不是有效 JSON", "The AI reply is not valid JSON"));
  }
}

export function renumber(doc: unknown, part: number): unknown {
  if (!isObject(doc)) return doc;
  const shots = (scenes: unknown, p: number) =>
    Array.isArray(scenes)
      ? scenes.map((shot, j) => (isObject(shot) ? { ...shot, scene_number: shotId(p, j + 1), scene_id: shotId(p, j + 1) } : shot))
      : scenes;
  if (Array.isArray(doc.chapters) && doc.chapters.length > 0) {
    return {
      ...doc,
      chapters: doc.chapters.map((chapter, k) => {
        if (!isObject(chapter)) return chapter;
        const p = part + k;
        const out: Json = { ...chapter, chapter_number: p };
        if (typeof chapter.chapter_title === "string") out.chapter_title = chapter.chapter_title.replace(/第\d+集/g, `第${p}集`);
        if ("scenes" in chapter) out.scenes = shots(chapter.scenes, p);
        return out;
      }),
    };
  }
  if (Array.isArray(doc.scenes)) return { ...doc, scenes: shots(doc.scenes, part) };
  return doc;
}

export interface EditValues {
  title: string;
  duration: string;
  sceneDescription: string;
  videoDescription: string;
  narrator: string;
  voiceContent: string;
  characters: string;
  scenes: string;
  props: string;
}

export const editValuesOf = (shot: Shot): EditValues => ({
  title: shot.title,
  duration: shot.duration ? String(shot.duration) : "",
  sceneDescription: shot.sceneDescription,
  videoDescription: shot.videoDescription,
  narrator: shot.narrator,
  voiceContent: shot.voiceContent,
  characters: shot.characters.join("、"),
  scenes: shot.scenes.join("、"),
  props: shot.props.join("、"),
});

const splitList = (value: string) =>
  value
    .split(/[、,，\r\n]+/)
    .map((s) => s.trim())
    .filter(Boolean);

/** Writes the edit into the first shot with that id; answers the new document. */
export function applyEdit(doc: unknown, part: number, sceneId: string, edit: EditValues): Json {
  const root: Json = isObject(doc) ? doc : {};
  const lists: Json[][] = Array.isArray(root.scenes) ? [objects(root.scenes)] : objects(root.chapters).map((c) => objects(c.scenes));
  const shot = lists.flat().find((s) => normalizedShotId(s, part) === sceneId);
  if (!shot) throw new Error(pair(`未找到分镜 ${sceneId}`, `Shot not found: ${sceneId}`));
  const duration = Number.parseInt(edit.duration.trim(), 10);
  shot.scene_title = edit.title.trim() || sceneId;
  shot.duration = Number.isFinite(duration) && duration > 0 ? duration : 0;
  shot.scene_description = edit.sceneDescription.trim();
  shot.video_description = edit.videoDescription.trim();
  shot.narrator_instructions = edit.narrator.trim();
  shot.voice_content = edit.voiceContent.trim();
  shot.characters = splitList(edit.characters);
  shot.props = splitList(edit.props);
  if ("scenes" in shot && !("sets" in shot)) shot.scenes = splitList(edit.scenes);
  else shot.sets = splitList(edit.scenes);
  return root;
}

export { jsonText };
