// The section components of every feature, entered into the workspace's component table. Each
// loads only when its section is first shown.
import { lazy } from "react";
import { provideAssetEditor } from "@/lib/workspace/assetEditor";
import { defineSectionComponent, SECTION_COMPONENTS, type SectionComponentRegistry } from "@/workspace/sectionRegistry";

const FEATURE_SECTIONS: SectionComponentRegistry = {
  AssetLibrarySection: defineSectionComponent(() => import("@/assets/AssetLibrarySection")),
  FreeImageSection: defineSectionComponent(() => import("@/generation/FreeImageSection")),
  FreeVideoSection: defineSectionComponent(() => import("@/generation/FreeVideoSection")),
  SupplementSection: defineSectionComponent(() => import("@/generation/SupplementSection")),
  VideoMergeSection: defineSectionComponent(() => import("@/merge/VideoMergeSection")),
  RedrawVideoImportSection: defineSectionComponent(() => import("@/redraw/RedrawVideoImportSection")),
  SceneScriptSection: defineSectionComponent(() => import("@/classic/sceneScript/SceneScriptSection")),
  CharacterSection: defineSectionComponent(() => import("@/classic/character/CharacterSection")),
  ScenePropsSection: defineSectionComponent(() => import("@/classic/sceneProps/ScenePropsSection")),
  StoryboardSection: defineSectionComponent(() => import("@/storyboard/StoryboardSection")),
  PremiumStagePage: defineSectionComponent(() => import("@/storyboard/PremiumStagePage")),
  VideoClipSection: defineSectionComponent(() => import("@/clips/VideoClipSection")),
  StoryboardImageSection: defineSectionComponent(() => import("@/classic/storyboardImage/StoryboardImageSection")),
  ScriptSection: defineSectionComponent(() => import("@/script/ScriptSection")),
  CoverImageSection: defineSectionComponent(() => import("@/cover/CoverImageSection")),
  VoiceSection: defineSectionComponent(() => import("@/classic/voice/VoiceSection")),
  TtsSection: defineSectionComponent(() => import("@/classic/tts/TtsSection")),
  ImageToVideoClipSection: defineSectionComponent(() => import("@/classic/clips/ImageToVideoClipSection")),
  LipSyncSection: defineSectionComponent(() => import("@/classic/lipSync/LipSyncSection")),
};

Object.assign(SECTION_COMPONENTS, FEATURE_SECTIONS);

// The storyboard's episode assets open the library's editor over their dialog.
provideAssetEditor(lazy(() => import("@/assets/AssetLibrarySection")));
