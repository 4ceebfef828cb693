import { describe, expect, it } from "vitest";
import { FULL_REQUIREMENT, NO_SUBTITLES, NO_TWINS, OLD_COMBINED_REQUIREMENT, OLD_REQUIREMENT, VOICE_MATCH } from "./phrases";
import { buildSystemPrompt, countReferences, ensureVoiceMatch, joinEditedPrompt, rebuildReferenceLine, referenceLimitText, referenceLine, splitReferenceText } from "./groupPrompt";

const zh = (a: string) => a;
const en = (_: string, b: string) => b;
const count = (text: string, part: string) => text.split(part).length - 1;

const refs = [
  { kind: "character", name: "张三", path: "assets/characters/张三.png", image_token: "image_1" },
  { kind: "character", name: "张三_EP01_SC02_EP01_SC05", path: "assets/wardrobe/EP01/张三_EP01_SC02_EP01_SC05.jpg", reference_subtype: "换装三视图", wardrobe_base_role_name: "张三", wardrobe_from_sc: "EP01_SC02", image_token: "image_2" },
  { kind: "prop", name: "怀表 + 雨伞", path: "assets/props/prop_合成_怀表_雨伞.png", reference_subtype: "道具参考板", composite_prop_names: ["怀表", "雨伞"], image_token: "image_3" },
  { kind: "scene", name: "客厅", path: "assets/scene/scene_客厅.png", image_token: "image_4" },
  { kind: "character", name: "李四", path: "assets/characters/videos/李四.mp4", media_type: "video", image_token: "video_1" },
  { kind: "character", name: "李四", voice_role_name: "李四", path: "assets/characters/voices/李四.wav", media_type: "audio", image_token: "audio_1" },
  { kind: "other", name: "上一个视频的尾帧", reference_subtype: "上一个视频的尾帧", path: "output/videos/last_frames/EP01/x.jpg", image_token: "image_5" },
];

describe("group prompts", () => {
  it("writes one item per reference", () => {
    expect(referenceLine(refs, zh)).toBe(
      "参考信息说明：图片1是（角色：张三）；图片2是（角色：张三在分镜EP01_SC02至EP01_SC02换装后）；图片3左侧是（道具：怀表），右侧是（道具：雨伞）。图片3仅作为组合参考素材，只参考两个道具的外观，不要生成分屏、拼贴、边框或重复道具；图片4是（场景：客厅）；视频1是（角色：李四，角色音色要与视频1保持一致，但台词不要用视频1中的）；音频1是（角色：李四 的说话声音，只参考音色不要重复音频中的台词。）；@图片5是（上一个视频的尾帧）",
    );
    expect(referenceLine(refs.slice(3, 4), en)).toBe("Reference info: Image 4 is (Scene: 客厅)");
  });

  it("turns an English prompt opened in the Chinese interface Chinese, one no-twins phrase, voice match after no subtitles", () => {
    const doubled = FULL_REQUIREMENT.en.replace(NO_TWINS.en, NO_TWINS.en + NO_TWINS.en);
    const english = `${NO_SUBTITLES.en}, ${VOICE_MATCH.en}${doubled}\nVisual style: ink\n{"scene_number":"EP01_SC01"}`;
    const result = ensureVoiceMatch(english, zh);
    expect(result.startsWith(`${NO_SUBTITLES.zh}，${VOICE_MATCH.zh}${FULL_REQUIREMENT.zh}`)).toBe(true);
    expect(count(result, NO_TWINS.zh)).toBe(1);
    expect(count(result, NO_TWINS.en.trim())).toBe(0);
    expect(result).toContain("画面风格：ink");
    expect(count(result, VOICE_MATCH.zh)).toBe(1);
    expect(ensureVoiceMatch(result, zh)).toBe(result);
  });

  it.each([
    ["an old requirement", `${NO_SUBTITLES.zh}，${OLD_REQUIREMENT.zh}`],
    ["an old combined requirement", `${NO_SUBTITLES.zh},${OLD_COMBINED_REQUIREMENT.en}`],
  ])("brings %s to the full one", (_, text) => {
    const result = ensureVoiceMatch(text, zh);
    expect(result).toContain(FULL_REQUIREMENT.zh);
    expect(count(result, VOICE_MATCH.zh)).toBe(1);
    expect(result).not.toContain("要求：");
  });

  it("rebuilds the reference line and keeps the items a user appended", () => {
    const prompt = `前言 参考信息说明：图片1是（角色：旧）；注意光线；@图片9是（上一个视频的尾帧）\n正文\n参考图说明：重复的行`;
    const rebuilt = rebuildReferenceLine(prompt, refs.slice(3, 4), zh);
    expect(rebuilt).toBe("前言 参考信息说明：图片4是（场景：客厅）；注意光线\n正文");
    expect(rebuildReferenceLine("正文", refs.slice(3, 4), zh)).toBe("参考信息说明：图片4是（场景：客厅）\n正文");
    expect(rebuildReferenceLine("正文", [], zh)).toBe("正文");
  });

  it("an English line rebuilt again stays the same: the blanks and semicolons inside its items are not user items", () => {
    const once = rebuildReferenceLine("Reference info: Image 1 is (Character: old); warm light\nbody", refs.slice(3, 6), en);
    expect(once).toBe(`${referenceLine(refs.slice(3, 6), en)}; warm light\nbody`);
    expect(rebuildReferenceLine(once, refs.slice(3, 6), en)).toBe(once);
  });

  it("splits the editor's fields and joins them back", () => {
    const { referenceText, body } = splitReferenceText("参考信息说明：图片1是（角色：张三）\n正文");
    expect([referenceText, body]).toEqual(["参考信息说明：图片1是（角色：张三）", "正文"]);
    expect(joinEditedPrompt("", "正文", refs.slice(0, 1), zh)).toBe("参考信息说明：图片1是（角色：张三）\n正文");
    expect(joinEditedPrompt(referenceText, body, refs.slice(0, 1), zh)).toBe("参考信息说明：图片1是（角色：张三）\n正文");
  });

  it("builds a system prompt from references, phrases, style and shots", () => {
    const group = { scenes: [{ partNum: 1, sceneId: "EP01_SC01", duration: 3, rawPayload: { scene_number: "EP01_SC01", voice_content: "你好", use_new_set: true, voice_content_translate: "hi" } }] };
    const prompt = buildSystemPrompt({ projectType: "精品流程", style: { name: "国漫", description: "国漫写实" } }, group, refs.slice(0, 1), zh);
    const lines = prompt.split("\n");
    expect(lines[0]).toBe("参考信息说明：图片1是（角色：张三）");
    expect(lines[1]).toBe(`${NO_SUBTITLES.zh}，${VOICE_MATCH.zh}${FULL_REQUIREMENT.zh}`);
    expect(lines[2]).toBe("画面风格：国漫写实");
    expect(JSON.parse(lines.slice(3).join("\n"))).toEqual({ scene_number: "EP01_SC01", voice_content: "你好" });
    expect(buildSystemPrompt({ projectType: "转绘模式", style: "x" }, { scenes: [] }, [], zh)).not.toContain("画面风格");
  });

  it("names the counts over their limits", () => {
    const limits = { maxImages: 9, maxVideos: 3, maxAudios: 3 };
    const ten = Array.from({ length: 10 }, (_, i) => ({ kind: "scene", name: `s${i}`, path: `s${i}.png` }));
    expect(referenceLimitText(countReferences(ten), limits, zh)).toBe("参考文件超出限制：图片 10/9");
    expect(referenceLimitText(countReferences(ten.slice(0, 9)), limits, zh)).toBe("");
    expect(referenceLimitText(countReferences(ten.slice(0, 9), 1), { ...limits, maxVideos: 0 }, en)).toBe("Reference limits exceeded: images 10/9");
  });
});
