/*
 * Cuts a script into subtitle-sized pieces and times them as SRT entries. split_subtitle_text
 * picks the length limit and leaves longer text to split_subtitle_text_at_breaks;
 * generate_srt_entries then shares a time span among the segments by their length. Lengths are
 * counted in code points, while cuts are made at byte offsets on character boundaries, so no
 * character is split.
 */
#include "media/subtitles.h"

#include <cmath>

#include <fmt/format.h>

#include "util/unicode.h"

namespace lumetra::media::subtitles {

namespace {

bool is_break(char32_t c) {
  switch (c) {
    case U'!': case U',': case U'.': case U':': case U';': case U'?':
    case U'\uFF01': case U'\uFF0C': case U'\uFF1A': case U'\uFF1B': case U'\uFF1F':
    case U'\u3002':
      return true;
    default:
      return false;
  }
}

// One decoded character with its place in the text: `begin` is its first byte and `end` is one
// past its last, so pieces can be sliced from the original.
struct Char {
  char32_t cp;
  std::size_t begin;  // byte offset
  std::size_t end;
};

std::vector<Char> decode(std::string_view text) {
  std::vector<Char> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    const char32_t cp = util::next_code_point(text, pos);
    out.push_back({cp, begin, pos});
  }
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0, pos = 0;
  while (pos < text.size()) {
    util::next_code_point(text, pos);
    ++n;
  }
  return n;
}

std::uint32_t clamp_u32(double v) {
  // NaN fails this comparison too and becomes 0. Both bounds are needed because converting a
  // double outside the target's range is undefined.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// Removes break marks at the end only: "Hi, all!?" becomes "Hi, all". Text made of nothing but
// marks becomes empty, and callers drop such pieces.
std::string clean_subtitle_text(std::string_view text) {
  std::string_view t = util::trim(text);
  auto chars = decode(t);
  std::size_t end = chars.size();
  while (end > 0 && is_break(chars[end - 1].cp)) --end;
  return std::string(t.substr(0, end == 0 ? 0 : chars[end - 1].end));
}

// The first part is a cleaned copy; the second is an untouched view into `text`, valid only as
// long as the caller's buffer. The index is in bytes and has to fall between characters.
std::pair<std::string, std::string_view> split_subtitle_text_at(std::string_view text, std::size_t byte_index) {
  const std::size_t at = std::min(byte_index, text.size());
  return {clean_subtitle_text(text.substr(0, at)), text.substr(at)};
}

// Takes pieces of at most `limit` characters from the front. Each cut goes after the last break
// mark within reach, else before the last space if the text is mostly ASCII, else at an even share
// of what is left.
std::vector<std::string> split_subtitle_text_at_breaks(std::string_view text, std::uint64_t limit, bool mostly_ascii) {
  std::vector<std::string> pieces;
  if (limit == 0) return pieces;
  // Decoded once: every pass works on the rest by index, so a long script costs linear time.
  const auto all = decode(text);
  std::size_t last = all.size();  // one past the last character that is not trailing white space
  while (last > 0 && util::is_unicode_whitespace(all[last - 1].cp)) --last;
  std::size_t pos = 0;
  for (;;) {
    while (pos < last && util::is_unicode_whitespace(all[pos].cp)) ++pos;
    if (pos >= last) break;
    const std::size_t base = all[pos].begin;
    const std::string_view t = text.substr(base, all[last - 1].end - base);
    const std::uint64_t count = last - pos;
    if (count <= limit) {
      std::string cleaned = clean_subtitle_text(t);
      if (!cleaned.empty()) pieces.push_back(std::move(cleaned));
      break;
    }
    const std::size_t head = static_cast<std::size_t>(limit);
    std::size_t cut_index = 0;  // characters in the piece
    bool found = false;
    for (std::size_t i = head; i-- > 0;) {
      if (is_break(all[pos + i].cp)) {
        // The mark stays with the piece it ends, where cleaning removes it, so the next piece does
        // not start with punctuation.
        cut_index = i + 1;
        found = true;
        break;
      }
    }
    if (!found && mostly_ascii) {
      for (std::size_t i = head; i-- > 0;) {
        if (all[pos + i].cp == U' ') {
          cut_index = i;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      // Both divisions round up, which spreads the text instead of leaving a short tail: 25
      // characters with a limit of 10 need 3 pieces, cut as 9, 8 and 8 rather than 10, 10 and 5.
      const std::uint64_t piece_count = (count + limit - 1) / limit;
      const std::uint64_t size = std::min<std::uint64_t>(limit, (count + piece_count - 1) / piece_count);
      cut_index = static_cast<std::size_t>(size);
    }
    // A space found at the very start would give an empty first piece; the rest is trimmed, so
    // position 0 is never a space and every pass shortens the rest.
    const std::size_t cut_bytes = (cut_index == 0 ? all[pos].begin : all[pos + cut_index - 1].end) - base;
    std::string piece = clean_subtitle_text(t.substr(0, cut_bytes));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    // Moves on even when cleaning left nothing to keep, so a run of marks cannot stall the loop.
    pos += cut_index;
  }
  return pieces;
}

std::vector<std::string> split_subtitle_text(std::string_view text, std::uint64_t max_chars) {
  const std::string_view t = util::trim(text);
  if (max_chars == 0 || t.empty()) return {};
  const auto chars = decode(t);
  std::size_t ascii = 0;
  for (const auto& c : chars) ascii += c.cp < 128;
  // Strictly more than 80 percent: 8 ASCII characters of 10 do not qualify. Mostly ASCII text gets
  // twice the limit, so 20 becomes 40, capped where doubling would overflow.
  const bool mostly_ascii = static_cast<double>(ascii) / static_cast<double>(chars.size()) > 0.8;
  const std::uint64_t limit = !mostly_ascii ? max_chars : (max_chars > UINT64_MAX / 2 ? UINT64_MAX : max_chars * 2);
  if (chars.size() <= limit) {
    std::string cleaned = clean_subtitle_text(t);
    if (cleaned.empty()) return {};
    return {std::move(cleaned)};
  }
  return split_subtitle_text_at_breaks(t, limit, mostly_ascii);
}

// Negative and NaN times count as 0. Fractions are cut, not rounded, so milliseconds cannot reach
// 1000: 3661.5 gives 01:01:01,500.
std::string seconds_to_srt_time(double x) {
  const double s = x > 0 ? x : 0.0;
  const std::uint32_t hours = clamp_u32(std::floor(s / 3600.0));
  const std::uint32_t minutes = clamp_u32(std::floor(std::fmod(s, 3600.0) / 60.0));
  const std::uint32_t seconds = clamp_u32(std::floor(std::fmod(s, 60.0)));
  const std::uint32_t millis = clamp_u32(std::floor((s - std::trunc(s)) * 1000.0));
  return fmt::format("{:02}:{:02}:{:02},{:03}", hours, minutes, seconds, millis);
}

// Shares `total` seconds by character count: "ab" and "abcdef" over 4 seconds from offset 10 run
// 10 to 11 and 11 to 14. `nextIndex` lets a following call continue the numbering.
types::SrtEntriesResult generate_srt_entries(const std::vector<std::string>& segments, std::uint32_t start,
                                             double total, double offset) {
  types::SrtEntriesResult result;
  const std::size_t n = segments.size();
  result.nextIndex = start + static_cast<std::uint32_t>(n);
  if (n == 0) return result;
  std::size_t chars = 0;
  for (const auto& s : segments) chars += char_count(s);
  double cursor = offset;
  for (std::size_t i = 0; i < n; ++i) {
    double begin, end;
    // With only empty segments there is no length to divide by, so each one gets the whole span.
    if (chars == 0) {
      begin = offset;
      end = offset + total;
    } else {
      begin = cursor;
      // The last entry ends exactly at offset + total, so rounding in the shares before it does
      // not shift the end.
      end = i + 1 == n ? offset + total
                       : cursor + (static_cast<double>(char_count(segments[i])) / static_cast<double>(chars)) * total;
      cursor = end;
    }
    result.content += fmt::format("{}\n{} --> {}\n{}\n\n", static_cast<std::uint32_t>(start + i),
                                  seconds_to_srt_time(begin), seconds_to_srt_time(end), segments[i]);
  }
  return result;
}

}  // namespace lumetra::media::subtitles
