// The section components of every feature, entered into the workspace's component table. Each
// loads only when its section is first shown.
import { lazy } from "react";
import { provideAssetEditor } from "@/lib/workspace/assetEditor";
import { defineSectionComponent, SECTION_COMPONENTS, type SectionComponentRegistry } from "@/tasks/workspace/sectionRegistry";

const FEATURE_SECTIONS: SectionComponentRegistry = {
  AssetLibrarySection: defineSectionComponent(() => import("@/assets/AssetLibrarySection")),
  FreeImageSection: defineSectionComponent(() => import("@/assets/freeGeneration/FreeImageSection")),
  FreeVideoSection: defineSectionComponent(() => import("@/assets/freeGeneration/FreeVideoSection")),
  SupplementSection: defineSectionComponent(() => import("@/assets/freeGeneration/SupplementSection")),
  VideoMergeSection: defineSectionComponent(() => import("@/merge/VideoMergeSection")),
  RedrawVideoImportSection: defineSectionComponent(() => import("@/merge/redraw/RedrawVideoImportSection")),
  SceneScriptSection: defineSectionComponent(() => import("@/merge/classic/sceneScript/SceneScriptSection")),
  CharacterSection: defineSectionComponent(() => import("@/merge/classic/character/CharacterSection")),
  ScenePropsSection: defineSectionComponent(() => import("@/merge/classic/sceneProps/ScenePropsSection")),
  StoryboardSection: defineSectionComponent(() => import("@/storyboard/StoryboardSection")),
  PremiumStagePage: defineSectionComponent(() => import("@/storyboard/PremiumStagePage")),
  VideoClipSection: defineSectionComponent(() => import("@/storyboard/videoClip/VideoClipSection")),
  StoryboardImageSection: defineSectionComponent(() => import("@/merge/classic/storyboardImage/StoryboardImageSection")),
  ScriptSection: defineSectionComponent(() => import("@/tasks/script/ScriptSection")),
  CoverImageSection: defineSectionComponent(() => import("@/tasks/cover/CoverImageSection")),
  VoiceSection: defineSectionComponent(() => import("@/merge/classic/voice/VoiceSection")),
  TtsSection: defineSectionComponent(() => import("@/merge/classic/tts/TtsSection")),
  ImageToVideoClipSection: defineSectionComponent(() => import("@/merge/classic/clips/ImageToVideoClipSection")),
  LipSyncSection: defineSectionComponent(() => import("@/merge/classic/lipSync/LipSyncSection")),
};

Object.assign(SECTION_COMPONENTS, FEATURE_SECTIONS);

// The storyboard's episode assets open the library's editor over their dialog.
provideAssetEditor(lazy(() => import("@/assets/AssetLibrarySection")));
