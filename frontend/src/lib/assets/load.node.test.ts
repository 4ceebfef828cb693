// @vitest-environment node
import { createTestProject, setupRealHost } from "@/test/realHost";
import { readFileSync, rmSync, utimesSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { readAssetPayloads, updateAssetListFile, updateAssetPayloads } from "./listFiles";
import { loadProjectAssets, type LoadedAssets } from "./load";
import { wardrobePicturePath } from "./mediaFiles";
import { locateWardrobeEntry, saveWardrobeFile } from "./wardrobeFiles";
import { putFile } from "@/test/projectFiles";

const host = setupRealHost();

// Ann's uploaded and local-voice reference videos, both with one fixed modification time.
function putAnnVideos(root: string) {
  const plain = putFile(root, "assets/characters/videos/Ann.mp4");
  const local = putFile(root, "assets/characters/videos/Ann_local_voice_reference.mp4");
  const when = new Date("2026-01-01T00:00:00Z");
  utimesSync(plain, when, when);
  utimesSync(local, when, when);
  return { plain, local };
}

describe("asset list files", () => {
  it("writes each list with its one key, objects only, scenes normalised", async () => {
    const project = await createTestProject(host, "列表文件");
    putFile(project.projectPath, "assets/script/sets.json", '{"sets":[1,"x",{"name":"A","description":"","detail_description":"D"}],"k":1}');
    putFile(project.projectPath, "assets/script/props.json", '{"props":"none"}');
    const payloads = await readAssetPayloads(project.id);
    expect(payloads).toEqual({ characters: [], scenes: [{ name: "A", description: "", detail_description: "D" }], props: [] });
    await updateAssetPayloads(project.id, () => ({ payloads, result: null }));
    const read = (name: string) => readFileSync(path.join(project.projectPath, "assets/script", name), "utf8");
    expect(read("sets.json")).toBe('{\n  "sets": [\n    {\n      "name": "A",\n      "description": "D"\n    }\n  ]\n}\n');
    expect(read("step1_out.json")).toBe('{\n  "characters": []\n}\n');
  });

  it("keeps both entries when two writers of one window change the lists at once", async () => {
    const project = await createTestProject(host, "两个写者");
    putFile(project.projectPath, "assets/script/step1_out.json", '{"characters":[{"name":"甲"}]}');
    // One writer rewrites all three lists, the other appends to one; neither may drop the other's entry.
    const all = updateAssetPayloads(project.id, (current) => ({ payloads: { ...current, characters: [...current.characters, { name: "乙" }] }, result: null }));
    const one = updateAssetListFile(project.id, "character", (records) => ({ records: [...records, { name: "丙" }], result: null }));
    const scenes = updateAssetListFile(project.id, "scene", (records) => ({ records: [...records, { name: "客栈" }], result: null }));
    await Promise.all([all, one, scenes]);
    const stored = await readAssetPayloads(project.id);
    expect(stored.characters.map((c) => c.name)).toEqual(["甲", "乙", "丙"]);
    expect(stored.scenes.map((c) => c.name)).toEqual(["客栈"]);
  });

  it("writes nothing over a list file that is not JSON and names the file", async () => {
    const project = await createTestProject(host, "坏文件不覆盖");
    putFile(project.projectPath, "assets/script/props.json", "{not json");
    putFile(project.projectPath, "assets/script/step1_out.json", '{"characters":[{"name":"甲"}]}');
    await expect(updateAssetPayloads(project.id, (current) => ({ payloads: { ...current, characters: [] }, result: null }))).rejects.toThrow(/assets\/script\/props\.json/);
    const read = (name: string) => readFileSync(path.join(project.projectPath, "assets/script", name), "utf8");
    expect(read("props.json")).toBe("{not json");
    expect(read("step1_out.json")).toBe('{"characters":[{"name":"甲"}]}');
  });

  it("fails the load on a list file that is not JSON", async () => {
    const project = await createTestProject(host, "坏列表");
    putFile(project.projectPath, "assets/script/props.json", "{not json");
    await expect(loadProjectAssets(project.id)).rejects.toThrow();
  });
});

describe("loading assets", () => {
  it("finds media by the name rules with one listing per folder and extension, and leaves files alone without a storyboard", async () => {
    const project = await createTestProject(host, "资产加载");
    const root = project.projectPath;
    const characters = '{"characters":[{"name":"Ann","description":"一位女性"},{"name":"a/b"},{"name":"Bo","background":"","clothing":"蓝衣"}]}';
    putFile(root, "assets/script/step1_out.json", characters);
    putFile(root, "assets/script/sets.json", JSON.stringify({ sets: [{ name: "客栈", type: "基准场景", part_display: "EP01，共 2 个分镜" }] }));
    putFile(root, "assets/script/props.json", JSON.stringify({ props: [{ name: "剑", background: "EP02 出现" }] }));
    putFile(root, "assets/script/wardrobe_part01.json", JSON.stringify([{ name: "Lin", from_sc: "EP01_SC02", clothing: "雨衣" }]));
    putFile(root, "assets/characters/Ann.png");
    putFile(root, "assets/characters/Ann.jpg");
    putFile(root, "assets/characters/a_b.webp");
    putFile(root, "assets/characters/multi-view/ann_3view.jpeg");
    putFile(root, "assets/characters/voices/Bo_from_ref_video.wav");
    putAnnVideos(root);
    putFile(root, "assets/characters/videos/thumbnails/Ann_local_voice_reference.jpg");
    putFile(root, "assets/scene/scene_客栈.png");
    putFile(root, "assets/props/剑.jpg");
    putFile(root, "assets/wardrobe/EP01/Lin_EP01_SC02_EP01_SC02.jpg");

    const before = host.calls.length;
    const loaded = await loadProjectAssets(project.id, { project });
    const listings = host.calls.slice(before).filter((call) => call.cmd === "list_project_files");
    const keys = listings.map((call) => `${call.args.relativeDir}|${call.args.extension}`);
    expect(new Set(keys).size).toBe(keys.length);
    expect(host.calls.slice(before).some((call) => call.cmd === "write_project_text_file")).toBe(false);
    expect(readFileSync(path.join(root, "assets/script/step1_out.json"), "utf8")).toBe(characters);

    const [ann, ab, bo] = loaded.items.characters;
    expect(ann).toMatchObject({
      id: "character-Ann-0",
      imagePath: "assets/characters/Ann.png",
      threeViewImagePath: "assets/characters/multi-view/ann_3view.jpeg",
      referenceVideoPath: "assets/characters/videos/Ann_local_voice_reference.mp4",
      referenceVideoIsLocal: true,
      referenceVideoThumbnailPath: "assets/characters/videos/thumbnails/Ann_local_voice_reference.jpg",
      tag: "female",
      voiceText: "台词位置：待分镜",
    });
    expect(ab!.imagePath).toBe("assets/characters/a_b.webp");
    expect(bo).toMatchObject({ subtitle: "蓝衣", voicePath: "assets/characters/voices/Bo_from_ref_video.wav", tag: "other" });
    expect(loaded.items.scenes[0]).toMatchObject({
      imagePath: "assets/scene/scene_客栈.png",
      storyboardPartsText: "EP01，共 2 个分镜",
      cardLocationText: "出现位置：待分镜",
    });
    expect(loaded.items.props[0]).toMatchObject({ imagePath: "assets/props/剑.jpg", subtitle: "道具" });
    const [lin] = loaded.items.wardrobes;
    expect(wardrobePicturePath(lin!.raw, 1)).toBe("assets/wardrobe/EP01/Lin_EP01_SC02_EP01_SC02.jpg");
    expect(lin).toMatchObject({
      id: "wardrobe-EP01-Lin_EP01_SC02_EP01_SC02-1",
      name: "Lin-套装1",
      subtitle: "EP01｜本套服装适用分镜：EP01_SC02",
      imagePath: "assets/wardrobe/EP01/Lin_EP01_SC02_EP01_SC02.jpg",
      description: "雨衣",
    });
  });

  it("annotates from the storyboard and writes a list back only when it changed", async () => {
    const project = await createTestProject(host, "分镜标注");
    const root = project.projectPath;
    putFile(root, "assets/script/step1_out.json", JSON.stringify({ characters: [{ name: "A" }, { name: "B", 是否需要配音: "否" }, { description: "无名" }] }));
    putFile(root, "assets/script/sets.json", JSON.stringify({ sets: [{ name: "街" }, { name: "庙", part_display: "旧" }] }));
    putFile(root, "assets/script/props.json", JSON.stringify({ props: [{ name: "剑" }] }));
    const shot = (extra: object) => ({ narrator_instructions: "A", voice_content: "你好", ...extra });
    putFile(root, "assets/script/voice_scenes_out_part02.json", JSON.stringify({ chapters: [{ scenes: [shot({ set: "街", scene: "街", sets: ["街", "街"] }), shot({ prop: { name: "剑" } })] }] }));
    putFile(root, "assets/script/voice_scenes_out_part01.json", JSON.stringify({ scenes: [shot({ voice_content: "无", 场景: "街" })] }));
    putFile(root, "assets/script/voice_scenes_out_part03_split.json", JSON.stringify({ scenes: [shot({ narrator_instructions: "B" })] }));

    const loaded = await loadProjectAssets(project.id);
    expect(loaded.annotated.sort()).toEqual(["character", "prop", "scene"]);
    const saved = JSON.parse(readFileSync(path.join(root, "assets/script/step1_out.json"), "utf8"));
    expect(saved.characters.map((c: Record<string, unknown>) => c["是否需要配音"])).toEqual(["是：EP01、EP02", "否", undefined]);
    const sets = JSON.parse(readFileSync(path.join(root, "assets/script/sets.json"), "utf8")).sets;
    expect(sets).toEqual([{ name: "街", part_display: "EP01，共 1 个分镜；EP02，共 2 个分镜" }, { name: "庙", part_display: "旧" }]);
    expect(loaded.items.characters[0]).toMatchObject({ hasDialogue: true, voiceText: "台词位置：EP01, EP02", cardLocationText: "台词位置：2 个分片" });
    expect(loaded.items.characters[1]).toMatchObject({ hasDialogue: false, voiceText: "台词位置：无" });
    expect(loaded.items.scenes[1]!.cardLocationText).toBe("");
    expect(loaded.items.props[0]!.cardLocationText).toBe("出现位置：1 个分片");

    // The record the sources wait for fails: the load fails with it and writes nothing.
    const storedSets = readFileSync(path.join(root, "assets/script/sets.json"), "utf8");
    putFile(root, "assets/script/voice_scenes_out_part01.json", JSON.stringify({ scenes: [shot({ 场景: "庙" })] }));
    const failed = loadProjectAssets(project.id, { includeSourceAssets: new Promise((_, reject) => setTimeout(() => reject(new Error("记录读取失败")), 50)) });
    await expect(failed).rejects.toThrow("记录读取失败");
    expect(readFileSync(path.join(root, "assets/script/sets.json"), "utf8")).toBe(storedSets);
    putFile(root, "assets/script/voice_scenes_out_part01.json", JSON.stringify({ scenes: [shot({ voice_content: "无", 场景: "街" })] }));

    const english = await loadProjectAssets(project.id, { english: true });
    expect(english.annotated).toEqual([]);
    expect(english.items.scenes[0]!.storyboardPartsText).toBe("EP01, 1 shot; EP02, 2 shots");
    expect(english.items.characters[2]!.name).toBe("Unnamed Character 3");
  });

  it("answers the last load again only while every file, listing and time it read reads the same", async () => {
    const project = await createTestProject(host, "再读不变");
    const root = project.projectPath;
    putFile(root, "assets/script/step1_out.json", JSON.stringify({ characters: [{ name: "Ann", description: "旧" }] }));
    putFile(root, "assets/script/wardrobe_part01.json", JSON.stringify([{ name: "Ann", from_sc: "EP01_SC02", clothing: "雨衣" }]));
    const { plain } = putAnnVideos(root);
    putFile(root, "assets/wardrobe/EP01/Ann_EP01_SC02_EP01_SC02.jpg");

    let last = await loadProjectAssets(project.id, { project });
    const again = () => loadProjectAssets(project.id, { project, previous: last });
    expect(await again()).toBe(last);
    const changes: Array<[string, () => void, (loaded: LoadedAssets) => unknown, unknown]> = [
      ["a newer uploaded video", () => utimesSync(plain, new Date("2026-02-01T00:00:00Z"), new Date("2026-02-01T00:00:00Z")), (l) => l.items.characters[0]!.referenceVideoPath, "assets/characters/videos/Ann.mp4"],
      ["a picture in a folder only the build lists", () => {
        rmSync(path.join(root, "assets/wardrobe/EP01/Ann_EP01_SC02_EP01_SC02.jpg"));
        putFile(root, "assets/wardrobe/EP01/Ann_EP01_SC02_EP01_SC02.png");
      }, (l) => l.items.wardrobes[0]!.imagePath, "assets/wardrobe/EP01/Ann_EP01_SC02_EP01_SC02.png"],
      ["a list text", () => putFile(root, "assets/script/step1_out.json", JSON.stringify({ characters: [{ name: "Ann", description: "新" }] })), (l) => l.items.characters[0]!.description, "新"],
      // The storyboard's annotations are written: that load is built again next time, then kept.
      ["a storyboard part", () => putFile(root, "assets/script/voice_scenes_out_part01.json", JSON.stringify({ scenes: [{ narrator_instructions: "Ann", voice_content: "你好" }] })), (l) => l.annotated, ["character"]],
    ];
    for (const [what, change, read, expected] of changes) {
      change();
      const next = await again();
      expect([what, next === last, read(next)]).toEqual([what, false, expected]);
      last = next;
    }
    const rebuilt = await again();
    expect(rebuilt).not.toBe(last);
    expect(rebuilt.annotated).toEqual([]);
    last = rebuilt;
    expect(await again()).toBe(last);
    const english = await loadProjectAssets(project.id, { project, previous: last, english: true });
    expect(english.items.wardrobes[0]!.name).toBe("Ann-Outfit 1");
  });

  it("keeps a bare-array wardrobe file an array and addresses entries by index, then by name and range", async () => {
    const project = await createTestProject(host, "换装文件");
    putFile(project.projectPath, "assets/script/wardrobe_part3.json", JSON.stringify([{ name: "Lin", from_sc: "EP03_SC01", to_sc: "EP03_SC04" }]));
    const loaded = await loadProjectAssets(project.id);
    const entry = loaded.wardrobeEntries[0]!;
    expect(entry).toMatchObject({ part_num: 3, wardrobe_file_name: "wardrobe_part3.json", wardrobe_entry_index: 0 });
    const { file, index } = await locateWardrobeEntry(project.id, { ...entry, wardrobe_entry_index: 9, name: " lin " });
    expect(index).toBe(0);
    await saveWardrobeFile(project.id, file, [{ ...entry, clothing: "新" }]);
    const text = readFileSync(path.join(project.projectPath, "assets/script/wardrobe_part3.json"), "utf8");
    expect(JSON.parse(text)).toEqual([{ name: "Lin", from_sc: "EP03_SC01", to_sc: "EP03_SC04", redesign_reason: "", clothing: "新" }]);
    await expect(locateWardrobeEntry(project.id, { name: "Lin" })).rejects.toThrow("换装条目缺少分片信息");
    await expect(locateWardrobeEntry(project.id, { name: "Lin", part_num: 7 })).rejects.toThrow("未找到换装脚本文件");
    await expect(locateWardrobeEntry(project.id, { name: "Mo", part_num: 3 })).rejects.toThrow("未找到对应的换装条目");
  });
});
