// New task clients, each with the current session and base address.
import { resolveTaskServiceOptions } from "@/lib/api/taskServiceOptions";
import { GenerationTaskService } from "./generationTaskService";
import { RateLimitedTaskService, type RateLimitedTaskServiceOptions } from "./rateLimitedTaskService";
import type { ProjectFileStore, TaskServiceOptions } from "./taskService";

async function resolved<T extends TaskServiceOptions>(options: T): Promise<T & TaskServiceOptions> {
  const base = await resolveTaskServiceOptions(options);
  return { ...base, projectFileStore: base.projectFileStore as ProjectFileStore };
}

export async function getTaskService(options: TaskServiceOptions = {}): Promise<GenerationTaskService> {
  return new GenerationTaskService(await resolved(options));
}

export async function getTaskReferenceService(options: RateLimitedTaskServiceOptions = {}): Promise<RateLimitedTaskService> {
  return new RateLimitedTaskService(await resolved(options));
}
