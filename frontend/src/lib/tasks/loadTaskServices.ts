// The task client's code loads with the first task a view sends, not with the view: a section's
// first view (and the window's) carries none of it.
import type { GenerationTaskService } from "./generationTaskService";
import type { RateLimitedTaskService } from "./rateLimitedTaskService";

export const loadTaskService = (): Promise<GenerationTaskService> => import("./taskServices").then((m) => m.getTaskService());

export const loadTaskReferenceService = (): Promise<RateLimitedTaskService> => import("./taskServices").then((m) => m.getTaskReferenceService());
