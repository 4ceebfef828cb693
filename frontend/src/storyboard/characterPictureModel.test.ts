import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { modelOptionKey, rememberModelOptionKey } from "@/lib/tasks/modelOptions";
import { characterPictureModel } from "./characterPictureModel";

let host: FakeHost;
let asked: string[];
const option = (name: string) => ({ name, value: { service: `svc-${name}`, taskCode: `code-${name}` } });

beforeEach(() => {
  host = installFakeHost("project-workspace-p1");
  asked = [];
  host.on("lumetra_config_get", ({ configKey }) => {
    asked.push(String(configKey));
    return { [String(configKey)]: [option("A"), option("B")] };
  });
});
afterEach(() => {
  rememberModelOptionKey("p1", "");
  host.uninstall();
});

describe("the storyboard's character picture model", () => {
  it.each([
    ["精品流程--流水线模式", "", "i2i_character_dropdown", "A"],
    ["参考生图", "B", "i2i_character_dropdown", "B"],
    ["精品流程-手搓模式", "B", "t2i_character_dropdown", "B"],
    // A remembered choice that is not offered falls back to the first option.
    ["精品流程-手搓模式", "C", "t2i_character_dropdown", "A"],
  ])("a %s project with the library's choice %s reads %s and takes %s", async (projectType, remembered, key, name) => {
    if (remembered) rememberModelOptionKey("p1", modelOptionKey({ service: `svc-${remembered}`, task_code: `code-${remembered}`, name: remembered }));
    const model = await characterPictureModel("p1", projectType);
    expect(asked).toEqual([key]);
    expect(model.name).toBe(name);
  });

  it("a failed read counts as no option", async () => {
    host.on("lumetra_config_get", () => {
      throw new Error("offline");
    });
    await expect(characterPictureModel("p1", "参考生图")).rejects.toThrow("Image model configuration is empty.");
  });
});
