// The front end's frozen copy of this edition's profile.
import { EDITION } from "@/generated/version";

export interface FrontendDistributionProfile {
  readonly channel: string;
  readonly productName: string;
  readonly technicalName: string;
  readonly identifier: string;
  readonly updaterEndpoint: string;
  readonly region: Region;
  readonly uiLanguage: UiLanguage;
  readonly deepLinkScheme: string;
  readonly themeStorageKey: string;
  readonly updateDismissedKey: string;
  readonly regionStorageKey: string;
  readonly uiLanguageStorageKey: string;
  readonly registerUrl: string;
  readonly releaseNotesUrl: string;
}

export type Region = "CN" | "EN";
export type UiLanguage = "zh-CN" | "en-US";
export type TranslationLanguage = "zh" | "en";

export const distributionProfile: FrontendDistributionProfile = Object.freeze({
  channel: EDITION,
  productName: "Lumetra Studio",
  technicalName: "Lumetra Studio",
  identifier: "cn.lumetra.client",
  updaterEndpoint: "https://download.lumetra.cn/lumetra/version-v3.json",
  region: "CN",
  uiLanguage: "zh-CN",
  deepLinkScheme: "lumetra",
  themeStorageKey: "Lumetra-theme",
  updateDismissedKey: "Lumetra:update:dismissedVersion",
  regionStorageKey: "lumetra.region",
  uiLanguageStorageKey: "lumetra.uiLanguage",
  registerUrl: "https://www.lumetra.cn",
  releaseNotesUrl: "https://www.lumetra.cn/release-notes",
} as const);
