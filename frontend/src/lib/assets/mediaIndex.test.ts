import { describe, expect, it } from "vitest";
import { AssetMediaIndex } from "./mediaIndex";

describe("asset media index", () => {
  it("finds the files of any wanted stem in listing order, extension by extension, and lists each folder once", async () => {
    const listed: string[] = [];
    const files: Record<string, string[]> = {
      "a png": ["b.png", "A.png", "c.png", "a_three_view.png", "a.png"],
      "a jpg": ["a.jpg"],
    };
    const index = new AssetMediaIndex("p", {
      listProjectFiles: async (_project, folder, ext) => {
        listed.push(`${folder} ${ext}`);
        return files[`${folder} ${ext}`] ?? [];
      },
    });
    expect(await index.findAll("a", ["A_three_view", " a "], "image")).toEqual(["a/A.png", "a/a_three_view.png", "a/a.png", "a/a.jpg"]);
    expect(await index.findImage("a", ["c"])).toBe("a/c.png");
    // The first file of any stem: the earlier extension, then the earlier place in its listing.
    expect(await index.findImage("a", ["a_three_view", "c"])).toBe("a/c.png");
    expect(await index.findImage("a", ["A_THREE_VIEW", "zzz"])).toBe("a/a_three_view.png");
    expect(await index.findImage("a", ["missing", ""])).toBeNull();
    expect(await index.findAll("a", ["  "], "image")).toEqual([]);
    expect(listed.sort()).toEqual(["a jpeg", "a jpg", "a png", "a webp"]);
  });

  it("answers at once what find answers, only once every listing of the medium is in", async () => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const files: Record<string, string[]> = { "a png": ["b.png", "A.png"], "a jpg": ["a.jpg", "c.jpg"], "a webp": ["c.webp"] };
    const index = new AssetMediaIndex("p", {
      listProjectFiles: async (_project, folder, ext) => {
        if (ext === "webp") await held;
        return files[`${folder} ${ext}`] ?? [];
      },
    });
    expect(index.findListed("a", ["a"], "image")).toBeUndefined();
    const found = index.findAll("a", ["a"], "image");
    await new Promise((resolve) => setTimeout(resolve, 0));
    // One extension's listing is still out.
    expect(index.findListed("a", ["a"], "image")).toBeUndefined();
    release();
    await found;
    for (const stems of [["a"], ["c"], ["C ", "b"], ["missing"], ["  "]]) {
      expect([stems, index.findListed("a", stems, "image")]).toEqual([stems, await index.find("a", stems, "image")]);
    }
    expect(index.findListed("a", ["a"], "video")).toBeUndefined();
  });
});
