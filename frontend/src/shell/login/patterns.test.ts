import { describe, expect, it } from "vitest";
import { isValidPhone, isValidSmsCode } from "./patterns";

describe("sign-in input patterns", () => {
  it.each([
    ["12812345678", false],
    ["18812345678", true],
    [" 13912345678 ", true],
    ["188123456789", false],
    ["1881234567", false],
  ])("phone %s valid=%s", (phone, valid) => expect(isValidPhone(phone)).toBe(valid));

  it.each([
    ["123456", true],
    ["12345", false],
    ["12345a", false],
  ])("code %s valid=%s", (code, valid) => expect(isValidSmsCode(code)).toBe(valid));
});
