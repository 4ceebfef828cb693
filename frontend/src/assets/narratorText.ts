// The back end writes the system narrator with these texts; the asset library shows them in the
// member's language until the member changes them.
import { pair } from "@/i18n";

const NARRATOR_DEFAULTS: Record<string, string> = {
  "旁白": "Narrator",
  "负责叙述和场景描述的旁白角色": "The narrator who tells the story and describes the scenes",
  "系统默认角色，用于旁白和叙述": "System default character for narration",
};

export const narratorText = (text: string): string => {
  const english = NARRATOR_DEFAULTS[text.trim()];
  return english ? pair(text, english) : text;
};
