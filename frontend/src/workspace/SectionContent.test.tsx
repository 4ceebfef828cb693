import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { SectionContent } from "./SectionContent";
import { resolveSectionComponent } from "./sectionComponents";

const context = { loadCacheScope: "", storyboardArtifactsUpdatedAt: null, videoGroupArtifactsUpdatedAt: null };
const section = (id: string, componentKey?: string) => ({ id, componentKey, title: "旧模块", icon: "🧪", description: "尚未迁移的模块", tips: ["先导入剧本", "再生成"] });

describe("section content placeholders", () => {
  it("shows the migration card for an unknown classic section and the module card for a record without component key", async () => {
    const unknown = section("reference-image-unknown", "reference-to-image-tab");
    const { unmount } = render(<SectionContent projectId="p-1" section={unknown} choice={resolveSectionComponent(unknown, context)} />);
    const card = screen.getByTestId("migration-placeholder");
    expect(within(card).getByText("迁移待接入")).toBeInTheDocument();
    expect(within(card).getByText("p-1")).toBeInTheDocument();
    expect(within(card).getByText("reference-image-unknown")).toBeInTheDocument();
    expect(within(card).getByText("先导入剧本 / 再生成")).toBeInTheDocument();
    unmount();

    const plain = section("custom-tab");
    render(<SectionContent projectId="p-1" section={plain} choice={resolveSectionComponent(plain, context)} />);
    const placeholder = await screen.findByTestId("module-placeholder");
    expect(within(placeholder).getByText("🧩")).toBeInTheDocument();
    expect(within(placeholder).getByText(/模块界面|Module Panel/)).toBeInTheDocument();
    expect(within(placeholder).getByText(/输入区|Input Area/)).toBeInTheDocument();
  });
});
