// Fixture files for tests on the real host: written straight into a project folder in the test
// home, their folders made on the way.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

/** Writes `relative` below `root`: text and bytes as given, anything else as JSON. Answers the file's path. */
export function putFile(root: string, relative: string, content: unknown = "x"): string {
  const file = path.join(root, relative);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, typeof content === "string" || Buffer.isBuffer(content) ? content : JSON.stringify(content));
  return file;
}
