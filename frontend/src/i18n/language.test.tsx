import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { i18n } from "./index";
import { LanguageSwitcher } from "./LanguageSwitcher";
import { normalizeRegion, normalizeUiLanguage, pickByUiLanguage, readInitialUiLanguage } from "./language";
import { UiLanguageProvider, useUiLanguage } from "./UiLanguageProvider";

describe("languages and regions", () => {
  it.each([
    ["en", "CN", "zh-CN"],
    [" en-US ", "CN", "en-US"],
    ["zh-CN", "EN", "zh-CN"],
    ["fr", "EN", "en-US"],
    [null, "CN", "zh-CN"],
  ] as const)("normalises %j for region %s to %s", (value, region, expected) => {
    expect(normalizeUiLanguage(value, region)).toBe(expected);
  });

  it("normalises regions and picks inline pairs", () => {
    expect(normalizeRegion(" en ")).toBe("EN");
    expect(normalizeRegion("US")).toBe("CN");
    expect(pickByUiLanguage("en-US", "中", "En")).toBe("En");
    expect(pickByUiLanguage("EN", "中", "En")).toBe("En");
    expect(pickByUiLanguage("zh-CN", "中", "En")).toBe("中");
  });

  it("reads the stored language, falling back to the region's when storage fails", () => {
    localStorage.setItem("lumetra.uiLanguage", "en");
    expect(readInitialUiLanguage()).toBe("zh-CN");
    localStorage.setItem("lumetra.uiLanguage", "en-US");
    expect(readInitialUiLanguage()).toBe("en-US");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const get = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(readInitialUiLanguage()).toBe("zh-CN");
    expect(warn).toHaveBeenCalledWith("[region] Failed to read stored UI language");
    get.mockRestore();
    warn.mockRestore();
    localStorage.clear();
  });
});

describe("UiLanguageProvider", () => {
  function Current() {
    return <span data-testid="lang">{useUiLanguage().uiLanguage}</span>;
  }

  it("switches the tables, the document language and the stored value", async () => {
    render(
      <UiLanguageProvider>
        <LanguageSwitcher />
        <Current />
      </UiLanguageProvider>,
    );
    expect(screen.getByRole("group", { name: "界面语言" })).toBeInTheDocument();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "English" }));
    });
    await vi.waitFor(() => expect(screen.getByTestId("lang")).toHaveTextContent("en-US"));
    expect(i18n.language).toBe("en");
    expect(document.documentElement.lang).toBe("en-US");
    expect(localStorage.getItem("lumetra.uiLanguage")).toBe("en-US");
    expect(screen.getByRole("button", { name: "English" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("group", { name: "Interface language" })).toBeInTheDocument();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "简体中文" }));
    });
    await vi.waitFor(() => expect(i18n.language).toBe("zh"));
    localStorage.clear();
  });

  it("follows a language another window stored", async () => {
    render(
      <UiLanguageProvider>
        <LanguageSwitcher />
        <Current />
      </UiLanguageProvider>,
    );
    await act(async () => {
      window.dispatchEvent(new StorageEvent("storage", { key: "lumetra.uiLanguage", newValue: "en-US" }));
    });
    await vi.waitFor(() => expect(screen.getByTestId("lang")).toHaveTextContent("en-US"));
    expect(screen.getByRole("group", { name: "Interface language" })).toBeInTheDocument();
    await act(async () => {
      window.dispatchEvent(new StorageEvent("storage", { key: "other", newValue: "zh-CN" }));
    });
    expect(screen.getByTestId("lang")).toHaveTextContent("en-US");
    await act(async () => {
      window.dispatchEvent(new StorageEvent("storage", { key: "lumetra.uiLanguage", newValue: "zh-CN" }));
    });
    await vi.waitFor(() => expect(i18n.language).toBe("zh"));
  });

  it("keeps keys without a table entry on their default text and does not escape values", () => {
    expect(i18n.t("projects.imagePreview.windowTitle", { defaultValue: "Lumetra 图片预览" })).toBe("Lumetra 图片预览");
    expect(i18n.getFixedT("en")("projects.workspace.windowTitle", { name: "<A&B>" })).toBe("Project Workspace - <A&B>");
  });

  it("fails outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<Current />)).toThrow("useUiLanguage must be used within UiLanguageProvider");
  });
});
