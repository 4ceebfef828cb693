// Which component renders a section, chosen by its component key and then by its id.
import type { WorkspaceSection } from "@/lib/workspace/sectionTypes";

export type SectionComponentName =
  | "FreeVideoSection"
  | "FreeImageSection"
  | "CoverImageSection"
  | "RedrawVideoImportSection"
  | "ScriptSection"
  | "AssetLibrarySection"
  | "StoryboardSection"
  | "VideoClipSection"
  | "SupplementSection"
  | "VideoMergeSection"
  | "PremiumStagePage"
  | "SceneScriptSection"
  | "CharacterSection"
  | "ScenePropsSection"
  | "StoryboardImageSection"
  | "VoiceSection"
  | "TtsSection"
  | "ImageToVideoClipSection"
  | "LipSyncSection"
  | "GenericSectionPage"
  | "ModulePlaceholderCard";

/** What the window knows that some components take besides `projectId` and `section`. */
export interface SectionContext {
  loadCacheScope: string;
  storyboardArtifactsUpdatedAt: number | null;
  videoGroupArtifactsUpdatedAt: number | null;
}

export interface SectionComponentChoice {
  name: SectionComponentName;
  props: Record<string, unknown>;
}

export const ASSET_SECTION_IDS: readonly string[] = ["premium-pipeline-assets", "reference-image-new-assets"];

const COVER_IDS = ["premium-pipeline-cover", "reference-image-cover", "reference-image-new-cover", "text-image-cover"];

function premiumPipelineTab(id: string, context: SectionContext): SectionComponentChoice {
  if (ASSET_SECTION_IDS.includes(id)) {
    return { name: "AssetLibrarySection", props: { storyboardArtifactsUpdatedAt: context.storyboardArtifactsUpdatedAt } };
  }
  if (id === "premium-pipeline-storyboard" || id === "reference-image-new-storyboard") {
    return {
      name: "StoryboardSection",
      props: {
        loadCacheScope: context.loadCacheScope,
        flowVariant: id === "reference-image-new-storyboard" ? "reference-image-new" : "premium-pipeline",
      },
    };
  }
  if (id === "premium-pipeline-video-clips") {
    return {
      name: "VideoClipSection",
      props: {
        storyboardArtifactsUpdatedAt: context.storyboardArtifactsUpdatedAt,
        videoGroupArtifactsUpdatedAt: context.videoGroupArtifactsUpdatedAt,
      },
    };
  }
  if (id === "premium-pipeline-supplement") return { name: "SupplementSection", props: {} };
  if (id === "premium-pipeline-free-video") return { name: "FreeVideoSection", props: {} };
  if (id === "premium-pipeline-free-image") return { name: "FreeImageSection", props: {} };
  if (id === "premium-pipeline-video-merge") return { name: "VideoMergeSection", props: {} };
  if (COVER_IDS.includes(id)) return { name: "CoverImageSection", props: {} };
  return { name: "PremiumStagePage", props: {} };
}

function referenceToImageTab(id: string): SectionComponentChoice {
  const is = (...ids: string[]) => ids.includes(id);
  if (is("reference-image-scene-script", "text-image-scene-script")) return { name: "SceneScriptSection", props: {} };
  if (is("reference-image-character", "text-image-character")) return { name: "CharacterSection", props: {} };
  if (is("reference-image-scene-props")) return { name: "ScenePropsSection", props: {} };
  if (is("reference-image-storyboard-image", "reference-image-new-storyboard-image", "text-image")) {
    return {
      name: "StoryboardImageSection",
      props: { assetMode: id === "reference-image-new-storyboard-image" ? "reference-image-new" : "legacy" },
    };
  }
  if (is("reference-image-voice", "reference-image-new-voice", "text-image-voice")) return { name: "VoiceSection", props: {} };
  if (is("reference-image-tts", "reference-image-new-tts", "text-image-tts")) return { name: "TtsSection", props: {} };
  if (is("reference-image-video-clips", "reference-image-new-video-clips", "text-image-video-clips")) {
    return {
      name: "ImageToVideoClipSection",
      props: { flowVariant: id === "reference-image-new-video-clips" ? "reference-image-new" : "legacy" },
    };
  }
  if (is("reference-image-lip-sync", "reference-image-new-lip-sync", "text-image-lip-sync")) return { name: "LipSyncSection", props: {} };
  if (is("reference-image-video-merge", "reference-image-new-video-merge", "text-image-video-merge")) {
    return { name: "VideoMergeSection", props: { sourceMode: "flat-scenes" } };
  }
  return { name: "GenericSectionPage", props: {} };
}

/** The component of a section and the extra properties it takes. */
export function resolveSectionComponent(section: Pick<WorkspaceSection, "id" | "componentKey">, context: SectionContext): SectionComponentChoice {
  switch (section.componentKey) {
    case "premium-handdraw-reference-video":
      return { name: "FreeVideoSection", props: { hideProjectAssetButtons: true } };
    case "premium-handdraw-free-image":
      return { name: "FreeImageSection", props: {} };
    case "premium-handdraw-cover":
      return { name: "CoverImageSection", props: {} };
    case "redraw-video-import-tab":
      return { name: "RedrawVideoImportSection", props: {} };
    case "script-import-tab":
      return { name: "ScriptSection", props: {} };
    case "premium-pipeline-tab":
      return premiumPipelineTab(section.id, context);
    case "reference-to-image-tab":
      return referenceToImageTab(section.id);
    default:
      return { name: "ModulePlaceholderCard", props: {} };
  }
}
