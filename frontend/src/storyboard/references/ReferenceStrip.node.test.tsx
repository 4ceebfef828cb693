// The shot editor's reference strip over a real project's files: what a card shows while its
// picture is made, and one voice preview at a time.
import "@testing-library/jest-dom/vitest";
import { createTestProject, setupRealHost } from "@/test/realHost";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ProjectsApi } from "@/lib/api";
import { draftFromRecord, parseStoryboardRecords, type StoryboardReferenceItem } from "@/lib/storyboard";
import { loadReferenceData } from "./referenceData";
import { ReferenceStrip } from "./ReferenceStrip";
import { putFile } from "@/test/projectFiles";

const host = setupRealHost();

const zh = (text: string) => text;

// jsdom plays no media: playing is a flag the two calls set.
const playing = new WeakSet<HTMLMediaElement>();
beforeEach(() => {
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
    playing.add(this);
    return Promise.resolve();
  });
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(function (this: HTMLMediaElement) {
    playing.delete(this);
  });
  vi.spyOn(HTMLMediaElement.prototype, "paused", "get").mockImplementation(function (this: HTMLMediaElement) {
    return !playing.has(this);
  });
});
afterEach(() => vi.restoreAllMocks());

describe("reference strip", () => {
  it("says a wardrobe turnaround is being made apart from other pictures, and plays one voice at a time", async () => {
    const project = await createTestProject(host, "参考条");
    const root = project.projectPath;
    putFile(root, "assets/characters/voices/林夏.mp3", "mp3");
    putFile(root, "assets/characters/voices/周野.mp3", "mp3");
    putFile(root, "assets/script/step1_out.json", { characters: [{ name: "林夏" }, { name: "张三" }, { name: "周野" }] });
    putFile(root, "assets/script/sets.json", { sets: [{ name: "客厅", description: "客厅" }] });
    putFile(root, "assets/script/wardrobe_part01.json", { character_wardrobe: [{ name: "张三", from_sc: "EP01_SC01", to_sc: "EP01_SC02" }] });
    const text = JSON.stringify({
      chapters: [
        {
          chapter_number: 1,
          scenes: [
            { scene_number: "EP01_SC01", characters: ["周野"], voice_type: "张嘴说话", narrator_instructions: "周野" },
            { scene_number: "EP01_SC02", characters: ["林夏", "张三"], set: "客厅", voice_type: "张嘴说话", narrator_instructions: "林夏" },
          ],
        },
      ],
    });
    const [other, shot] = parseStoryboardRecords("voice_scenes_out_part01.json", text);
    const references = await loadReferenceData(ProjectsApi, project.id, await ProjectsApi.get(project.id), ["wardrobe_part01.json"]);
    const running = (item: StoryboardReferenceItem) => item.kindLabel === "换装" || item.referenceKind === "scene";
    const strip = (record: typeof shot) => (
      <ReferenceStrip projectId={project.id} shot={record} draft={draftFromRecord(record)} setDraft={() => undefined} references={references} projectPath={root} pick={zh} onAction={() => undefined} actionRunning={running} />
    );
    // Two shots' strips on one page: the voice previews of both are the page's.
    const view = render(
      <>
        {strip(shot)}
        {strip(other)}
      </>,
    );
    const card = (id: string) => view.container.querySelector(`[data-reference-id="${id}"]`) as HTMLElement;
    await waitFor(() => expect(card("scene:客厅")).toBeTruthy());
    const wardrobe = [...view.container.querySelectorAll<HTMLElement>("[data-reference-id^='wardrobe:']")];
    expect(wardrobe).toHaveLength(1);
    expect(within(wardrobe[0]).getByTestId("reference-missing").textContent).toBe("正在生成\n请稍候");
    expect(within(card("scene:客厅")).getByTestId("reference-missing").textContent).toBe("图片生成中\n请稍候");
    expect(within(wardrobe[0]).getByRole("button", { name: "生成中..." })).toBeDisabled();

    const [first, second] = screen.getAllByRole("button", { name: /^播放音色/ });
    const audios = [...view.container.querySelectorAll("audio")];
    fireEvent.click(first);
    expect(audios.map((a) => a.paused)).toEqual([false, true]);
    fireEvent.click(second);
    expect(audios.map((a) => a.paused)).toEqual([true, false]);
  });
});
