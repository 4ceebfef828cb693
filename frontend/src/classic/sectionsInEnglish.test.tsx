// Each classic section rendered in the English interface shows no Chinese outside the member's
// own content (names, script and storyboard text), in its texts or its attributes.
import { fireEvent, screen, waitFor } from "@testing-library/react";
import type { ComponentType } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { renderSection } from "@/test/sectionHarness";
import CharacterSection from "./character/CharacterSection";
import ImageToVideoClipSection from "./clips/ImageToVideoClipSection";
import LipSyncSection from "./lipSync/LipSyncSection";
import ScenePropsSection from "./sceneProps/ScenePropsSection";
import SceneScriptSection from "./sceneScript/SceneScriptSection";
import StoryboardImageSection from "./storyboardImage/StoryboardImageSection";
import TtsSection from "./tts/TtsSection";
import VoiceSection from "./voice/VoiceSection";

vi.hoisted(() => localStorage.setItem("lumetra.uiLanguage", "en-US"));

const HAN = /\p{Script=Han}/u;
const ATTRIBUTES = ["placeholder", "title", "aria-label"];

/** The Chinese texts shown outside elements marked as the member's content. */
function chineseTexts(root: HTMLElement): string[] {
  const found = new Set<string>();
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node instanceof Element ? node : node.parentElement;
    if (element?.closest("[data-member-content]")) continue;
    if (node instanceof Element) {
      for (const name of ATTRIBUTES) if (HAN.test(node.getAttribute(name) ?? "")) found.add(`${name}=${node.getAttribute(name)}`);
    } else if (HAN.test(node.textContent ?? "")) found.add(node.textContent!.trim());
  }
  return [...found];
}

const shot = {
  scene_id: "EP01_SC01",
  title: "夜归",
  duration: 4,
  scene_description: "林夏推开门",
  video_description: "推镜头",
  narrator: "林夏",
  narrator_instructions: "林夏",
  voice_content: "我回来了",
  characters: ["林夏"],
  scenes: ["客厅"],
  props: ["钥匙"],
};

const PROJECT = { id: "p1", projectName: "夜色", projectPath: "/projects/p1", projectMode: "解说模式", videoResolution: { width: 1280, height: 720 } };

type Files = Record<string, string>;

function fakeProject(host: FakeHost, fixture: Files) {
  const files = { ...fixture };
  host.on("lumetra_auth_get_state", () => ({ token: "t", userInfo: { region: "CN" } }));
  host.on("get_project", () => PROJECT);
  const under = (dir: string) =>
    Object.keys(files)
      .filter((p) => p.startsWith(`${dir}/`) && !p.slice(dir.length + 1).includes("/"))
      .map((p) => p.slice(dir.length + 1));
  host.on("list_project_files", ({ relativeDir, extension }) => under(String(relativeDir)).filter((n) => !extension || n.endsWith(`.${String(extension)}`)));
  host.on("list_project_text_files", ({ relativeDir }) => under(String(relativeDir)).filter((n) => n.endsWith(".txt")));
  host.on("list_project_directories", ({ relativeDir }) => [
    ...new Set(
      Object.keys(files)
        .filter((p) => p.startsWith(`${String(relativeDir)}/`))
        .map((p) => p.slice(String(relativeDir).length + 1).split("/"))
        .filter((parts) => parts.length > 1)
        .map((parts) => parts[0]),
    ),
  ]);
  host.on("read_project_text_file", ({ relativePath }) => {
    const content = files[String(relativePath)];
    if (content === undefined) throw new Error(`文件不存在：${String(relativePath)}`);
    return content;
  });
  host.on("write_project_text_file", ({ relativePath, content }) => {
    files[String(relativePath)] = String(content);
    return true;
  });
}

// One project that every section finds something in.
const FILES: Files = {
  "assets/pre_clipped/夜色_part01.txt": "夜色降临。",
  "assets/script/voice_scenes_out_part01.json": JSON.stringify({ chapters: [{ chapter_number: 1, scenes: [shot] }] }),
  "assets/script/step1_out.json": JSON.stringify({ characters: [{ name: "林夏", gender: "女", description: "短发", 是否需要配音: "是" }] }),
  "assets/script/wardrobe_part01.json": JSON.stringify({ character_wardrobe: [{ name: "林夏", from_sc: "EP01_SC01", to_sc: "EP01_SC01", clothing: "风衣" }] }),
  "assets/script/scene_props_step1_part01.json": JSON.stringify([{ scene_id: "EP01_SC01", roles: ["林夏"], scenes: [{ name: "客厅" }], props: [{ name: "钥匙" }] }]),
  "assets/characters/林夏.png": "",
  "assets/env/EP01_SC01.png": "",
  "assets/audios/EP01_SC01_3.2s.mp3": "",
  "output/videos/EP01_SC01.mp4": "",
};

interface Case {
  name: string;
  Component: ComponentType<SectionComponentProps>;
  /** Member content shown once the section has loaded the fixture. */
  loaded: string | RegExp;
}

const CASES: Case[] = [
  { name: "scene script", Component: SceneScriptSection, loaded: "夜归" },
  { name: "characters and wardrobe", Component: CharacterSection, loaded: "风衣" },
  { name: "scenes and props", Component: ScenePropsSection, loaded: "钥匙" },
  { name: "storyboard images", Component: StoryboardImageSection, loaded: "林夏推开门" },
  { name: "voices", Component: VoiceSection, loaded: "短发" },
  { name: "speech", Component: TtsSection, loaded: "我回来了" },
  { name: "image to video", Component: ImageToVideoClipSection, loaded: /^林夏推开门/ },
  { name: "lip-sync", Component: LipSyncSection, loaded: "我回来了" },
];

let host: FakeHost | null = null;
afterEach(() => host?.uninstall());

describe("classic sections in English", () => {
  it.each(CASES)("$name shows no Chinese outside the member's content", async ({ Component, loaded }) => {
    host = installFakeHost("project-workspace-p1");
    fakeProject(host, FILES);
    const { container } = renderSection(Component, { id: "classic", title: "Section" });
    await screen.findAllByText(loaded);
    await waitFor(() => expect(chineseTexts(container.ownerDocument.body)).toEqual([]));
  });

  it.each([
    { name: "storyboard images", Component: StoryboardImageSection, loaded: "林夏推开门", button: "Start generation", refusal: /^The image service configuration is not loaded/ },
    { name: "characters and wardrobe", Component: CharacterSection, loaded: "风衣", button: "Generate wardrobe images", refusal: /^The image service is not loaded$/ },
  ])("$name refuses in English", async ({ Component, loaded, button, refusal }) => {
    host = installFakeHost("project-workspace-p1");
    fakeProject(host, FILES);
    const { container } = renderSection(Component, { id: "classic", title: "Section" });
    await screen.findAllByText(loaded);
    await waitFor(() => expect(screen.getByRole("button", { name: button })).toBeEnabled());
    fireEvent.click(screen.getByRole("button", { name: button }));
    await screen.findByText(refusal);
    expect(chineseTexts(container.ownerDocument.body)).toEqual([]);
  });
});
