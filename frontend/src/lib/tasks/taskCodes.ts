// Task codes per task language ("zh" unless "en"): which remote pipeline runs each kind of work.
export type TaskLanguage = "zh" | "en";
export type AssetKind = "character" | "scene" | "prop";

export interface TaskCodeRow {
  assetIdentify: Record<AssetKind, string>;
  assetAdd: Record<AssetKind, string>;
  storyboard: { standard: string; fast: string; narration: string };
  storyboardImport: string;
  storyboardSrtCorrection: string;
  storyboardOptimize: string;
  subtitle: { asr: string; srt: string };
  wardrobe: string;
  roleVoice: string;
  videoGrouping: string;
  promptOptimize: string;
}

export const TASK_CODE_TABLE: Readonly<Record<TaskLanguage, TaskCodeRow>> = Object.freeze({
  zh: {
    assetIdentify: { character: "character_design_new", scene: "set_design", prop: "prop_design" },
    assetAdd: { character: "add_character_new", scene: "add_set", prop: "add_prop" },
    storyboard: { standard: "scene_breakdown_cn_ref2v", fast: "scene_breakdown_cn_ref2v_tk", narration: "llm_storyboard_narration_cn" },
    storyboardImport: "scene_breakdown_import",
    storyboardSrtCorrection: "srt_target_storyboard_cn",
    storyboardOptimize: "scene_breakdown_cn_ref2v_opt",
    subtitle: { asr: "asr_bailian_transcription_v2_cn", srt: "llm_srt_cn" },
    wardrobe: "character_wardrobe_design_new",
    roleVoice: "seed_audio_cn",
    videoGrouping: "video_generation_scene_grouping",
    promptOptimize: "ref2v_prompt_optimize",
  },
  en: {
    assetIdentify: { character: "llm_character_design_new_en", scene: "llm_set_design_en", prop: "llm_prop_design_en" },
    assetAdd: { character: "llm_add_character_new_en", scene: "llm_add_set_en", prop: "llm_add_prop_en" },
    storyboard: { standard: "llm_scene_breakdown_ref2v_en", fast: "llm_scene_breakdown_ref2v_tk_en", narration: "llm_storyboard_narration_en" },
    storyboardImport: "llm_scene_breakdown_import_en",
    storyboardSrtCorrection: "srt_target_storyboard_en",
    storyboardOptimize: "scene_breakdown_cn_ref2v_opt",
    subtitle: { asr: "asr_bailian_transcription_en", srt: "llm_srt_en" },
    wardrobe: "llm_character_wardrobe_design_new_en",
    roleVoice: "seed_audio_cn",
    videoGrouping: "llm_video_generation_scene_grouping_en",
    promptOptimize: "llm_ref2v_prompt_optimize_en",
  },
});

export const REDRAW_TARGET_DESIGN_TASK_CODES: Readonly<Record<TaskLanguage, Record<AssetKind, string>>> = Object.freeze({
  zh: { character: "character_redraw_target_design_new", scene: "set_redraw_target_design", prop: "prop_redraw_target_design" },
  en: { character: "character_redraw_target_design_en", scene: "set_redraw_target_design_en", prop: "prop_redraw_target_design_en" },
});

export const REDRAW_TARGET_STORYBOARD_TASK_CODES: Readonly<Record<TaskLanguage, string>> = Object.freeze({
  zh: "redraw_target_storyboard_cn",
  en: "redraw_target_storyboard_en",
});

export const REDRAW_STORYBOARD_OPTIMIZE_TASK_CODE = "scene_breakdown_cn_ref2v_opt_redrew";

const lang = (language?: string | null): TaskLanguage => (language === "en" ? "en" : "zh");

export const taskCodesFor = (language?: string | null): TaskCodeRow => TASK_CODE_TABLE[lang(language)];
export const assetIdentifyTaskCode = (kind: AssetKind, language?: string | null) => taskCodesFor(language).assetIdentify[kind];
export const assetAddTaskCode = (kind: AssetKind, language?: string | null) => taskCodesFor(language).assetAdd[kind];
export const redrawTargetDesignTaskCode = (kind: AssetKind, language?: string | null) => REDRAW_TARGET_DESIGN_TASK_CODES[lang(language)][kind];
export const redrawTargetStoryboardTaskCode = (language?: string | null) => REDRAW_TARGET_STORYBOARD_TASK_CODES[lang(language)];
export const storyboardImportTaskCode = (language?: string | null) => taskCodesFor(language).storyboardImport;
export const storyboardSrtCorrectionTaskCode = (language?: string | null) => taskCodesFor(language).storyboardSrtCorrection;
export const storyboardOptimizeTaskCode = (language?: string | null) => taskCodesFor(language).storyboardOptimize;
export const subtitleTaskCodes = (language?: string | null) => taskCodesFor(language).subtitle;
export const wardrobeTaskCode = (language?: string | null) => taskCodesFor(language).wardrobe;
export const roleVoiceTaskCode = (language?: string | null) => taskCodesFor(language).roleVoice;
export const promptOptimizeTaskCode = (language?: string | null) => taskCodesFor(language).promptOptimize;
export const videoGroupingTaskCode = (language?: string | null) => taskCodesFor(language).videoGrouping;

export function selectStoryboardTaskCode(storyboardMode: string | null | undefined, language?: string | null, projectMode?: string | null, scriptLanguage?: string | null): string {
  const fast = storyboardMode === "fast_short_drama";
  if (projectMode === "解说模式") return TASK_CODE_TABLE[scriptLanguage === "英文剧本" ? "en" : "zh"].storyboard.narration;
  if (projectMode === "剧情模式" && scriptLanguage === "英文剧本") return fast ? "scene_breakdown_en_ref2v_tk" : "scene_breakdown_en_ref2v";
  const row = taskCodesFor(language).storyboard;
  return fast ? row.fast : row.standard;
}

export function selectVideoGroupingTaskCode(language?: string | null, videoGroupProfile?: string | null): string {
  if (videoGroupProfile === "seedance-2.5-30s" || videoGroupProfile === "wan3-30s-1055") {
    return lang(language) === "en" ? "video_generation_scene_grouping_30s_en" : "video_generation_scene_grouping_30s_cn";
  }
  if (videoGroupProfile === "minimax-h3-cheap-15s") return "video_generation_scene_grouping_three_voices_cn";
  return videoGroupingTaskCode(language);
}
