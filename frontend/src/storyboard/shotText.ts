// The texts a shot card shows.
import type { PickText, StoryboardRecord } from "@/lib/storyboard";

export const VOICE_TYPES = ["张嘴说话", "内心os", "画外音", "无"] as const;

const VOICE_TYPE_LABELS: Record<string, [string, string]> = {
  张嘴说话: ["张嘴说话", "Spoken dialogue"],
  内心os: ["内心os", "Inner monologue"],
  画外音: ["画外音", "Voice-over"],
  无: ["无", "None"],
};

export function voiceTypeLabel(value: string, pick: PickText): string {
  const labels = VOICE_TYPE_LABELS[value];
  return labels ? pick(labels[0], labels[1]) : value;
}

const isNone = (value: string) => !value.trim() || ["无", "none"].includes(value.trim().toLowerCase());

const PIPELINE_TYPES = new Set(["精品流程-流水线模式", "精品流程-流水线模式V2", "精品流程--流水线模式"]);

/** "{speaker}（{type}）：{content}", parts left out when they are empty or none. */
export function voiceLine(shot: StoryboardRecord, pick: PickText, options: { projectType?: string; scriptLanguage?: string } = {}): string {
  const speaker = [shot.narratorInstructions, shot.voiceSpeaker].find((value) => value.trim()) ?? "";
  const content = shot.voiceContent.trim();
  if (!content) return "";
  const type = isNone(shot.voiceType) ? "" : voiceTypeLabel(shot.voiceType, pick);
  const who = isNone(speaker) ? "" : speaker;
  const prefix = who ? (type ? pick(`${who}（${type}）`, `${who} (${type})`) : who) : "";
  let line = prefix ? pick(`${prefix}：${content}`, `${prefix}: ${content}`) : content;
  const translation = shot.voiceContentTranslate.trim();
  if (translation && PIPELINE_TYPES.has(options.projectType ?? "") && options.scriptLanguage === "英文剧本") {
    line += pick(`（翻译：${translation}）`, ` (Translation: ${translation})`);
  }
  return line;
}

/** Scene names, then " - " and the characters, or whichever exists. */
export function sceneAndCharacters(shot: StoryboardRecord, pick: PickText): string {
  const join = (names: string[]) => names.join(pick("、", ", "));
  const scenes = join(shot.scenes);
  const characters = join(shot.characters);
  return scenes && characters ? `${scenes} - ${characters}` : scenes || characters;
}
