// The front end's client of the member service's `/client/` option lists and text contents:
// a group in the user's language, completed from the region's own language, minus the items
// this client is too old to show.
import { getVersion, invoke } from "@/host";
import { taskText } from "./taskErrors";

type Json = Record<string, unknown>;

export interface ConfigItem extends Json {
  code?: string;
  title?: string;
  subtitle?: string;
  description?: string;
  value?: unknown;
  extra?: unknown;
}

export interface TextContent {
  key: string;
  title?: string;
  contentMarkdown?: string;
}

const REGION_LANGUAGE: Record<string, string> = { CN: "zh-CN", EN: "en-US" };

/** Items that need at least this application version. */
export const MINIMUM_CLIENT_VERSION: Record<string, string> = { r2v_minimax_h3_cheap: "3.1.6" };

const trimBase = (base: string) => base.trim().replace(/\/+$/, "");

async function backendBaseUrl(): Promise<string> {
  return trimBase(String((await invoke<string>("lumetra_get_base_url")) ?? ""));
}

function versionParts(version: string): number[] | null {
  let v = version.trim().replace(/^[vV]/, "");
  const dash = v.indexOf("-");
  if (dash >= 0) v = v.slice(0, dash);
  const parts = v.split(".");
  if (!parts.every((p) => /^\d+$/.test(p))) return null;
  return parts.map(Number);
}

/** True when `version` is at least `minimum`; an unreadable version never is. */
export function isVersionAtLeast(version: string, minimum: string): boolean {
  const a = versionParts(version);
  const b = versionParts(minimum);
  if (!a || !b) return false;
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const d = (a[i] ?? 0) - (b[i] ?? 0);
    if (d !== 0) return d > 0;
  }
  return true;
}

async function sessionToken(): Promise<string> {
  try {
    const state = await invoke<{ token?: string | null } | null>("lumetra_auth_get_state");
    return (state?.token ?? "").trim();
  } catch {
    return "";
  }
}

async function get(base: () => Promise<string>, path: string, region: string, query: Record<string, string>): Promise<unknown> {
  const [baseUrl, token] = await Promise.all([base(), sessionToken()]);
  const headers: Record<string, string> = { Accept: "application/json", "X-Region": region.trim() };
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(`${baseUrl}${path}?${new URLSearchParams(query).toString()}`, { headers });
  const text = await response.text();
  if (!response.ok) throw new Error(text || taskText(`请求失败：HTTP ${response.status}`, `Request failed: HTTP ${response.status}`));
  const envelope = JSON.parse(text) as Json;
  if (Number(envelope?.code) !== 200) throw new Error(typeof envelope?.msg === "string" && envelope.msg ? envelope.msg : taskText("请求失败", "Request failed"));
  if (envelope.data === null || envelope.data === undefined) throw new Error(taskText("接口返回成功但缺少 data", "The reply succeeded but holds no data"));
  return envelope.data;
}

function asObject(value: unknown): Json | null {
  if (value && typeof value === "object" && !Array.isArray(value)) return value as Json;
  if (typeof value === "string") {
    try {
      const parsed = JSON.parse(value);
      return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? parsed : null;
    } catch {
      return null;
    }
  }
  return null;
}

function present(value: unknown): boolean {
  return value !== null && value !== undefined;
}

function mergeItem(user: ConfigItem, regional: ConfigItem): ConfigItem {
  const merged: ConfigItem = { ...regional, ...user };
  merged.subtitle = (present(user.subtitle) ? user.subtitle : regional.subtitle) as string | undefined;
  merged.description = (present(user.description) ? user.description : regional.description) as string | undefined;
  for (const key of ["value", "extra"] as const) {
    const u = asObject(user[key]);
    const r = asObject(regional[key]);
    merged[key] = u && r ? { ...r, ...u } : present(user[key]) ? user[key] : regional[key];
  }
  return merged;
}

function itemList(value: unknown): ConfigItem[] {
  return Array.isArray(value) ? value.filter((v): v is ConfigItem => !!v && typeof v === "object") : [];
}

export class RemoteConfigClient {
  private readonly base: () => Promise<string>;

  constructor(baseUrl?: string) {
    const explicit = baseUrl === undefined ? undefined : trimBase(baseUrl);
    this.base = explicit === undefined ? backendBaseUrl : async () => explicit;
  }

  async getConfigItems({ region, language, group }: { region: string; language: string; group: string }): Promise<ConfigItem[]> {
    const r = region.trim();
    const l = language.trim();
    const g = group.trim();
    for (const [name, value] of [["region", r], ["language", l], ["group", g]]) {
      if (!value) throw new Error(taskText(`${name} 不能为空`, `${name} must not be empty`));
    }
    const regionKey = r.toUpperCase();
    const regionalLanguage = Object.hasOwn(REGION_LANGUAGE, regionKey) ? REGION_LANGUAGE[regionKey] : undefined;
    const [first, second, appVersion] = await Promise.all([
      get(this.base, "/client/config-items", r, { region: r, language: l, group: g }).then(itemList),
      regionalLanguage && regionalLanguage !== l
        ? get(this.base, "/client/config-items", r, { region: r, language: regionalLanguage, group: g }).then(itemList, () => [])
        : Promise.resolve([] as ConfigItem[]),
      getVersion().then(
        (v) => String(v ?? ""),
        () => "",
      ),
    ]);
    const secondByCode = new Map(second.filter((i) => present(i.code)).map((i) => [String(i.code), i]));
    const firstCodes = new Set(first.map((i) => String(i.code)));
    const merged = [
      ...first.map((item) => {
        const regional = present(item.code) ? secondByCode.get(String(item.code)) : undefined;
        return regional ? mergeItem(item, regional) : item;
      }),
      ...second.filter((item) => !firstCodes.has(String(item.code))),
    ];
    return merged.filter((item) => {
      const code = String(item.code);
      return !Object.hasOwn(MINIMUM_CLIENT_VERSION, code) || isVersionAtLeast(appVersion, MINIMUM_CLIENT_VERSION[code]);
    });
  }

  async getTextContents({ region, language, keys }: { region: string; language: string; keys: string[] }): Promise<TextContent[]> {
    const wanted = keys.map((k) => k.trim()).filter((k) => k !== "");
    if (wanted.length === 0) throw new Error(taskText("keys 不能为空", "keys must not be empty"));
    const data = await get(this.base, "/client/text-contents", region, { region: region.trim(), language: language.trim(), keys: wanted.join(",") });
    return Array.isArray(data) ? (data as TextContent[]) : [];
  }
}

/** The window's shared client. */
export const remoteConfigClient = new RemoteConfigClient();
