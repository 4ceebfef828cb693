// The asset library's texts, in assets/locales, picked by the current interface language.
import { i18n, registerNamespace } from "@/i18n";
import en from "./locales/en.json";
import zh from "./locales/zh.json";

registerNamespace("assets", { zh, en });

// A card asks for some twenty texts and a library view mounts dozens of cards, while a lookup of
// the translation library costs microseconds: each text is made once per language and values.
// Tables added later (fallbacks) may change a text, so they start the memory afresh.
const made = new Map<string, string>();
const MADE_LIMIT = 4000;
const forget = () => made.clear();
i18n.on("languageChanged", forget);
i18n.store?.on("added", forget);
i18n.store?.on("removed", forget);

/** The text of a dotted key of the assets tables with its {{values}} filled in. */
export function ta(key: string, values: Record<string, string | number> = {}): string {
  let id = `${i18n.language}\u0000${key}`;
  for (const name in values) id += `\u0000${name}\u0001${typeof values[name]}\u0001${values[name]}`;
  let text = made.get(id);
  if (text === undefined) {
    text = i18n.t(key, { ns: "assets", ...values });
    if (made.size >= MADE_LIMIT) made.clear();
    made.set(id, text);
  }
  return text;
}

export const isEnglishUi = () => i18n.language?.startsWith("en") ?? false;
