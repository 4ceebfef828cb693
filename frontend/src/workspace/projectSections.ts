// Which sections each project type shows, in navigation order, and their texts in the UI language.
import "@/workspace/i18n";
import { SECTION_DEFINITIONS } from "./sectionTable";
import type { SectionDefinition, Translate, WorkspaceSection } from "@/lib/workspace/sectionTypes";

export type { SectionDefinition, Translate, WorkspaceSection } from "@/lib/workspace/sectionTypes";

export const PROJECT_TYPES = {
  textToImage: "文生图",
  referenceToImage: "参考生图",
  referenceToImageNew: "参考生图-new",
  premiumHanddraw: "精品流程-手搓模式",
  premiumPipelineLegacy: "精品流程-流水线模式",
  premiumPipelineV2: "精品流程-流水线模式V2",
  premiumPipeline: "精品流程--流水线模式",
  redraw: "转绘模式",
} as const;

export const PROJECT_MODES = { narration: "解说模式", story: "剧情模式" } as const;

function list(ids: readonly string[], overrides: Record<string, Partial<SectionDefinition>> = {}): readonly SectionDefinition[] {
  return Object.freeze(
    ids.map((id) => {
      const base = SECTION_DEFINITIONS[id];
      if (!base) throw new Error(`unknown workspace section ${id}`);
      return Object.freeze(overrides[id] ? { ...base, ...overrides[id] } : base);
    }),
  );
}

const PREMIUM_PIPELINE_IDS = [
  "premium-pipeline-script",
  "premium-pipeline-assets",
  "premium-pipeline-storyboard",
  "premium-pipeline-video-clips",
  "premium-pipeline-supplement",
  "premium-pipeline-video-merge",
  "premium-pipeline-free-video",
  "premium-pipeline-free-image",
  "premium-pipeline-cover",
];

export const SECTION_LISTS = {
  textToImage: list([
    "text-image-script",
    "text-image-scene-script",
    "text-image-character",
    "text-image",
    "text-image-voice",
    "text-image-tts",
    "text-image-video-clips",
    "text-image-lip-sync",
    "text-image-video-merge",
    "text-image-cover",
  ]),
  referenceToImage: list([
    "reference-image-script",
    "reference-image-scene-script",
    "reference-image-character",
    "reference-image-scene-props",
    "reference-image-storyboard-image",
    "reference-image-voice",
    "reference-image-tts",
    "reference-image-video-clips",
    "reference-image-lip-sync",
    "reference-image-video-merge",
    "reference-image-cover",
  ]),
  referenceToImageNew: list([
    "reference-image-new-script",
    "reference-image-new-assets",
    "reference-image-new-storyboard",
    "reference-image-new-storyboard-image",
    "reference-image-new-voice",
    "reference-image-new-tts",
    "reference-image-new-video-clips",
    "reference-image-new-lip-sync",
    "reference-image-new-video-merge",
    "reference-image-new-cover",
  ]),
  manual: list(["premium-handdraw-reference-video", "premium-handdraw-free-image", "premium-handdraw-cover"]),
  // Only the old pipeline opens the script section under the shared `script` id.
  oldPipeline: list(
    ["script", "scene-script", "character", "scene-image", "cover", "scene-props", "pipeline-assets", "clip", "lip-sync", "merge"],
    { script: { componentKey: "script-import-tab" } },
  ),
  pipelineV2: list([
    "script",
    "scene-script",
    "character",
    "scene-image",
    "cover",
    "pipeline-v2-planning",
    "pipeline-v2-assets",
    "clip",
    "lip-sync",
    "merge",
  ]),
  premiumPipeline: list(PREMIUM_PIPELINE_IDS),
  redraw: list(["redraw-video-import", ...PREMIUM_PIPELINE_IDS.slice(1)]),
  fallback: list(["script", "scene-script", "character", "scene-image", "cover", "voice", "tts", "clip", "lip-sync", "merge"]),
} as const;

interface ProjectTypeSections {
  sections: readonly SectionDefinition[];
  modeSections?: Readonly<Record<string, readonly SectionDefinition[]>>;
}

export const projectTypeSections: Readonly<Record<string, ProjectTypeSections>> = {
  [PROJECT_TYPES.textToImage]: { sections: SECTION_LISTS.textToImage },
  [PROJECT_TYPES.referenceToImage]: { sections: SECTION_LISTS.referenceToImage },
  [PROJECT_TYPES.referenceToImageNew]: { sections: SECTION_LISTS.referenceToImageNew },
  [PROJECT_TYPES.premiumHanddraw]: {
    sections: SECTION_LISTS.manual,
    modeSections: { [PROJECT_MODES.narration]: SECTION_LISTS.manual, [PROJECT_MODES.story]: SECTION_LISTS.manual },
  },
  [PROJECT_TYPES.premiumPipelineLegacy]: { sections: SECTION_LISTS.oldPipeline },
  [PROJECT_TYPES.premiumPipelineV2]: { sections: SECTION_LISTS.pipelineV2 },
  [PROJECT_TYPES.premiumPipeline]: { sections: SECTION_LISTS.premiumPipeline },
  [PROJECT_TYPES.redraw]: { sections: SECTION_LISTS.redraw },
};

/** The section list of a project type and mode; an unknown type gets the fallback list. */
export function resolveProjectSections(projectType: string | null | undefined, projectMode: string | null | undefined = ""): readonly SectionDefinition[] {
  const entry = Object.hasOwn(projectTypeSections, projectType ?? "") ? projectTypeSections[projectType ?? ""] : undefined;
  if (!entry) return SECTION_LISTS.fallback;
  const mode = projectMode ?? "";
  if (entry.modeSections && Object.hasOwn(entry.modeSections, mode)) return entry.modeSections[mode];
  return entry.sections;
}

/** The list with each section's title, description and tips in the UI language. */
export function localizeSections(sections: readonly SectionDefinition[], t: Translate): SectionDefinition[] {
  return sections.map((section) => {
    const key = section.textKey;
    const localized: SectionDefinition = {
      ...section,
      title: t(section.titleKey ?? `${key}.title`, section.title),
      description: section.description ? t(`${key}.description`, section.description) : section.description,
      tips: section.tips.map((tip, index) => t(`${key}.tip${index + 1}`, tip)),
    };
    return localized;
  });
}

const TYPE_LABEL_KEYS: Readonly<Record<string, [key: string, defaultText: string]>> = {
  [PROJECT_TYPES.textToImage]: ["projects.labels.typeTextToImage", "文生图"],
  [PROJECT_TYPES.referenceToImage]: ["projects.labels.typeReferenceToImage", "参考生图"],
  [PROJECT_TYPES.referenceToImageNew]: ["projects.labels.typeReferenceToImageNew", "参考生图-new"],
  [PROJECT_TYPES.premiumHanddraw]: ["projects.labels.typePremiumHanddraw", "精品流程-手搓模式"],
  [PROJECT_TYPES.premiumPipelineLegacy]: ["projects.labels.typePremiumPipeline", "精品流程-流水线模式"],
  [PROJECT_TYPES.premiumPipelineV2]: ["projects.labels.typePremiumPipeline", "精品流程-流水线模式"],
  [PROJECT_TYPES.premiumPipeline]: ["projects.labels.typePremiumPipeline", "精品流程-流水线模式"],
  [PROJECT_TYPES.redraw]: ["projects.labels.typeRedraw", "转绘模式"],
};

/** The translated label of a project type; any other value is shown as it is. */
export function projectTypeLabel(projectType: string | null | undefined, t: Translate): string {
  const value = projectType ?? "";
  const entry = Object.hasOwn(TYPE_LABEL_KEYS, value) ? TYPE_LABEL_KEYS[value] : undefined;
  return entry ? t(entry[0], entry[1]) : value;
}

export function isRedrawProject(projectType: string | null | undefined): boolean {
  return projectType === PROJECT_TYPES.redraw;
}

/** The selection after the list changed: kept when the list still holds it, else the first section. */
export function keepSelectedSection(sections: readonly Pick<WorkspaceSection, "id">[], selectedId: string): string {
  return sections.some((s) => s.id === selectedId) ? selectedId : (sections[0]?.id ?? "");
}
