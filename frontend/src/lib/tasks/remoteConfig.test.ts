import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { isVersionAtLeast, RemoteConfigClient } from "./remoteConfig";

type Reply = { status?: number; body: unknown };

let host: FakeHost;
let requests: { url: URL; headers: Record<string, string> }[];
let replies: Record<string, Reply>;

const envelope = (data: unknown): Reply => ({ body: { code: 200, data } });

beforeEach(() => {
  host = installFakeHost();
  host.on("lumetra_get_base_url", () => " http://svc.test/api/ ");
  host.on("lumetra_auth_get_state", () => ({ token: " tok " }));
  host.on("plugin:app|version", () => "3.3.2");
  requests = [];
  replies = {};
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: string, init: RequestInit) => {
      const url = new URL(input);
      requests.push({ url, headers: init.headers as Record<string, string> });
      const reply = replies[url.searchParams.get("language") ?? ""] ?? { status: 500, body: "" };
      return new Response(typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body), { status: reply.status ?? 200 });
    }),
  );
});

afterEach(() => {
  host.uninstall();
  vi.unstubAllGlobals();
});

describe("getConfigItems", () => {
  it("completes the user's list from the region's language and appends the region-only items", async () => {
    replies["en-US"] = envelope([
      { code: "a", title: "Alpha", value: '{"model":"m1","fps":24}' },
      { code: "b", title: "Beta", subtitle: "own", description: null },
    ]);
    replies["zh-CN"] = envelope([
      { code: "c", title: "丙" },
      { code: "b", title: "乙", subtitle: "乙副", description: "乙说明", extra: { k: 1 } },
      { code: "a", title: "甲", subtitle: "甲副", value: { fps: 30, size: "hd" } },
    ]);
    const items = await new RemoteConfigClient().getConfigItems({ region: " CN ", language: "en-US", group: "project_type_dropdown" });
    expect(items).toEqual([
      { code: "a", title: "Alpha", subtitle: "甲副", value: { fps: 24, size: "hd", model: "m1" }, description: undefined, extra: undefined },
      { code: "b", title: "Beta", subtitle: "own", description: "乙说明", extra: { k: 1 }, value: undefined },
      { code: "c", title: "丙" },
    ]);
    expect(requests.map((r) => r.url.toString())).toEqual([
      "http://svc.test/api/client/config-items?region=CN&language=en-US&group=project_type_dropdown",
      "http://svc.test/api/client/config-items?region=CN&language=zh-CN&group=project_type_dropdown",
    ]);
    expect(requests[0].headers).toEqual({ Accept: "application/json", "X-Region": "CN", Authorization: "Bearer tok" });
  });

  it("asks once when the language is the region's own, and survives a failing second list", async () => {
    replies["zh-CN"] = envelope([{ code: "x" }]);
    const client = new RemoteConfigClient("http://explicit.test//");
    expect(await client.getConfigItems({ region: "cn", language: "zh-CN", group: "g" })).toEqual([{ code: "x" }]);
    expect(requests).toHaveLength(1);
    expect(requests[0].url.origin).toBe("http://explicit.test");
    expect(host.callsOf("lumetra_get_base_url")).toHaveLength(0);

    replies["en-US"] = envelope([{ code: "y" }]);
    delete replies["zh-CN"];
    expect(await client.getConfigItems({ region: "CN", language: "en-US", group: "g" })).toEqual([{ code: "y" }]);
  });

  it.each([
    ["3.1.5", false],
    ["3.1.6", true],
    ["V3.1.6-beta.2", true],
    ["3.2", true],
    ["", false],
  ])("with application version %j the gated item shows: %s", async (version, shown) => {
    host.on("plugin:app|version", () => version);
    replies["zh-CN"] = envelope([{ code: "r2v_minimax_h3_cheap" }, { code: "constructor" }]);
    const codes = (await new RemoteConfigClient().getConfigItems({ region: "CN", language: "zh-CN", group: "g" })).map((i) => i.code);
    expect(codes).toEqual(shown ? ["r2v_minimax_h3_cheap", "constructor"] : ["constructor"]);
  });

  it("refuses blank arguments and reports the service's failures", async () => {
    const client = new RemoteConfigClient();
    await expect(client.getConfigItems({ region: " ", language: "zh-CN", group: "g" })).rejects.toThrow("region 不能为空");
    await expect(client.getConfigItems({ region: "CN", language: "zh-CN", group: "" })).rejects.toThrow("group 不能为空");
    expect(requests).toHaveLength(0);

    replies["zh-CN"] = { body: { code: "200", data: [] } };
    expect(await client.getConfigItems({ region: "CN", language: "zh-CN", group: "g" })).toEqual([]);
    replies["zh-CN"] = { body: { code: 500, msg: "分组不存在" } };
    await expect(client.getConfigItems({ region: "CN", language: "zh-CN", group: "g" })).rejects.toThrow("分组不存在");
    replies["zh-CN"] = { body: { code: 200, data: null } };
    await expect(client.getConfigItems({ region: "CN", language: "zh-CN", group: "g" })).rejects.toThrow("接口返回成功但缺少 data");
    replies["zh-CN"] = { status: 502, body: "" };
    await expect(client.getConfigItems({ region: "CN", language: "zh-CN", group: "g" })).rejects.toThrow("请求失败：HTTP 502");
  });
});

describe("getTextContents", () => {
  it("joins the non-blank keys and fails before any request without one", async () => {
    const client = new RemoteConfigClient();
    await expect(client.getTextContents({ region: "CN", language: "zh-CN", keys: [" ", ""] })).rejects.toThrow("keys 不能为空");
    expect(requests).toHaveLength(0);
    replies["zh-CN"] = envelope([{ key: "privacy_policy", title: "隐私政策", contentMarkdown: "# 隐私" }]);
    const texts = await client.getTextContents({ region: "CN", language: "zh-CN", keys: [" user_agreement ", "", "privacy_policy"] });
    expect(texts[0].key).toBe("privacy_policy");
    expect(requests[0].url.search).toBe("?region=CN&language=zh-CN&keys=user_agreement%2Cprivacy_policy");
  });
});

describe("isVersionAtLeast", () => {
  it.each([
    ["3.1.6", "3.1.6", true],
    ["3.1.10", "3.1.6", true],
    ["3.1", "3.1.0", true],
    ["3.0.9", "3.1", false],
    ["3.x", "3.1", false],
    [" v4 ", "3.1.6", true],
  ])("%j ≥ %j is %s", (version, minimum, expected) => {
    expect(isVersionAtLeast(version, minimum)).toBe(expected);
  });
});
