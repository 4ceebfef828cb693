import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost } from "@/test/fakeHost";
import { ProbeView } from "./ProbeView";

describe("ProbeView", () => {
  afterEach(() => {
    delete window.__LUMETRA__;
  });

  it("writes the JSON answer of get_settings", async () => {
    const host = installFakeHost();
    host.on("get_settings", () => ({ homeDir: "/h", minimizeToTrayOnClose: false }));
    render(<ProbeView />);
    fireEvent.click(screen.getByRole("button"));
    expect(await screen.findByText('{"homeDir":"/h","minimizeToTrayOnClose":false}')).toHaveAttribute("id", "invoke-result");
  });

  it("writes the error text prefixed with error:", async () => {
    render(<ProbeView />);
    fireEvent.click(screen.getByRole("button"));
    expect(await screen.findByText(/^error: Lumetra host bridge is not available/)).toBeInTheDocument();
  });
});
