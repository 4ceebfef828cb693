import { getBridge, invoke } from "./bridge";

/** The address under which the host's asset scheme serves a local file. */
export function convertFileSrc(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}

export async function getName(): Promise<string> {
  return invoke<string>("plugin:app|name").catch((error) => {
    const name = getBridge()?.metadata?.app?.name;
    if (name) return name;
    throw error;
  });
}

export async function getVersion(): Promise<string> {
  return invoke<string>("plugin:app|version").catch((error) => {
    const version = getBridge()?.metadata?.app?.version;
    if (version) return version;
    throw error;
  });
}

/** Ends the application with the given exit code. */
export async function exit(code = 0): Promise<void> {
  await invoke("plugin:process|exit", { code });
}

/** Restarts the application. */
export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart");
}

export async function openUrl(url: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url });
}

export async function revealItemInDir(path: string): Promise<void> {
  await invoke("plugin:opener|reveal_item_in_dir", { path });
}
