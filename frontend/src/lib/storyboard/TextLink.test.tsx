import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { LinkSeparator, TextLinkButton } from "./TextLink";

describe("text links", () => {
  it("clicks unless disabled and shows its tone", async () => {
    const onClick = vi.fn();
    render(
      <p>
        <TextLinkButton onClick={onClick}>生场景图</TextLinkButton>
        <LinkSeparator />
        <TextLinkButton tone="danger" disabled onClick={onClick}>
          忽略
        </TextLinkButton>
      </p>,
    );
    await userEvent.click(screen.getByRole("button", { name: "生场景图" }));
    await userEvent.click(screen.getByRole("button", { name: "忽略" }));
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "生场景图" })).toHaveAttribute("type", "button");
    expect(screen.getByRole("button", { name: "忽略" }).className).toContain("text-red-600");
    expect(screen.getByText("·")).toHaveAttribute("aria-hidden", "true");
  });
});
