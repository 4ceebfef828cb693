import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { AssetItem } from "@/lib/assets/items";
import { AssetCard } from "./AssetCard";
import { ta } from "./texts";
import { i18n } from "@/i18n";

const prop: AssetItem = { id: "prop-剑-0", kind: "prop", name: "剑", payloadIndex: 0, subtitle: "", description: "", raw: { name: "剑" }, imagePath: "assets/props/prop_剑.png" } as AssetItem;

describe("asset card menus", () => {
  it("opens a card's menu on first use, by pointer or by keyboard, and runs the chosen action", async () => {
    const user = userEvent.setup();
    const onAction = vi.fn();
    render(<AssetCard item={prop} projectPath="/p" mainOnly={false} busy={false} pictures={{ main: { path: prop.imagePath } }} onAction={onAction} onPreview={() => undefined} />);
    expect(screen.queryByRole("menu")).toBeNull();
    await user.click(screen.getByRole("button", { name: ta("card.more") }));
    await user.click(await screen.findByRole("menuitem", { name: ta("card.deleteKind", { kind: ta("kind.prop") }) }));
    expect(onAction).toHaveBeenLastCalledWith("delete", prop);
    expect(screen.queryByRole("menu")).toBeNull();

    // Opened again from the keyboard once it is a menu.
    screen.getByRole("button", { name: ta("card.more") }).focus();
    await user.keyboard("{Enter}");
    await user.click(await screen.findByRole("menuitem", { name: ta("card.uploadReference") }));
    expect(onAction).toHaveBeenLastCalledWith("upload-reference", prop);
  });

  it("lists a character's regenerations as the card stands when the menu opens", async () => {
    const user = userEvent.setup();
    const ann = { id: "character-Ann-0", kind: "character", name: "Ann", payloadIndex: 0, subtitle: "", description: "", raw: { name: "Ann" } } as AssetItem;
    const card = (generating: boolean) => (
      <AssetCard item={ann} projectPath="/p" mainOnly={false} busy={false} voiceBusy pictures={{ main: { path: null, generating } }} onAction={() => undefined} onPreview={() => undefined} />
    );
    const { rerender } = render(card(false));
    rerender(card(true));
    await user.click(screen.getByRole("button", { name: ta("card.regenerate") }));
    const items = await screen.findAllByRole("menuitem");
    expect(items.map((item) => [item.textContent, item.getAttribute("aria-disabled") === "true"])).toEqual([
      [ta("card.regenPortrait"), true],
      [ta("card.regenTurnaround"), false],
      [ta("card.regenVoice"), true],
    ]);
  });

  it("opens from the keyboard before any pointer use", async () => {
    const user = userEvent.setup();
    render(<AssetCard item={prop} projectPath="/p" mainOnly={false} busy={false} pictures={{ main: { path: prop.imagePath } }} onAction={() => undefined} onPreview={() => undefined} />);
    screen.getByRole("button", { name: ta("card.more") }).focus();
    await user.keyboard("{Enter}");
    expect(await screen.findByRole("menu")).toBeTruthy();
  });
});

describe("the system narrator's card", () => {
  const narrator = {
    id: "character-旁白-0",
    kind: "character",
    name: "旁白",
    payloadIndex: 0,
    subtitle: "系统默认角色，用于旁白和叙述",
    description: "负责叙述和场景描述的旁白角色",
    raw: { name: "旁白", is_system_narrator: true },
  } as unknown as AssetItem;
  const edited = { ...narrator, id: "character-旁白-1", description: "我写的旁白说明" } as AssetItem;

  it.each([
    ["zh", ["旁白", "背景：", "系统默认角色，用于旁白和叙述", "负责叙述和场景描述的旁白角色"]],
    ["en", ["Narrator", "Background:", "System default character for narration", "The narrator who tells the story and describes the scenes"]],
  ])("reads the default texts in %s, and keeps what the member wrote", async (language, texts) => {
    await i18n.changeLanguage(language);
    try {
      const { container } = render(<AssetCard item={narrator} projectPath="/p" mainOnly={false} busy={false} pictures={{}} onAction={() => undefined} onPreview={() => undefined} />);
      for (const text of texts) expect(container.textContent).toContain(text);
      render(<AssetCard item={edited} projectPath="/p" mainOnly={false} busy={false} pictures={{}} onAction={() => undefined} onPreview={() => undefined} />);
      expect(screen.getByText("我写的旁白说明")).toBeTruthy();
    } finally {
      await i18n.changeLanguage("zh");
    }
  });
});
