// Every key the code names exists in both languages, and both tables of a namespace agree.
import { describe, expect, it } from "vitest";

type Table = Record<string, unknown>;

const tables = import.meta.glob<Table>(["/src/i18n/locales/*.json", "/src/*/locales/*.json"], { eager: true, import: "default" });
const sources = import.meta.glob<string>(["/src/**/*.{ts,tsx}", "!/src/**/*.test.{ts,tsx}", "!/src/generated/**"], {
  eager: true,
  query: "?raw",
  import: "default",
});

function namespaceOf(path: string): string {
  return path.startsWith("/src/i18n/") ? "common" : path.split("/")[2];
}

const namespaces = new Map<string, { zh?: Table; en?: Table }>();
for (const [path, table] of Object.entries(tables)) {
  const ns = namespaceOf(path);
  const language = path.endsWith("/zh.json") ? "zh" : "en";
  namespaces.set(ns, { ...namespaces.get(ns), [language]: table });
}

function leaves(table: Table, prefix = ""): string[] {
  return Object.entries(table).flatMap(([key, value]) =>
    value && typeof value === "object" ? leaves(value as Table, `${prefix}${key}.`) : [`${prefix}${key}`],
  );
}

// English counts take the plural forms ("_one" beside the key itself); Chinese needs none.
const PLURAL_SUFFIX = /_(zero|one|two|few|many|other)$/;
const withoutPluralForms = (keys: string[]) => [...new Set(keys.map((key) => key.replace(PLURAL_SUFFIX, "")))].sort();

function lookup(table: Table | undefined, key: string): unknown {
  return key.split(".").reduce<unknown>((node, part) => (node && typeof node === "object" ? (node as Table)[part] : undefined), table);
}

// A feature reads the shared texts and its own; app/ composes features, so it may read theirs too.
function visibleNamespaces(sourcePath: string): string[] {
  const area = sourcePath.split("/")[2];
  if (area === "app") return [...namespaces.keys()];
  return namespaces.has(area) ? ["common", area] : ["common"];
}

const KEY_CALL = /(?<![\w.])(?:t|i18n\.t|translate)\(\s*(["`])([^"`$]*)(\$\{)?/g;

describe("translation tables", () => {
  it("hold the same keys in zh and en for every namespace, each a text", () => {
    expect([...namespaces.keys()].sort()).toEqual(expect.arrayContaining(["common", "shell", "workspace"]));
    for (const [ns, { zh, en }] of namespaces) {
      expect(zh, `${ns} has a zh table`).toBeDefined();
      expect(en, `${ns} has an en table`).toBeDefined();
      expect(withoutPluralForms(leaves(en as Table)), ns).toEqual(withoutPluralForms(leaves(zh as Table)));
      for (const key of leaves(zh as Table)) {
        for (const table of [zh, en]) expect(typeof lookup(table, key), `${ns}: ${key}`).toBe("string");
      }
    }
  });

  it("define every key the code names, in both languages of a namespace the code can see", () => {
    const problems: string[] = [];
    let checked = 0;
    for (const [path, text] of Object.entries(sources)) {
      const visible = visibleNamespaces(path);
      for (const match of text.matchAll(KEY_CALL)) {
        const [, quote, key, dynamic] = match;
        if (!key || (quote === "`" && !dynamic && key.includes("${"))) continue;
        checked += 1;
        // A key built at run time must at least name an existing group.
        const wanted = dynamic ? key.replace(/\.$/, "") : key;
        for (const language of ["zh", "en"] as const) {
          const found = visible.some((ns) => {
            const value = lookup(namespaces.get(ns)?.[language], wanted);
            return dynamic ? !!value && typeof value === "object" : typeof value === "string";
          });
          if (!found) problems.push(`${path}: ${key}${dynamic ? "…" : ""} (${language})`);
        }
      }
    }
    expect(checked).toBeGreaterThan(100);
    expect(problems).toEqual([]);
  });

  it("keep the keys that code names in tables (label maps, prefixes) where that code can see them", () => {
    const everywhere = [...namespaces.keys()];
    const problems: string[] = [];
    for (const [path, text] of Object.entries(sources)) {
      const visible = visibleNamespaces(path);
      for (const [, literal] of text.matchAll(/"([a-zA-Z]+(?:\.[a-zA-Z0-9]+)+\.?)"/g)) {
        const key = literal.replace(/\.$/, "");
        const named = (namespacesToSearch: string[], language: "zh" | "en") =>
          namespacesToSearch.some((ns) => lookup(namespaces.get(ns)?.[language], key) !== undefined);
        if (!named(everywhere, "zh") && !named(everywhere, "en")) continue;
        for (const language of ["zh", "en"] as const) if (!named(visible, language)) problems.push(`${path}: ${literal} (${language})`);
      }
    }
    expect(problems).toEqual([]);
  });
});
