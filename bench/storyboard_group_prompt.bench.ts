// A group prompt of 100 K characters: prose with 500 braces and brackets that are not JSON, then
// the embedded copy of the group's 40 shots. Keeping that copy in step must stay within a small
// multiple of parsing the copy once (target: at most 20 times), however many braces come first;
// trying a parse from every brace would cost hundreds of parses of the whole rest.
import { bench, describe } from "vitest";
import { storyboardShotMap, syncGroupPromptShots } from "../frontend/src/lib/storyboard/groupPrompts";

const PROMPT_CHARS = 100 * 1024;
const PROSE_BRACES = 500;

function shot(index: number, title: string) {
  const id = `EP01_SC${String(index + 1).padStart(2, "0")}`;
  return {
    scene_number: id,
    scene_title: `${title}${index + 1}`,
    duration: 4,
    scene_description: "夜色中的老街，雨水打在青石板上，远处霓虹灯闪烁。".repeat(3),
    video_description: "镜头缓慢推近，人物从雨幕中走出，抬头望向楼上的窗口。".repeat(3),
    narrator_instructions: "张三",
    voice_type: "张嘴说话",
    emotion: "克制",
    voice_content: "我回来了，这一次不会再走。",
    characters: ["张三", "李四"],
    sets: ["老街"],
    set: "老街",
    props: ["雨伞"],
  };
}

const shots = Array.from({ length: 40 }, (_, index) => shot(index, "雨夜"));
const storyboardText = JSON.stringify({ scenes: shots }, null, 2);

// Prose braces as people write them: placeholders, notes and half-open marks.
const braceBits = ["{角色}", "[注意]", "{", "[镜头", "{情绪：克制}", "]", "}", "[1] 号机位"];
let prose = "以下是本组视频的生成要求。\n";
for (let index = 0; index < PROSE_BRACES; index += 1) prose += `第${index + 1}条：画面保持电影质感 ${braceBits[index % braceBits.length]} 光线偏冷，人物动作自然。\n`;
const filler = "画面节奏舒缓，注意人物与环境的关系，避免突兀的转场。";
while (prose.length + storyboardText.length < PROMPT_CHARS) prose += filler;
// Read back as the section reads the group prompt file.
const prompt = JSON.parse(JSON.stringify({ prompt: `${prose}\n分镜参考：\n${storyboardText}\n请严格按照以上分镜生成。`, updated_at: 0 })) as { prompt: string };

const edited = storyboardShotMap({ scenes: shots.map((item, index) => (index === 5 ? { ...item, scene_title: "已修改" } : item)) }, 1);
const groupIds = shots.map((item) => item.scene_number);

if (!syncGroupPromptShots(prompt, groupIds, edited).changed) throw new Error("the fixture must change the prompt");

describe(`group prompt of ${Math.round(prompt.prompt.length / 1024)} K chars, ${PROSE_BRACES} prose braces, shots ${Math.round(storyboardText.length / 1024)} K chars`, () => {
  bench("JSON.parse of the embedded shots", () => {
    JSON.parse(storyboardText);
  });
  bench("syncGroupPromptShots", () => {
    syncGroupPromptShots(prompt, groupIds, edited);
  });
});
