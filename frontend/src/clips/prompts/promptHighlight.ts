// The spoken parts of a prompt body: the values of the narrator and line fields, wherever the
// shot JSON (or a hand-written "key: value" line) holds them.

export interface HighlightRange {
  start: number;
  end: number;
}

// A key, quoted or bare, then its colon. `voice_content_translate` and other longer keys do not match.
const KEY = /(?<![\w$])(["']?)(narrator_instructions?|voice_content)\1\s*[:：]\s*/giu;

/** The end of a quoted value that opens at `open` (its closing quote, escapes skipped), or -1. */
function closingQuote(text: string, open: number): number {
  const quote = text[open];
  for (let at = open + 1; at < text.length; at += 1) {
    const char = text[at];
    if (char === "\\") at += 1;
    else if (char === quote) return at;
    else if (char === "\n") return -1;
  }
  return -1;
}

/** Where the values of `narrator_instruction(s)` and `voice_content` lie, in text order. */
export function highlightRanges(text: string): HighlightRange[] {
  const ranges: HighlightRange[] = [];
  KEY.lastIndex = 0;
  for (let match = KEY.exec(text); match; match = KEY.exec(text)) {
    const at = match.index + match[0].length;
    let start = at;
    let end: number;
    if (text[at] === '"' || text[at] === "'") {
      const close = closingQuote(text, at);
      if (close < 0) continue;
      start = at + 1;
      end = close;
    } else {
      // A bare value runs to the end of its line, without a trailing comma.
      const lineEnd = text.indexOf("\n", at);
      end = lineEnd < 0 ? text.length : lineEnd;
      while (end > start && /[\s,，]/u.test(text[end - 1])) end -= 1;
      if (text.slice(start, end) === "null") continue;
    }
    if (end > start) ranges.push({ start, end });
    KEY.lastIndex = Math.max(KEY.lastIndex, end);
  }
  return ranges;
}

export interface HighlightPiece {
  text: string;
  marked: boolean;
}

/** The text cut at the ranges, for a layer that draws the marks. */
export function highlightPieces(text: string, ranges: readonly HighlightRange[] = highlightRanges(text)): HighlightPiece[] {
  const pieces: HighlightPiece[] = [];
  let at = 0;
  for (const range of ranges) {
    if (range.start > at) pieces.push({ text: text.slice(at, range.start), marked: false });
    pieces.push({ text: text.slice(range.start, range.end), marked: true });
    at = range.end;
  }
  if (at < text.length) pieces.push({ text: text.slice(at), marked: false });
  return pieces;
}
