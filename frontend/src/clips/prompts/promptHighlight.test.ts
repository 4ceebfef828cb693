import { describe, expect, it } from "vitest";
import { blankVideoGroup } from "../grouping/types";
import { buildSystemPrompt, splitReferenceText } from "./groupPrompt";
import { highlightPieces, highlightRanges } from "./promptHighlight";

const marked = (text: string) => highlightRanges(text).map((range) => text.slice(range.start, range.end));

describe("highlighted values of a prompt body", () => {
  it("marks the narrator and the line of every shot of a system prompt, and nothing else", () => {
    const shot = (n: number, narrator: string, line: string) => ({ partNum: 1, sceneId: `EP01_SC0${n}`, duration: 3, narratorInstructions: narrator, voiceContent: line, sceneDescription: "林夏说：“走吧。”" });
    const group = blankVideoGroup({ id: "EP01-1", groupKey: "1", order: 1, partNum: 1, sceneIds: ["EP01_SC01", "EP01_SC02"], scenes: [shot(1, "林夏", "你来了。"), shot(2, "旁白", '她说"别走"')] });
    const { body } = splitReferenceText(buildSystemPrompt({}, group, [], (zh) => zh));
    expect(marked(body)).toEqual(["林夏", "你来了。", "旁白", '她说\\"别走\\"']);
  });

  it.each([
    ["a stored shot with other key cases", '{\n  "Narrator_Instruction": "旁白",\n  "VOICE_CONTENT": "下雨了"\n}', ["旁白", "下雨了"]],
    ["single quotes", "{'narrator_instructions': '林夏', 'voice_content': '好的'}", ["林夏", "好的"]],
    ["plain lines a user wrote", "narrator_instructions: 林夏\nvoice_content：你好，再见，\nscene: 客厅", ["林夏", "你好，再见"]],
    ["empty and null values", '"narrator_instructions": "",\n"voice_content": null,', []],
    ["longer keys and lookalikes", '"voice_content_translate": "hello",\n"my_voice_content": "x",\nvoice_contents: y', []],
    ["an unclosed quote", '"voice_content": "断了\n"narrator_instructions": "林夏"', ["林夏"]],
  ])("%s", (_, text, expected) => {
    expect(marked(text)).toEqual(expected);
  });

  it("cuts the text into marked and plain pieces that join back to it", () => {
    const text = '{"voice_content": "你好", "x": 1}';
    const pieces = highlightPieces(text);
    expect(pieces.map((piece) => piece.text).join("")).toBe(text);
    expect(pieces.filter((piece) => piece.marked).map((piece) => piece.text)).toEqual(["你好"]);
  });
});
