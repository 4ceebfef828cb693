import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { UiLanguageProvider } from "@/i18n/UiLanguageProvider";
import type { LegacyFileStore } from "@/lib/storyboard";
import { LegacyMigrationDialog } from "./LegacyMigrationDialog";

// A project of a few files kept in memory: folder listings are derived from the paths.
function memoryStore(paths: string[]): LegacyFileStore & { files: Set<string> } {
  const files = new Set(paths);
  const children = (folder: string) => [...files].filter((path) => path.startsWith(`${folder}/`)).map((path) => path.slice(folder.length + 1));
  return {
    files,
    listProjectFiles: async (_id, folder) => children(folder).filter((rest) => !rest.includes("/")),
    listProjectDirectories: async (_id, folder) => [...new Set(children(folder).filter((rest) => rest.includes("/")).map((rest) => rest.split("/")[0]))],
    moveProjectFile: async (_id, from, to) => {
      if (!files.delete(from)) return false;
      files.add(to);
      return true;
    },
    readProjectTextFile: async () => "{}",
    writeProjectTextFile: async () => true,
  };
}

describe("legacy folder migration dialog", () => {
  it("asks once for a non-standard profile and moves the files on confirmation", async () => {
    const store = memoryStore(["output/videos/profiles/wan3-30s-1055/EP01/GROUP01_9s.mp4", "output/videos/profiles/wan3-30s-1055/EP01/GROUP02_5s.mp4", "output/videos/EP01/GROUP02_5s.mp4"]);
    const onMigrated = vi.fn();
    const status = { running: vi.fn(), success: vi.fn(), warning: vi.fn(), error: vi.fn() };
    render(
      <UiLanguageProvider>
        <LegacyMigrationDialog projectId="p" sectionId="clips" projectPath="/x/p" profileId="wan3-30s-1055" store={store} status={status} onMigrated={onMigrated} />
      </UiLanguageProvider>,
    );
    expect(await screen.findByText("发现旧版视频文件")).toBeTruthy();
    expect(screen.getByText(/检测到 wan3-30s-1055 配置下有 1 个历史文件仍在旧目录/)).toBeTruthy();
    fireEvent.click(screen.getByText("迁移到统一目录"));
    await waitFor(() => expect(onMigrated).toHaveBeenCalledTimes(1));
    expect(store.files.has("output/videos/EP01/GROUP01_9s.mp4")).toBe(true);
    expect(store.files.has("output/videos/profiles/wan3-30s-1055/EP01/GROUP02_5s.mp4")).toBe(true);
    expect(status.running).toHaveBeenCalledWith("迁移历史视频文件", "正在迁移 1 个文件，请稍候…");
    expect(status.success).toHaveBeenCalledWith("历史视频文件迁移完成", "历史视频文件迁移完成");
  });

  it("looks for nothing under the standard profile", async () => {
    const store = memoryStore(["output/videos/profiles/standard-15s/a.mp4"]);
    const list = vi.spyOn(store, "listProjectFiles");
    render(
      <UiLanguageProvider>
        <LegacyMigrationDialog projectId="p" sectionId="clips" projectPath="/x/p" profileId="standard-15s" store={store} />
      </UiLanguageProvider>,
    );
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(list).not.toHaveBeenCalled();
    expect(screen.queryByText("发现旧版视频文件")).toBeNull();
  });
});
