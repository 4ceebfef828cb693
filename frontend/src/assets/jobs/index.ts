// The picture jobs of the asset library: what the section and its cards use.
export * from "./imageJobs";
export { BULK_ACTION_IDS, planImageJobs, prepareRun, slotKey, type BulkKind, type ImageJob, type JobKind } from "./jobPlan";
export * from "./imageState";
export { useSectionImageState, usePictureVersion, useImageModels, type ImageModelChoice } from "./hooks";
