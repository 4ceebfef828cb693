import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { renderSection } from "@/test/sectionHarness";
import VideoMergeSection from "./VideoMergeSection";

let host: FakeHost;

beforeEach(() => {
  host = installFakeHost("project-workspace-p1");
  host.on("lumetra_auth_get_state", () => ({ token: "t", userInfo: { region: "CN" } }));
  host.on("get_project", () => ({ id: "p1", projectName: "Demo", projectPath: "/projects/Demo", videoResolution: { width: 720, height: 1280 } }));
  host.on("list_project_directories", () => ["EP02", "EP01", "notes"]);
  host.on("list_project_files", ({ relativeDir }) =>
    relativeDir === "output/merged_videos" ? ["EP02.mp4"] : relativeDir === "output/videos/EP01" ? ["GROUP10.mp4", "GROUP2.mp4"] : relativeDir === "output/videos/EP02" ? ["EP02_GROUP1_3s.mp4"] : [],
  );
  host.on("media_extract_first_frame", ({ outputImage }) => outputImage);
});
afterEach(() => host.uninstall());

describe("merge section", () => {
  it("lists the episodes in order, fits a portrait project's subtitle size and narrows the selection", async () => {
    renderSection(VideoMergeSection, { id: "premium-pipeline-video-merge", title: "视频片段合成" });
    const ep1 = await screen.findByText("EP01 (2个片段)");
    expect(screen.getAllByRole("heading", { level: 4 }).map((h) => h.textContent)).toEqual(["EP01 (2个片段)", "EP02 (1个片段)"]);
    const card = ep1.closest("article")!;
    expect(within(card).getAllByText(/^第.+组$/).map((n) => n.textContent)).toEqual(["第二组", "第十组"]);
    expect(screen.getByText("找到 3 个视频文件，共 2 集，已合成 1 集")).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole("combobox", { name: "字幕字体大小" })).toHaveTextContent("12 px"));
    expect(screen.getByRole("combobox", { name: "选择分片" })).toHaveTextContent("全部分片");

    fireEvent.click(within(screen.getByText("EP02 (1个片段)").closest("article")!).getAllByRole("checkbox")[0]);
    await waitFor(() => expect(screen.getByRole("combobox", { name: "选择分片" })).toHaveTextContent("EP01"));
    fireEvent.click(within(card).getAllByRole("checkbox")[1]);
    await waitFor(() => expect(screen.getByRole("combobox", { name: "选择分片" })).toHaveTextContent("自定义选择"));
    await waitFor(() => expect(host.callsOf("media_extract_first_frame")).toEqual([{ videoFile: "/projects/Demo/output/merged_videos/EP02.mp4", outputImage: expect.stringMatching(/^\/projects\/Demo\/output\/merged_videos\/thumbnails\/EP02_[0-9a-z]+_media_thumb\.jpg$/) }]));
  });
});
