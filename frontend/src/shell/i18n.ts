// The shell texts, added to the translations when the first shell module loads.
import { registerNamespace } from "@/i18n";
import en from "./locales/en.json";
import zh from "./locales/zh.json";

registerNamespace("shell", { zh, en });
