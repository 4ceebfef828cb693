import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { AssetItem } from "@/lib/assets/items";
import { AssetCard } from "./AssetCard";
import { ta } from "./texts";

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

  it("opens from the keyboard before any pointer use", async () => {
    const user = userEvent.setup();
    render(<AssetCard item={prop} projectPath="/p" mainOnly={false} busy={false} pictures={{ main: { path: prop.imagePath } }} onAction={() => undefined} onPreview={() => undefined} />);
    screen.getByRole("button", { name: ta("card.more") }).focus();
    await user.keyboard("{Enter}");
    expect(await screen.findByRole("menu")).toBeTruthy();
  });
});
