// The task client of every kind of generation work: each group of task methods lives in its own
// module, layered on the one core (generationTaskCore → chatTasks → audioTasks → imageTasks →
// videoTasks → referenceAssetTasks → referenceVideoTasks → errorLogUpload); this is the assembled
// client and its public names.
import { ErrorLogUpload } from "./errorLogUpload";

export class GenerationTaskService extends ErrorLogUpload {}

export { encodeChatMessage, extract_chat_response, normalize_chat_text } from "./chatAnswers";
export type { ChatTaskOptions } from "./chatTasks";
export { isRemoteReference } from "./generationTaskCore";
export type { ImageAutoOptions } from "./imageTasks";
export {
  normalizeReferenceVideoAssetPlatformTaskCode,
  referenceVideoAssetCreateTaskCode,
  referenceVideoAssetGroupCreateTaskCode,
  resolveReferenceVideoAssetWhitelistTaskCodes,
  type ReferenceAssetConfig,
} from "./referenceAssetCodes";
export { ASSET_GROUP_FILE, ASSET_URI_CACHE_FILE } from "./referenceAssetTasks";
export { isRealPersonRejection, type ReferenceVideoOptions } from "./referenceVideoTasks";
export type { VideoTaskOptions } from "./videoTasks";
