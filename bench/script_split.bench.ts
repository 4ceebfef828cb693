// The length split of a long script against one text-measure pass over it, side by side: the
// split should cost a few passes, not one pass per marker (goal: at most 20 times one measure).
//
//   cd frontend && npx vitest bench --run
import { bench, describe } from "vitest";
import { lengthSplit, measureText } from "@/script/scriptText";

// About 1 MB of UTF-8: Chinese paragraphs of 60 to 139 characters, each ending in a line feed.
function chineseScript(bytes: number): string {
  const words = "他们在雨夜里相遇城市的灯火映照着每一张疲惫的脸庞故事从这里开始没有人知道明天会发生什么";
  const lines: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const length = 60 + ((i * 37) % 80);
    let line = "";
    for (let j = 0; j < length; j++) line += words[(i + j * 7) % words.length];
    line += "。\n";
    lines.push(line);
    size += Buffer.byteLength(line);
  }
  return lines.join("");
}

const script = chineseScript(1 << 20);

describe("1 MB Chinese script: length split at 900 vs one text measure", () => {
  bench("text measure (one pass)", () => {
    measureText(script);
  });
  bench("length split at 900", () => {
    lengthSplit(script, 900, "zh");
  });
});
