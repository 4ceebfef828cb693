import { invoke } from "@/host";

export async function copyTextToClipboard(text: string): Promise<void> {
  try {
    await invoke("copy_text_to_clipboard", { text });
    return;
  } catch (first) {
    try {
      await navigator.clipboard.writeText(text);
    } catch (second) {
      throw !(second instanceof Error) && first instanceof Error ? first : second;
    }
  }
}
