import { invoke } from "@/host";
import { getTaskService } from "@/tasks/taskClient";

/** Sends the member's problem text with the zipped logs. */
export async function submitFeedback(text: string): Promise<void> {
  if (!text.trim()) throw new Error("请详细描述您遇到的问题。");
  const zipPath = await invoke<string>("compress_error_logs");
  const client = await getTaskService();
  await client.upload_error_log(text, String(zipPath ?? ""), 60);
}
