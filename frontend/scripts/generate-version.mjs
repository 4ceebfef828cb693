// Writes src/generated/version.ts from the repository's version.json, the one
// source of the version and the edition (CMake reads the same file). Runs before
// the type check and the build, and from the Vite config for tests and dev.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const frontend = join(dirname(fileURLToPath(import.meta.url)), "..");

export function generateVersionModule() {
  const source = JSON.parse(readFileSync(join(frontend, "..", "version.json"), "utf8"));
  for (const key of ["version", "edition"]) {
    if (typeof source[key] !== "string" || source[key] === "") throw new Error(`version.json: "${key}" must be a non-empty text`);
  }
  const text =
    "// Generated from version.json by scripts/generate-version.mjs; do not edit.\n" +
    `export const APP_VERSION = ${JSON.stringify(source.version)};\n` +
    `export const EDITION = ${JSON.stringify(source.edition)};\n`;
  const target = join(frontend, "src", "generated", "version.ts");
  mkdirSync(dirname(target), { recursive: true });
  let current = null;
  try {
    current = readFileSync(target, "utf8");
  } catch {
    // not generated yet
  }
  if (current !== text) writeFileSync(target, text);
  return target;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) generateVersionModule();
