// @vitest-environment node
import { createTestProject, setupRealHost } from "@/test/realHost";
import { readFileSync, writeFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { readVoiceMapping, updateVoiceMapping, VOICE_MAPPING_PATH } from "./voiceMapping";

const host = setupRealHost();

describe("voice mapping", () => {
  it("keeps every entry of changes made together, drops voice_name and treats the prompt option as written", async () => {
    const project = await createTestProject(host, "音色映射");
    const file = path.join(project.projectPath, VOICE_MAPPING_PATH);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, JSON.stringify({ character_voice_mapping: { 小明: { voice_source: "参考视频音色", voice_name: "old", voice_prompt: "旧", extra: 1 }, 阿花: { voice_prompt: "花" } } }));

    await Promise.all([
      updateVoiceMapping(project.id, "小明", "音色文件"),
      updateVoiceMapping(project.id, "小红", "音色文件", { voicePrompt: "  我是小红  " }),
      updateVoiceMapping(project.id, "阿花", "音色文件", { voicePrompt: "" }),
      updateVoiceMapping(project.id, "  ", "音色文件"),
    ]);
    const text = readFileSync(file, "utf8");
    expect(text.endsWith("}\n")).toBe(true);
    expect(text).toContain('\n  "character_voice_mapping": {\n');
    const written = JSON.parse(text);
    expect(written.character_voice_mapping).toEqual({
      小明: { voice_source: "音色文件", voice_prompt: "旧", extra: 1 },
      阿花: { voice_source: "音色文件" },
      小红: { voice_source: "音色文件", voice_prompt: "我是小红" },
    });
    expect(written.config_info).toMatchObject({ version: "1.2", description: "角色音色配置文件，记录最终音色来源", created_date: new Date().toISOString().slice(0, 10) });

    await updateVoiceMapping(project.id, "小明", null);
    expect(Object.keys(await readVoiceMapping(project.id))).toEqual(["阿花", "小红"]);
  });

  it("reads a missing file or a non-object mapping as empty and fails on a file that is not JSON", async () => {
    const project = await createTestProject(host, "音色映射读取");
    expect(await readVoiceMapping(project.id)).toEqual({});
    const file = path.join(project.projectPath, VOICE_MAPPING_PATH);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, '{"character_voice_mapping": []}');
    expect(await readVoiceMapping(project.id)).toEqual({});
    writeFileSync(file, "{oops");
    await expect(readVoiceMapping(project.id)).rejects.toThrow();
    // A failed step does not stop the chain.
    await expect(updateVoiceMapping(project.id, "甲", "音色文件")).rejects.toThrow();
    writeFileSync(file, "");
    await updateVoiceMapping(project.id, "甲", "音色文件");
    expect(await readVoiceMapping(project.id)).toEqual({ 甲: { voice_source: "音色文件" } });
  });
});
