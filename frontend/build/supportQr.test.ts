// @vitest-environment node
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { DEFAULT_SUPPORT_CONTACT, supportContact, supportQrPng } from "./supportQr";

function decode(png: Buffer): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "support-qr-"));
  try {
    const file = path.join(dir, "qr.png");
    fs.writeFileSync(file, png);
    return execFileSync("zbarimg", ["--raw", "-q", file], { encoding: "utf8" }).trim();
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

describe("customer-service QR picture", () => {
  it.each([DEFAULT_SUPPORT_CONTACT, "https://support.example.test/chat?from=desktop&lang=zh", "weixin://dl/business/?t=lumetra-support"])(
    "decodes to the configured address %s",
    async (contact) => {
      expect(decode(await supportQrPng(contact))).toBe(contact);
    },
  );

  it("takes the address from the build setting, else the default", () => {
    expect(supportContact({ LUMETRA_SUPPORT_CONTACT: " https://a.test/x " })).toBe("https://a.test/x");
    expect(supportContact({ LUMETRA_SUPPORT_CONTACT: "  " })).toBe(DEFAULT_SUPPORT_CONTACT);
    expect(supportContact({})).toBe(DEFAULT_SUPPORT_CONTACT);
  });
});
