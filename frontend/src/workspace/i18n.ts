// The workspace window's texts, added to the translations when its first module loads.
import { registerNamespace } from "@/i18n";
import en from "./locales/en.json";
import zh from "./locales/zh.json";

registerNamespace("workspace", { zh, en });
