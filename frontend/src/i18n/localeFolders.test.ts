// Every language-table folder of the front end, wherever it sits, holds the same keys in Chinese and
// English (the English plural forms of a key count as that key), and English counts agree with
// their number.
import { describe, expect, it } from "vitest";
import { i18n } from "./index";
import "@/shell/i18n";
import "@/redraw/i18n";
import "@/workspace/i18n";

type Table = Record<string, unknown>;

const tables = import.meta.glob<Table>("/src/**/locales/*.json", { eager: true, import: "default" });
const PLURAL_SUFFIX = /_(zero|one|two|few|many|other)$/;

const leaves = (table: Table, prefix = ""): string[] =>
  Object.entries(table).flatMap(([key, value]) => (value && typeof value === "object" ? leaves(value as Table, `${prefix}${key}.`) : [`${prefix}${key}`]));
const keysOf = (table: Table | undefined) => [...new Set(leaves(table ?? {}).map((key) => key.replace(PLURAL_SUFFIX, "")))].sort();

const folders = new Map<string, { zh?: Table; en?: Table }>();
for (const [path, table] of Object.entries(tables)) {
  const folder = path.slice(0, path.lastIndexOf("/"));
  const language = path.endsWith("/zh.json") ? "zh" : path.endsWith("/en.json") ? "en" : path;
  folders.set(folder, { ...folders.get(folder), [language]: table });
}

describe("language tables in every locales folder", () => {
  it("include the nested feature folders", () => {
    expect([...folders.keys()]).toEqual(expect.arrayContaining(["/src/i18n/locales", "/src/shell/locales", "/src/workspace/locales", "/src/assets/voices/locales"]));
  });

  it.each([...folders.keys()])("%s holds zh and en with the same keys", (folder) => {
    const { zh, en, ...others } = folders.get(folder)!;
    expect(Object.keys(others), "only zh.json and en.json").toEqual([]);
    expect(zh, "zh.json").toBeDefined();
    expect(en, "en.json").toBeDefined();
    expect(keysOf(en)).toEqual(keysOf(zh));
  });

  it.each([...folders.keys()])("%s: the English table holds no Chinese but the Chinese language's own name", (folder) => {
    const { en } = folders.get(folder)!;
    const texts = (table: Table, prefix = ""): [string, string][] =>
      Object.entries(table).flatMap(([key, value]) => (value && typeof value === "object" ? texts(value as Table, `${prefix}${key}.`) : [[`${prefix}${key}`, String(value)] as [string, string]]));
    const chinese = texts(en ?? {}).filter(([key, text]) => /\p{Script=Han}/u.test(text) && key !== "settings.languageChinese");
    expect(chinese).toEqual([]);
  });

  it.each([
    ["notification.toast.summary", 1, "1 new notification"],
    ["notification.toast.summary", 3, "3 new notifications"],
    ["projects.totalSuffix", 1, "project"],
    ["projects.totalSuffix", 2, "projects"],
    ["projects.creditTransactionsTotal", 1, "1 record total"],
    ["projects.redrawVideoImport.screen.episodes", 1, "1 episode"],
    ["projects.redrawVideoImport.screen.episodes", 0, "0 episodes"],
    ["projects.redrawVideoImport.analysis.failedCountToast", 2, "Video analysis failed for 2 clips"],
  ])("English %s with %i reads %j", (key, count, text) => {
    expect(i18n.getFixedT("en")(key, { count })).toBe(text);
  });
});

it("a Chinese text with a count keeps its one form", () => {
  expect(i18n.getFixedT("zh")("projects.redrawVideoImport.screen.episodes", { count: 1 })).toBe(i18n.getFixedT("zh")("projects.redrawVideoImport.screen.episodes", { count: 5 }).replace("5", "1"));
  expect(i18n.getFixedT("zh")("projects.redrawVideoImport.screen.episodes", { count: 1 })).not.toMatch(/[a-z]/);
});
