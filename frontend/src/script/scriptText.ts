// Script texts: how long a part is, the split markers, and the automatic splits by episode title
// and by length. Pure functions, shared by the section and its tests.

export const PART_FOLDER = "assets/pre_clipped";
export const DOWNSTREAM_FOLDER = "assets/script";
export const BACKGROUND_MARKER = "---背景信息---";
export const CHAR_LIMIT = 1500;
export const WORD_LIMIT = 3000;
export const DEFAULT_SPLIT_LENGTH = 900;
export const MIN_SPLIT_LENGTH = 100;
export const MAX_SPLIT_LENGTH = 5000;

export type CountUnit = "char" | "word";
export type UiMode = "zh" | "en";

export interface TextMeasure {
  countUnit: CountUnit;
  wordCount: number;
  limit: number;
  isOverLimit: boolean;
}

const isCjk = (code: number) => code >= 0x4e00 && code <= 0x9fff;
const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

function isBlank(code: number): boolean {
  return (
    code === 0x20 ||
    (code >= 0x09 && code <= 0x0d) ||
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

const isWordChar = (code: number) => (code >= 0x30 && code <= 0x39) || (code >= 0x41 && code <= 0x5a) || (code >= 0x61 && code <= 0x7a);
const isJoiner = (code: number) => code === 0x27 || code === 0x2019 || code === 0x2d;

/** CJK characters, non-blank characters (by code point) and English words of text[from, to). */
function countRange(text: string, from: number, to: number) {
  let cjk = 0;
  let nonBlank = 0;
  let words = 0;
  let inWord = false;
  for (let i = from; i < to; i++) {
    const code = text.charCodeAt(i);
    if (isWordChar(code)) {
      if (!inWord) words++;
      inWord = true;
    } else if (inWord && isJoiner(code) && i + 1 < to && isWordChar(text.charCodeAt(i + 1))) {
      // "don't", "well-known": one word
    } else {
      inWord = false;
    }
    if (isCjk(code)) cjk++;
    if (!isBlank(code) && !isLowSurrogate(code)) nonBlank++;
  }
  return { cjk, nonBlank, words };
}

function unitOf(counts: { cjk: number; nonBlank: number }): CountUnit {
  if (counts.nonBlank === 0) return "char";
  return counts.cjk < counts.nonBlank / 10 ? "word" : "char";
}

/** The length of a text in its own unit, against the recommended limit. */
export function measureText(text: string): TextMeasure {
  const value = String(text ?? "");
  const counts = countRange(value, 0, value.length);
  const countUnit = unitOf(counts);
  const wordCount = countUnit === "word" ? counts.words : counts.cjk;
  const limit = countUnit === "word" ? WORD_LIMIT : CHAR_LIMIT;
  return { countUnit, wordCount, limit, isOverLimit: counts.nonBlank > 0 && wordCount > limit };
}

// ---- markers ------------------------------------------------------------------------------

export const normalizeLineEnds = (text: string) => String(text ?? "").replace(/\r\n?/g, "\n");

const LENGTH_MARKER = /---\d+(?:字分割|[ \t]+words?[ \t]+split)---/;
const LENGTH_MARKER_LINE = /---\d+(?:字分割|[ \t]+words?[ \t]+split)---\n?/g;
const EPISODE_MARKER_LINE = /---分割标记\d+---\n?/g;
const EPISODE_MARKER = /---分割标记(\d+)---/g;

export const hasLengthMarkers = (text: string) => LENGTH_MARKER.test(normalizeLineEnds(text));
export const removeLengthMarkers = (text: string) => normalizeLineEnds(text).replace(LENGTH_MARKER_LINE, "");
export const removeAllMarkers = (text: string) => removeLengthMarkers(text).replace(EPISODE_MARKER_LINE, "");

/** Length markers become episode markers numbered 1, 2, 3 ... in text order. */
export function numberLengthMarkers(text: string): string {
  let n = 0;
  return normalizeLineEnds(text).replace(new RegExp(LENGTH_MARKER.source, "g"), () => `---分割标记${++n}---`);
}

export function highestEpisodeNumber(text: string): number {
  let highest = 0;
  for (const m of normalizeLineEnds(text).matchAll(EPISODE_MARKER)) highest = Math.max(highest, Number(m[1]));
  return highest;
}

export function clampSplitLength(value: unknown): number {
  const n = typeof value === "number" ? value : Number(String(value ?? "").trim() || NaN);
  if (!Number.isFinite(n)) return DEFAULT_SPLIT_LENGTH;
  return Math.min(MAX_SPLIT_LENGTH, Math.max(MIN_SPLIT_LENGTH, Math.round(n)));
}

export interface SplitResult {
  text: string;
  message: string;
  completed: boolean;
  inserted: number;
}

const pickText = (mode: UiMode, zh: string, en: string) => (mode === "en" ? en : zh);

/** "字"/"词" or "chars"/"words" for a unit. */
export function unitWord(unit: CountUnit, mode: UiMode): string {
  if (mode === "en") return unit === "word" ? "words" : "chars";
  return unit === "word" ? "词" : "字";
}

// ---- length split -------------------------------------------------------------------------

/**
 * Puts a length marker after the first line feed at which each run of text reaches `target` units.
 * One pass: the unit is the whole text's, and the rest's length is counted once, then reduced.
 */
export function lengthSplit(source: string, target: number, mode: UiMode): SplitResult {
  const text = removeLengthMarkers(source).trim();
  if (!text) {
    return { text, inserted: 0, completed: false, message: pickText(mode, "文本内容为空，无法插入分割标记。", "Script text is empty, so no split markers can be inserted.") };
  }
  const all = countRange(text, 0, text.length);
  const unit = unitOf(all);
  const marker = unit === "word" ? `---${target} words split---\n` : `---${target}字分割---\n`;
  const size = (c: { cjk: number; words: number }) => (unit === "word" ? c.words : c.cjk);

  let start = 0;
  for (const m of text.matchAll(EPISODE_MARKER)) start = (m.index ?? 0) + m[0].length;

  let rest = size(countRange(text, start, text.length));
  const pieces: string[] = [];
  let copied = 0;
  let inserted = 0;
  let at = start;
  while (rest > target) {
    // The first line feed after `at` where the run from `at` reaches the target.
    let run = 0;
    let cut = -1;
    let from = at;
    for (;;) {
      const feed = text.indexOf("\n", from);
      if (feed < 0) break;
      run += size(countRange(text, from, feed + 1));
      from = feed + 1;
      if (run >= target) {
        cut = feed + 1;
        break;
      }
    }
    if (cut < 0) break;
    pieces.push(text.slice(copied, cut), marker);
    copied = cut;
    inserted++;
    rest -= run;
    at = cut;
  }
  pieces.push(text.slice(copied));
  const unitText = unitWord(unit, mode);
  let message: string;
  if (inserted > 0) {
    message = pickText(mode, `已插入 ${inserted} 个自动分割标记。`, `Inserted ${inserted} automatic split ${inserted === 1 ? "marker" : "markers"}.`);
  } else if (rest <= target) {
    message = pickText(mode, `剩余内容不足${target}${unitText}，无需插入分割标记。`, `The remaining text is under ${target} ${unitText}, so no split marker is needed.`);
  } else {
    message = pickText(mode, `第${target}${unitText}后未找到换行符，无法插入分割标记。`, `No line break was found after ${target} ${unitText}, so no split marker can be inserted.`);
  }
  return { text: pieces.join(""), inserted, message, completed: inserted > 0 || rest <= target };
}

// ---- episode split ------------------------------------------------------------------------

const EPISODE_TITLE = /Episode\s*\d+|Ep\s*\d+|第\s*[一二三四五六七八九十百\d]+\s*[集章]/gi;

const titlePositions = (text: string) => [...text.matchAll(EPISODE_TITLE)].map((m) => m.index ?? 0);

/** Puts an episode marker before every episode title that has none just before it. */
export function episodeSplit(source: string, mode: UiMode): SplitResult & { episodes: number } {
  let text = removeLengthMarkers(source);
  if (!text.trim()) {
    return { text, inserted: 0, episodes: 0, completed: false, message: pickText(mode, "文本内容为空，无法进行分集分拆。", "Script text is empty, so episodes cannot be auto split.") };
  }
  let titles = titlePositions(text);
  if (titles.length === 0) {
    return {
      text,
      inserted: 0,
      episodes: 0,
      completed: false,
      message: pickText(
        mode,
        "未找到集数标记，请检查标题是否包含“第一集”“第一章”“Ep 1”或“Episode 1”等格式。",
        'No episode titles found. Use formats like "Episode 1", "Ep 1", "第一集", or "第一章".',
      ),
    };
  }
  if (text.slice(0, titles[0]).trim() && !text.includes(BACKGROUND_MARKER)) {
    text = `${BACKGROUND_MARKER}\n${text.trimStart()}`;
    titles = titlePositions(text);
  }
  let next = highestEpisodeNumber(text);
  let inserted = 0;
  for (let i = titles.length - 1; i >= 0; i--) {
    const at = titles[i];
    if (text.slice(Math.max(0, at - 100), at).includes("---分割标记")) continue;
    next++;
    text = `${text.slice(0, at)}---分割标记${next}---\n${text.slice(at)}`;
    inserted++;
  }
  const episodes = titles.length;
  const message = pickText(
    mode,
    `自动分集分拆完成：插入了 ${inserted} 个分割标记，分出 ${episodes} 集。`,
    `Auto split episodes completed: inserted ${inserted} split ${inserted === 1 ? "marker" : "markers"} and detected ${episodes} ${episodes === 1 ? "episode" : "episodes"}.`,
  );
  return { text, inserted, episodes, completed: true, message };
}

// ---- what is applied ----------------------------------------------------------------------

export type SplitMode = "" | "episode" | "length";

/** The text handed to the back end, with length markers turned into episode markers. */
export function contentToApply(text: string, mode: SplitMode, lengthInserted: boolean, splitLength: number, ui: UiMode): string {
  const value = normalizeLineEnds(text).trim();
  if (mode === "length" && !lengthInserted && !hasLengthMarkers(value)) {
    return numberLengthMarkers(lengthSplit(removeAllMarkers(value), splitLength, ui).text);
  }
  if (lengthInserted || hasLengthMarkers(value)) return numberLengthMarkers(value);
  return removeLengthMarkers(value);
}

// ---- file names ---------------------------------------------------------------------------

const PART_NAME = /_part(\d+)\.txt$/i;
const BACKGROUND_NAME = /_(?:背景信息|background_info)\.txt$/i;

export const isPartFile = (name: string) => PART_NAME.test(name);
export const isBackgroundFile = (name: string) => BACKGROUND_NAME.test(name);
export function partNumberOf(name: string): number | null {
  const m = PART_NAME.exec(name);
  return m ? Number(m[1]) : null;
}

/** The name with its part number replaced, written with at least two digits. */
export const renumberedName = (name: string, number: number) =>
  name.replace(/(_part)\d+(\.txt)$/i, (_m, part: string, ext: string) => `${part}${String(number).padStart(2, "0")}${ext}`);

const collator = new Intl.Collator("zh-CN", { numeric: true });

/** Background files, then part files by number, then the rest by Chinese collation. */
export function compareScriptFiles(a: string, b: string): number {
  const rank = (name: string) => (isBackgroundFile(name) ? 0 : isPartFile(name) ? 1 : 2);
  const ra = rank(a);
  const rb = rank(b);
  if (ra !== rb) return ra - rb;
  if (ra === 1) {
    const diff = (partNumberOf(a) ?? 0) - (partNumberOf(b) ?? 0);
    if (diff !== 0) return diff;
  }
  return collator.compare(a, b);
}
