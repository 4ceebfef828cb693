import { describe, expect, it } from "vitest";
import { pictureMatchKeys, toPictureAsset, toVoiceAsset, voiceMatchKeys, type MediaAsset, type PictureAsset } from "./assetFiles";
import { appendAssetRecordIfNew, designRecordFromReply, manualUploadRecord, upsertAssetRecord, type AssetPayloads } from "./assetRecords";
import { assetDetailRows } from "./detailRows";
import { emptyIgnoreMap, ignoreMapFileValue, isIgnored, readIgnoreMap } from "./ignoreMap";
import { buildShotReferences, listMissingAssets, listMissingImages, missingImagesScan, missingItemPartText, missingItemShotCount, summarizeMissingByKind, type ShotReferenceInput } from "./references";
import { buildPartAssetOverview, listSelectableAssets, selectedAssetsOfShot } from "./selection";
import { parseStoryboardRecords } from "./storyboard";
import { findCharacterVoiceFile } from "./voices";
import { wardrobeEntriesOfPart } from "./wardrobe";

const picture = (label: string, file: string): PictureAsset => ({ label, name: file.replace(/\.\w+$/, ""), relativePath: `x/${file}`, previewUrl: `preview:${file}`, matchKeys: pictureMatchKeys(file) });
const voice = (file: string): MediaAsset => ({ name: file.replace(/\.\w+$/, ""), relativePath: `assets/characters/voices/${file}`, previewUrl: "", matchKeys: voiceMatchKeys(file) });

const payloads: AssetPayloads = {
  characters: { characters: [{ name: "张三", background: "少年" }, { name: "李四" }, { name: "王五", manual_reference_upload_required: true }] },
  scenes: { 场景: [{ name: "客厅", group: "家" }, { name: "书房" }] },
  props: [{ name: "茶杯" }],
};

const storyboard = JSON.stringify({
  chapters: [
    {
      scenes: [
        { scene_number: "EP01_SC01", characters: ["张三"], narrator_instructions: "赵六、旁白", voice_type: "张嘴说话", sets: ["客厅"], props: ["茶杯"] },
        { scene_number: "EP01_SC02", characters: ["李四", "王五"], narrator_instructions: "钱七，narrator", voice_type: "无", set: "书房" },
        { scene_number: "EP01_SC03", characters: ["张三", "新人"], narrator_instructions: "张三", voice_type: "内心os", set: "花园" },
      ],
    },
  ],
});
const records = parseStoryboardRecords("voice_scenes_out_part01.json", storyboard);
const wardrobe = wardrobeEntriesOfPart(1, { character_wardrobe: [{ name: "张三", from_sc: "EP01_SC03", to_sc: "EP01_SC03", clothing: "雨衣", redesign_reason: "下雨" }] });
const pictures = [picture("角色", "张三.png"), picture("角色三视图", "李四_三视图.png"), picture("环境", "scene_客厅.jpg"), picture("换装 EP01", "张三_EP01_SC03_EP01_SC03.jpg"), picture("道具", "prop_茶杯.png")];

describe("match keys", () => {
  it("strips the kind prefixes and sheet suffixes of pictures and the video suffix of voices", () => {
    expect(toPictureAsset("角色三视图", "assets/characters/multi-view/Hero_Three_View.PNG", "u")).toEqual({
      label: "角色三视图",
      name: "Hero_Three_View",
      relativePath: "assets/characters/multi-view/Hero_Three_View.PNG",
      previewUrl: "u",
      matchKeys: ["hero_three_view", "hero"],
    });
    expect(pictureMatchKeys("scene_客厅_三视图.jpg")).toEqual(["scene_客厅_三视图", "客厅_三视图", "scene_客厅"]);
    expect(toVoiceAsset("assets/characters/voices/A_FROM_REF_VIDEO.wav", "").matchKeys).toEqual(["a_from_ref_video", "a"]);
  });
});

describe("missing assets", () => {
  it("lists speakers only of speaking shots, never the narrator", () => {
    const items = listMissingAssets(records, payloads, pictures, emptyIgnoreMap());
    expect(items.map((item) => [item.key, item.sceneNumbers, item.isAdded, item.hasDesign, item.hasImage])).toEqual([
      ["character:赵六", ["EP01_SC01"], false, false, false],
      ["character:王五", ["EP01_SC02"], true, false, false],
      ["scene:书房", ["EP01_SC02"], true, true, false],
      ["character:新人", ["EP01_SC03"], false, false, false],
      ["scene:花园", ["EP01_SC03"], false, false, false],
    ]);
    expect(items[0]).toMatchObject({ kindLabel: "角色", partNumbers: [1], partSceneCounts: [{ partNum: 1, sceneCount: 1 }] });
  });

  it("puts ignored names last when asked for them", () => {
    const ignores = readIgnoreMap({ character: ["赵六", 3, " "], scene: "花园" });
    expect(listMissingAssets(records, payloads, pictures, ignores).map((item) => item.name)).not.toContain("赵六");
    const all = listMissingAssets(records, payloads, pictures, ignores, true);
    expect(all.at(-1)).toMatchObject({ name: "赵六", isIgnored: true });
  });

  it("lists missing pictures: turnarounds, wardrobe pictures, scenes and props", () => {
    const noWardrobePicture = pictures.filter((item) => !item.label.includes("换装"));
    const items = listMissingImages(records, payloads, noWardrobePicture, [], wardrobe, emptyIgnoreMap());
    expect(items.map((item) => [item.kind, item.name, item.key, item.sceneNumbers])).toEqual([
      ["character", "张三", "character:张三", ["EP01_SC01"]],
      ["character", "王五", "character:王五", ["EP01_SC02"]],
      ["scene", "书房", "scene:书房", ["EP01_SC02"]],
      ["wardrobe", "张三 EP01_SC03-EP01_SC03", "wardrobe:张三_EP01_SC03_EP01_SC03", ["EP01_SC03"]],
    ]);
    // Taken a shot at a time, as a long list is, the answer is the same.
    const scan = missingImagesScan(payloads, noWardrobePicture, [], wardrobe, emptyIgnoreMap());
    for (const record of records) scan.add([record]);
    expect(scan.items()).toEqual(items);
    // Where only main pictures are used, a main picture is enough and a turnaround is not.
    expect(listMissingImages(records, payloads, noWardrobePicture, [], wardrobe, emptyIgnoreMap(), true).map((item) => item.key)).toEqual(["character:李四", "character:王五", "scene:书房", "wardrobe:张三_EP01_SC03_EP01_SC03"]);
    expect(summarizeMissingByKind(items, 1, (zh) => zh)).toBe("场景（1个）、角色（2个）、换装（1个）");
    expect(summarizeMissingByKind(items, 2, (_zh, en) => en)).toBe("");
    expect(summarizeMissingByKind(items, null, (_zh, en) => en)).toBe("Scene (1), Character (2), Wardrobe (1)");
  });

  it("skips no shot whose names only look alike: spaced and repeated names, a speaker, a wardrobe range", () => {
    const shots = parseStoryboardRecords(
      "voice_scenes_out_part01.json",
      JSON.stringify({
        chapters: [
          {
            scenes: [
              { scene_number: "EP01_SC01", characters: [" 李四", "李四"], set: " 客厅", props: ["茶杯"], narrator_instructions: "赵六", voice_type: "无" },
              { scene_number: "EP01_SC02", characters: ["李四"], set: "客厅", narrator_instructions: "赵六", voice_type: "张嘴说话" },
            ],
          },
        ],
      }),
    );
    const ranges = wardrobeEntriesOfPart(1, { character_wardrobe: [{ name: "李四", from_sc: "EP01_SC02", to_sc: "EP01_SC02", clothing: "雨衣" }] });
    const plain = pictures.filter((item) => !item.label.includes("换装"));
    expect(listMissingImages(shots, payloads, plain, [], ranges, emptyIgnoreMap()).map((item) => [item.key, item.sceneNumbers])).toEqual([["wardrobe:李四_EP01_SC02_EP01_SC02", ["EP01_SC02"]]]);
    expect(listMissingImages(shots, payloads, plain, [], [], emptyIgnoreMap())).toEqual([]);
    expect(listMissingAssets(shots, payloads, plain, emptyIgnoreMap()).map((item) => [item.key, item.sceneNumbers])).toEqual([["character:赵六", ["EP01_SC02"]]]);
  });

  it("counts shots per part", () => {
    const item = { kind: "scene" as const, name: "a", key: "scene:a", kindLabel: "场景", partNumbers: [1, 3], partSceneCounts: [{ partNum: 1, sceneCount: 2 }, { partNum: 3, sceneCount: 0 }], sceneNumbers: [] };
    expect([missingItemShotCount(item), missingItemPartText(item, (zh) => zh), missingItemPartText(item, (_zh, en) => en)]).toEqual([3, "EP01:2个分镜，EP03:1个分镜", "EP01:2 shots, EP03:1 shot"]);
    expect(missingItemPartText({ ...item, partNumbers: [], partSceneCounts: [] }, (zh) => zh)).toBe("—");
  });
});

describe("shot references", () => {
  const input = (index: number, overrides: Partial<ShotReferenceInput> = {}): ShotReferenceInput => ({
    record: records[index],
    assetPayloads: payloads,
    imageAssets: pictures,
    referenceVideoAssets: [],
    voiceAssets: [voice("赵六.wav"), voice("张三_from_ref_video.wav")],
    voiceMapping: { 赵六: { voice_source: "音色文件" }, 张三: "温柔女声" },
    ignoreMap: emptyIgnoreMap(),
    wardrobeEntries: wardrobe,
    ...overrides,
  });
  const rows = (refs: ReturnType<typeof buildShotReferences>) => refs.map((row) => [row.id, row.missingHint, row.action?.label ?? "", row.imageAsset?.name ?? "", row.voiceAsset?.name ?? ""]);

  it("asks for a turnaround unless only main pictures are used; a voice without a character gets its own row", () => {
    expect(rows(buildShotReferences(input(0)))).toEqual([
      ["character:张三", "缺少角色三视图", "生角色三视图", "张三", ""],
      ["scene:客厅", "", "", "scene_客厅", ""],
      ["prop:茶杯", "", "", "prop_茶杯", ""],
      ["voice:赵六", "", "", "", "赵六"],
    ]);
    expect(rows(buildShotReferences(input(0, { mainOnly: true })))[0]).toEqual(["character:张三", "", "", "张三", ""]);
  });

  it("explains what is missing and offers actions only for designed assets", () => {
    expect(rows(buildShotReferences(input(1)))).toEqual([
      ["character:李四", "", "", "李四_三视图", ""],
      ["character:王五", "已添加未设计", "", "", ""],
      ["scene:书房", "缺少场景图", "生场景图", "", ""],
    ]);
  });

  it("shows a wardrobe instead of the character it covers, with the speaker's voice", () => {
    const voiced = input(2, { voiceMapping: { 张三: { voice_source: "参考视频音色" } } });
    expect(rows(buildShotReferences(voiced))).toEqual([
      ["character:新人", "未加入资产库", "", "", ""],
      ["wardrobe:张三_ep01_sc03_ep01_sc03", "", "", "张三_EP01_SC03_EP01_SC03", "张三_from_ref_video"],
      ["scene:花园", "未加入资产库", "", "", ""],
    ]);
    const noPicture = buildShotReferences({ ...voiced, imageAssets: [] }).find((row) => row.kindLabel === "换装");
    expect(noPicture).toMatchObject({ missingHint: "缺少换装图", action: { type: "wardrobe-image", label: "生换装图", partNumbers: [1] } });
    const ignored = buildShotReferences({ ...voiced, ignoreMap: readIgnoreMap({ character: ["张三"] }) });
    expect(ignored.some((row) => row.kindLabel === "换装")).toBe(false);
  });

  it("attaches no file for a member-service voice", () => {
    const assets = [voice("张三.mp3")];
    expect(findCharacterVoiceFile(assets, { 张三: "温柔女声" }, "张三")).toBeUndefined();
    expect(findCharacterVoiceFile(assets, { "张三\u3000": { voice_source: "lumetra音色" } }, "张三")).toBeUndefined();
    expect(findCharacterVoiceFile(assets, {}, "张三")?.name).toBe("张三");
    const both = [voice("a_b.wav"), voice("a_b_from_ref_video.wav")];
    expect(findCharacterVoiceFile(both, { "a/b": { voice_source: "参考视频音色" } }, "a/b")?.name).toBe("a_b_from_ref_video");
    expect(findCharacterVoiceFile(both, {}, "a/b")?.name).toBe("a_b");
  });
});

describe("selectable assets and the part overview", () => {
  it("groups, merges and orders assets", () => {
    const extra = [...pictures, picture("场景", "scene_书房.png"), picture("道具", "prop_灯笼10.png"), picture("道具", "prop_灯笼9.png")];
    const assets = listSelectableAssets(payloads, extra, wardrobe);
    expect(assets.map((asset) => [asset.group, asset.displayName])).toEqual([
      ["角色", "李四"],
      ["角色", "王五"],
      ["角色", "张三"],
      ["换装", "张三 EP01_SC03-EP01_SC03"],
      ["场景", "客厅"],
      ["场景", "书房"],
      ["道具", "茶杯"],
      ["道具", "灯笼9"],
      ["道具", "灯笼10"],
    ]);
    const selected = selectedAssetsOfShot(records[2], assets);
    expect(selected.map((asset) => [asset.id, asset.group])).toEqual([
      ["character:新人", "角色"],
      ["character:张三", "角色"],
      ["scene:花园", "场景"],
    ]);
    expect(listSelectableAssets(payloads, [], wardrobe, (_zh, en) => en).find((asset) => asset.kind === "scene")?.group).toBe("Scene");
  });

  it("collects a part's assets with wardrobe details", () => {
    const overview = buildPartAssetOverview(records, 1, payloads, pictures, wardrobe);
    expect(overview.map((entry) => [entry.key, entry.imageAsset?.name ?? "", entry.sceneIds.join(",")])).toEqual([
      ["character:李四", "李四_三视图", "EP01_SC02"],
      ["character:王五", "", "EP01_SC02"],
      ["character:新人", "", "EP01_SC03"],
      ["character:张三", "张三", "EP01_SC01,EP01_SC03"],
      ["wardrobe:张三_ep01_sc03_ep01_sc03", "张三_EP01_SC03_EP01_SC03", "EP01_SC03"],
      ["scene:花园", "", "EP01_SC03"],
      ["scene:客厅", "scene_客厅", "EP01_SC01"],
      ["scene:书房", "", "EP01_SC02"],
      ["prop:茶杯", "prop_茶杯", "EP01_SC01"],
    ]);
    const dress = overview.find((entry) => entry.groupKey === "wardrobe");
    expect(dress?.details).toEqual([
      { label: "角色", value: "张三" },
      { label: "生效范围", value: "EP01_SC03-EP01_SC03" },
      { label: "redesign_reason", value: "下雨" },
    ]);
    expect(dress?.wardrobe).toEqual({ roleName: "张三", fromScene: "EP01_SC03", toScene: "EP01_SC03" });
    expect(overview.find((entry) => entry.key === "character:张三")?.details).toEqual([{ label: "背景", value: "少年" }]);
  });
});

describe("asset records and details", () => {
  it("writes detail rows in rank order with readable values", () => {
    const rows = assetDetailRows({ name: "x", type: "室内", description: " 明亮 ", flags: [true, "a"], is_human_shape: false, background: "旧宅", extra: { a: 1, b: null }, empty: " ", clothing: "hidden" });
    expect(rows).toEqual([
      { label: "背景", value: "旧宅" },
      { label: "描述", value: "明亮" },
      { label: "类型", value: "室内" },
      { label: "flags", value: "是、a" },
      { label: "是否人形", value: "否" },
      { label: "extra", value: "a：1" },
    ]);
  });

  it("replaces a record by name and keeps its shots", () => {
    const scenes = { 场景: [{ name: "Hall", scene_number: ["EP01_SC01"], old: 1 }] };
    const { nextPayloads, changed } = upsertAssetRecord({ characters: [], scenes, props: null }, "scene", { name: "hall", description: "new" });
    expect(changed).toBe(true);
    expect(nextPayloads.scenes).toEqual({ sets: [{ name: "hall", description: "new", scene_number: ["EP01_SC01"] }] });
    expect(nextPayloads.characters).toEqual({ characters: [] });
    expect(scenes.场景[0].old).toBe(1);
    expect(appendAssetRecordIfNew({ characters: [], scenes, props: [] }, "scene", { name: "HALL" }).changed).toBe(false);
    expect(appendAssetRecordIfNew({ characters: [], scenes, props: [] }, "scene", manualUploadRecord("scene", "Yard", ["EP01_SC02"])).nextPayloads.scenes).toEqual({
      sets: [
        { name: "Hall", scene_number: ["EP01_SC01"], old: 1 },
        { group: "Yard", name: "Yard", type: "场景", status: "", anchor: "", description: "Yard，待根据分镜补充场景细节。", reference_input_mode: "manual_upload", reference_image_source: "manual_upload", manual_reference_upload_required: true, scene_number: ["EP01_SC02"] },
      ],
    });
  });

  it("takes a designed record from a reply", () => {
    expect(designRecordFromReply('```json\n{"sets":[{"name":"其他","group":"甲"},{"name":"大厅","description":"金色"}]}\n```', "scene", "大厅")).toEqual({
      group: "大厅",
      name: "大厅",
      type: "场景",
      status: "",
      anchor: "",
      description: "金色",
    });
    expect(designRecordFromReply({ characters: [{ name: "别人", background: "b" }] }, "character", "张三")).toEqual({ name: "张三", description: "张三，待根据分镜补充外貌细节。", background: "b" });
  });

  it("reads and writes the ignore file", () => {
    const map = readIgnoreMap({ character: ["李四9", "张三", "李四10", "Zoe", "adam"], prop: ["  "] });
    // Plain code-unit order: not natural, not by the Chinese collator.
    expect(ignoreMapFileValue(map)).toEqual({ character: ["Zoe", "adam", "张三", "李四10", "李四9"], scene: [], prop: [] });
    expect([isIgnored(map, "character", "张三_EP01_SC01_EP01_SC02"), isIgnored(map, "scene", "张三"), isIgnored(readIgnoreMap(null), "character", "张三")]).toEqual([true, false, false]);
  });
});
