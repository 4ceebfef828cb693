import { localTexts } from "../localText";
import en from "./locales/en.json";
import zh from "./locales/zh.json";

export const ti = localTexts(zh, en);
