// The merge feature's texts, added to the translations when the first merge module loads.
import { registerNamespace } from "@/i18n";
import en from "./locales/en.json";
import zh from "./locales/zh.json";

registerNamespace("merge", { zh, en });
