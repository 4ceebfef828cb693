import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { UiLanguageProvider } from "@/i18n/UiLanguageProvider";
import { WORKSPACE_STATUS_EVENT, type WorkspaceStatusEvent } from "@/lib/workspaceStatus";
import PremiumStagePage from "./PremiumStagePage";
import { describeStage } from "./stages";

const section = {
  id: "premium-pipeline-supplement",
  title: "补镜头",
  icon: "🧩",
  description: "补拍缺失镜头",
  tips: ["先检查失败分组"],
  handlerClass: "SupplementHandler",
};

describe("stage overview page", () => {
  afterEach(() => localStorage.clear());

  it.each([
    ["premium-pipeline-storyboard", false, "03", "分镜输入", "复核缺失资产"],
    ["premium-pipeline-cover", true, "08", "Cover Input", "Save key visual"],
    ["something-else", true, "--", "Module Input", "Sync results"],
  ])("describes %s", (id, english, stage, inputTitle, lastProcessItem) => {
    const d = describeStage(id, english);
    expect(d.stage).toBe(stage);
    expect(d.input.title).toBe(inputTitle);
    expect(d.process.items.at(-1)).toBe(lastProcessItem);
  });

  it("shows the stage and reports the section ready with its handler class", () => {
    const seen: WorkspaceStatusEvent[] = [];
    const collect = (event: Event) => seen.push((event as CustomEvent<WorkspaceStatusEvent>).detail);
    window.addEventListener(WORKSPACE_STATUS_EVENT, collect);
    render(
      <UiLanguageProvider>
        <PremiumStagePage projectId="p-1" section={section} />
      </UiLanguageProvider>,
    );
    expect(screen.getByTestId("stage-badge").textContent).toBe("05");
    expect(screen.getByText("补镜范围")).toBeTruthy();
    expect(screen.getByText("先检查失败分组")).toBeTruthy();
    fireEvent.click(screen.getByText("同步状态"));
    fireEvent.click(screen.getByText("同步状态"));
    window.removeEventListener(WORKSPACE_STATUS_EVENT, collect);
    expect(seen).toHaveLength(2);
    expect(seen[0]).toMatchObject({ projectId: "p-1", sectionId: section.id, source: "补镜头", state: "success", message: "补镜头已就绪", detail: "SupplementHandler" });
  });
});
