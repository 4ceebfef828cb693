// @vitest-environment node
import { createTestProject, setupRealHost } from "@/test/realHost";
import { describe, expect, it } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { affectedNumbers, isDownstreamOf, planSplitList, saveSplitList, type SplitListStore } from "./splitList";

const host = setupRealHost();

const PARTS = ["剧本_part01.txt", "剧本_part02.txt", "剧本_part03.txt", "剧本_part04.txt"];
const DOWNSTREAM = [
  "storyboard_part01.json",
  "storyboard_part02.json",
  "video_group_part03.json",
  "video_group_prompt_part4.json",
  "wardrobe_part02_meta.json",
  "step1_out.json",
  "repart2.json",
];

async function seed(name: string) {
  const project = await createTestProject(host, name);
  await ProjectsApi.writeProjectTextFile(project.id, "assets/pre_clipped/剧本_背景信息.txt", "背景");
  for (const [i, part] of PARTS.entries()) await ProjectsApi.writeProjectTextFile(project.id, `assets/pre_clipped/${part}`, `第${i + 1}集正文`);
  for (const file of DOWNSTREAM) await ProjectsApi.writeProjectTextFile(project.id, `assets/script/${file}`, "{}");
  const files = [{ name: "剧本_背景信息.txt", content: "背景" }, ...PARTS.map((name, i) => ({ name, content: `第${i + 1}集正文` }))];
  return { id: project.id, files };
}

async function partTexts(projectId: string) {
  const names = (await ProjectsApi.listProjectTextFiles(projectId, "assets/pre_clipped")).filter((n) => n.includes("_part"));
  const texts = await Promise.all(names.map((n) => ProjectsApi.readProjectTextFile(projectId, `assets/pre_clipped/${n}`)));
  return Object.fromEntries(names.map((n, i) => [n, texts[i]]));
}

describe("split list save", () => {
  it("plans the renumbering and the affected part numbers", () => {
    const files = PARTS.map((name) => ({ name, content: "" }));
    const plan = planSplitList(files, new Set(["剧本_part02.txt"]));
    expect(plan.map((e) => [e.name, e.newName])).toEqual([
      ["剧本_part01.txt", "剧本_part01.txt"],
      ["剧本_part02.txt", null],
      ["剧本_part03.txt", "剧本_part02.txt"],
      ["剧本_part04.txt", "剧本_part03.txt"],
    ]);
    expect(affectedNumbers(plan)).toEqual([2, 3, 4]);
    expect(DOWNSTREAM.filter((n) => isDownstreamOf(n, [2, 3, 4]))).toEqual([
      "storyboard_part02.json",
      "video_group_part03.json",
      "video_group_prompt_part4.json",
      "wardrobe_part02_meta.json",
    ]);
  });

  it("deleting part 2 of four keeps 1, 3 and 4 as parts 1 to 3 and clears the downstream files of 2 to 4", async () => {
    const project = await seed("拆分删除");
    const result = await saveSplitList(ProjectsApi, project.id, project.files, new Set(["剧本_part02.txt"]));
    expect(result).toMatchObject({ deleted: 1, kept: 3 });
    expect(await partTexts(project.id)).toEqual({ "剧本_part01.txt": "第1集正文", "剧本_part02.txt": "第3集正文", "剧本_part03.txt": "第4集正文" });
    expect(await ProjectsApi.readProjectTextFile(project.id, "assets/pre_clipped/剧本_背景信息.txt")).toBe("背景");
    expect(await ProjectsApi.listProjectFiles(project.id, "assets/script")).toEqual(["repart2.json", "step1_out.json", "storyboard_part01.json"]);
  });

  it("a failed write leaves every old part's text on disk and deletes nothing", async () => {
    const project = await seed("拆分失败");
    let writes = 0;
    const failing: SplitListStore = {
      ...ProjectsApi,
      writeProjectTextFile: (id, path, content) => (++writes === 2 ? Promise.reject("写入项目文本文件失败: 磁盘已满") : ProjectsApi.writeProjectTextFile(id, path, String(content))),
    };
    await expect(saveSplitList(failing, project.id, project.files, new Set(["剧本_part02.txt"]))).rejects.toBe("写入项目文本文件失败: 磁盘已满");
    const texts = await partTexts(project.id);
    for (let i = 1; i <= 4; i++) expect(Object.values(texts)).toContain(`第${i}集正文`);
    expect(await ProjectsApi.listProjectFiles(project.id, "assets/script")).toHaveLength(DOWNSTREAM.length);
  });
});
