// The tasks texts, added to the translations when the first tasks module loads.
import { registerNamespace } from "@/i18n";
import en from "./locales/en.json";
import zh from "./locales/zh.json";

registerNamespace("tasks", { zh, en });
