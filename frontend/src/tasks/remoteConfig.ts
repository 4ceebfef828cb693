// The smallest client of the member service's `/client/` option lists and text
// contents that the shell's screens need (legal texts, credit note, project options).
import { invoke } from "@/host";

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

async function baseUrl(): Promise<string> {
  const base = String((await invoke<string>("lumetra_get_base_url")) ?? "").trim();
  return base.replace(/\/+$/, "");
}

async function sessionToken(): Promise<string> {
  try {
    const state = await invoke<{ token?: string | null } | null>("lumetra_auth_get_state");
    return (state?.token ?? "").trim();
  } catch {
    return "";
  }
}

async function get(path: string, region: string, query: Record<string, string>): Promise<unknown> {
  const [base, token] = await Promise.all([baseUrl(), sessionToken()]);
  const headers: Record<string, string> = { Accept: "application/json", "X-Region": region.trim() };
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(`${base}${path}?${new URLSearchParams(query).toString()}`, { headers });
  const text = await response.text();
  if (!response.ok) throw new Error(text || `请求失败：HTTP ${response.status}`);
  const envelope = JSON.parse(text) as Json;
  if (Number(envelope?.code) !== 200) throw new Error(typeof envelope?.msg === "string" && envelope.msg ? envelope.msg : "请求失败");
  if (envelope.data === null || envelope.data === undefined) throw new Error("接口返回成功但缺少 data");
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

export const remoteConfigClient = {
  async getConfigItems({ region, language, group }: { region: string; language: string; group: string }): Promise<ConfigItem[]> {
    const r = region.trim();
    const l = language.trim();
    const g = group.trim();
    for (const [name, value] of [["region", r], ["language", l], ["group", g]]) {
      if (!value) throw new Error(`${name} 不能为空`);
    }
    const regionalLanguage = REGION_LANGUAGE[r];
    const [first, second] = await Promise.all([
      get("/client/config-items", r, { region: r, language: l, group: g }).then(itemList),
      regionalLanguage && regionalLanguage !== l
        ? get("/client/config-items", r, { region: r, language: regionalLanguage, group: g }).then(itemList, () => [])
        : Promise.resolve([] as ConfigItem[]),
    ]);
    const secondByCode = new Map(second.filter((i) => present(i.code)).map((i) => [String(i.code), i]));
    const firstCodes = new Set(first.map((i) => String(i.code)));
    return [
      ...first.map((item) => {
        const regional = present(item.code) ? secondByCode.get(String(item.code)) : undefined;
        return regional ? mergeItem(item, regional) : item;
      }),
      ...second.filter((item) => !firstCodes.has(String(item.code))),
    ];
  },

  async getTextContents({ region, language, keys }: { region: string; language: string; keys: string[] }): Promise<TextContent[]> {
    const wanted = keys.map((k) => k.trim()).filter((k) => k !== "");
    if (wanted.length === 0) throw new Error("keys 不能为空");
    const data = await get("/client/text-contents", region, { region: region.trim(), language: language.trim(), keys: wanted.join(",") });
    return Array.isArray(data) ? (data as TextContent[]) : [];
  },
};
