// Opening the folder that holds a generated file, with the section's own texts when it cannot.
import { ProjectsApi } from "@/lib/api";
import { describeError } from "@/lib/tasks/taskRecords";
import { toast } from "@/lib/ui";
import { isHttpUrl } from "./taskRecords";

export async function openResultFolder(path: string, texts: { missing: string; failed: (reason: string) => string }): Promise<void> {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  if (!path || isHttpUrl(path) || cut <= 0) {
    toast.error(texts.missing);
    return;
  }
  try {
    await ProjectsApi.openLocalPath(path.slice(0, cut));
  } catch (error) {
    toast.error(texts.failed(describeError(error)));
  }
}
