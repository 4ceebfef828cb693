import { invoke } from "@/host";
import { loadTaskService } from "@/lib/tasks/loadTaskServices";

/** Sends the member's problem text with the zipped logs. */
export async function submitWorkspaceFeedback(text: string): Promise<unknown> {
  const trimmed = text.trim();
  if (!trimmed) throw new Error("请详细描述您遇到的问题。");
  const zipPath = await invoke<string>("compress_error_logs");
  const client = await loadTaskService();
  return client.upload_error_log(trimmed, String(zipPath ?? ""), 60);
}

/** The project manager's form of the same report: it only waits for the upload. */
export async function submitFeedback(text: string): Promise<void> {
  await submitWorkspaceFeedback(text);
}
