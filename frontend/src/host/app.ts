import { getBridge, invoke } from "./bridge";

const ASSET_PREFIX = "asset://localhost/";

/** The address under which the host's asset scheme serves a local file. */
export function convertFileSrc(path: string): string {
  return `${ASSET_PREFIX}${encodeURIComponent(path)}`;
}

/**
 * The address a <video> or <audio> element loads a local file from. WebKitGTK's media player
 * cannot stream from a custom scheme, so the host serves media over loopback HTTP; without that
 * server this is the asset address.
 */
export function convertMediaSrc(path: string): string {
  const base = getBridge()?.metadata?.mediaBaseUrl;
  return base ? `${base}${encodeURIComponent(path)}` : convertFileSrc(path);
}

/** A media element's address for `src`: asset addresses move to the media server, others stay. */
export function mediaSrcOf(src: string): string {
  if (!src.startsWith(ASSET_PREFIX)) return src;
  try {
    const path = decodeURIComponent(src.slice(ASSET_PREFIX.length).split(/[?#]/)[0]);
    return path.startsWith("/") || /^[A-Za-z]:[\\/]/.test(path) ? convertMediaSrc(path) : src;
  } catch {
    return src;
  }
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
