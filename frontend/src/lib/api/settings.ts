// Settings and application commands.
import { invoke } from "@/host";
import { defined, type Json } from "./json";

export type AppSettings = Json & { minimizeToTrayOnClose?: boolean; projectStorageDir?: string | null };

export const settingsApi = {
  get: () => invoke<AppSettings>("get_settings"),
  save: (settings: AppSettings) => invoke<null>("save_settings", { settings }),
  async openExternal(url: string): Promise<void> {
    let parsed: URL;
    try {
      parsed = new URL(url);
    } catch {
      throw new Error("Invalid URL");
    }
    const scheme = parsed.protocol.replace(/:$/, "").toLowerCase();
    if (scheme !== "http" && scheme !== "https") throw new Error("Unsupported URL scheme");
    await invoke("open_external", { url });
  },
  pickDirectory: (defaultPath?: string | null) => invoke<string | null>("pick_directory", defined({ defaultPath })),
};
