import { describe, expect, it } from "vitest";
import { buildVideoModelOptions, chooseVideoModelKey, effectiveFileProfile, groupingTaskCodeFor, assetWhitelistEnabled } from "./models";
import { chineseNumeral, groupingHeaderNote, groupTitle } from "./labels";

const zh = (a: string) => a;
const en = (_: string, b: string) => b;

describe("video model options", () => {
  it("reads items of either shape and derives the profile, an explicit one winning", () => {
    const options = buildVideoModelOptions([
      { title: "万相", value: { service: "Bailian", taskCode: "r2v_wan26_cn" } },
      { title: "万相 2", value: JSON.stringify({ service: "bailian", task_code: "r2v_wan26_cn", profile_id: "seedance-2.5-30s" }) },
      { name: "海螺", service: "minimax", task_code: "r2v_minimax_h3_cheap_2k_cn", extra: '{"profileId":"nope"}' },
      { title: "开心马", value: { service: "happy", taskCode: "r2v_happy_horse_10_cn" } },
      { title: "缺少服务", value: { taskCode: "sd_reference" } },
      "not an item",
    ]);
    expect(options.map((o) => [o.name, o.service, o.profile_id])).toEqual([
      ["万相", "bailian", "wan3-30s-1055"],
      ["万相 2", "bailian", "seedance-2.5-30s"],
      ["海螺", "minimax", "minimax-h3-cheap-15s"],
      ["开心马", "happy", "standard-15s"],
    ]);
    expect(options[0].key).toBe("bailian::r2v_wan26_cn::reference_image::万相");
    expect(options.map(assetWhitelistEnabled)).toEqual([true, true, true, false]);
  });

  it("keeps a stored choice only when it is an option and stores a replacement only without parts", () => {
    const options = buildVideoModelOptions([{ title: "A", service: "a", task_code: "a1" }, { title: "B", service: "b", task_code: "b1" }]);
    expect(chooseVideoModelKey(options, { selected_video_service_value: options[1].key })).toEqual({ key: options[1].key, store: false });
    expect(chooseVideoModelKey(options, { selected_video_service_value: "gone" })).toEqual({ key: options[0].key, store: true });
    expect(chooseVideoModelKey(options, { selected_video_service_value: "gone", parts: { 1: {} } })).toEqual({ key: options[0].key, store: false });
    expect(chooseVideoModelKey(options, { needs_regroup_parts: [2] }).store).toBe(false);
  });

  it("reads top-level confirmations of an older file under the standard profile", () => {
    const file = (extra: object) => JSON.stringify({ selected_video_service_value: "k", ...extra });
    expect(effectiveFileProfile("wan3-30s-1055", "k", file({ parts: { 1: {} } }))).toBe("standard-15s");
    expect(effectiveFileProfile("wan3-30s-1055", "k", file({ parts: { 1: {} }, profiles: { "wan3-30s-1055": {} } }))).toBe("wan3-30s-1055");
    expect(effectiveFileProfile("wan3-30s-1055", "other", file({ parts: { 1: {} } }))).toBe("wan3-30s-1055");
    expect(effectiveFileProfile("wan3-30s-1055", "k", "not json")).toBe("wan3-30s-1055");
    expect(effectiveFileProfile("wan3-30s-1055", "k", file({}))).toBe("wan3-30s-1055");
  });

  it.each([
    ["minimax-h3-cheap-15s", "zh", "video_generation_scene_grouping_three_voices_cn"],
    ["minimax-h3-cheap-15s", "en", "video_generation_scene_grouping_three_voices_cn"],
    ["wan3-30s-1055", "en", "video_generation_scene_grouping_30s_en"],
    ["seedance-2.5-30s", "zh", "video_generation_scene_grouping_30s_cn"],
    ["standard-15s", "en", "llm_video_generation_scene_grouping_en"],
    ["standard-15s", "zh", "video_generation_scene_grouping"],
  ])("groups %s in %s with %s", (profile, language, code) => {
    expect(groupingTaskCodeFor(profile, language)).toBe(code);
  });
});

describe("group labels", () => {
  it.each([
    [1, "一"],
    [10, "十"],
    [12, "十二"],
    [20, "二十"],
    [99, "九十九"],
    [105, "一零五"],
    [0, "0"],
  ])("writes %s as %s", (n, text) => expect(chineseNumeral(n)).toBe(text));

  it("titles a group with its episode, shots and seconds", () => {
    const group = { partNum: 1, order: 12, sceneIds: ["EP01_SC03", "EP01_SC04"], scenes: [{ partNum: 1, sceneId: "EP01_SC03", duration: 4.1 }, { partNum: 1, sceneId: "EP01_SC04", duration: 0 }] };
    expect(groupTitle(group, zh)).toBe("EP01 · 第十二组 · SC03 SC04 · 5.1秒");
    expect(groupTitle(group, en)).toBe("EP01 · Group 12 · SC03 SC04 · 5.1s");
  });

  it("puts unconfirmed parts before mismatches and regroups", () => {
    expect(groupingHeaderNote({ unconfirmedParts: [1, 2, 3, 4], mismatchedParts: [5], regroupParts: [] }, zh).text).toBe("EP01、EP02、EP03 等 4 个分组待确认");
    expect(groupingHeaderNote({ unconfirmedParts: [], mismatchedParts: [5], regroupParts: [6] }, zh).kind).toBe("mismatch");
    expect(groupingHeaderNote({ unconfirmedParts: [], mismatchedParts: [], regroupParts: [6, 7] }, en).text).toBe("EP06 EP07 storyboard info changed and needs regrouping.");
  });
});
