/*
 * Validates, repairs, decodes, encodes and trims UTF-8 text held in byte strings. Validation,
 * repair and decoding all rest on valid_sequence_length, so they agree on which bytes are
 * malformed, and trimming inherits the same rule through next_code_point. No state is kept between
 * calls. The trimmed view points into the caller's text, which must therefore outlive it.
 */
#include "util/unicode.h"

#include <cstdint>
#include <cstring>

namespace lumetra::util {

namespace {
// Length of the valid UTF-8 sequence at pos, or 0 when invalid.
std::size_t valid_sequence_length(std::string_view s, std::size_t pos) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(pos);
  const std::size_t left = s.size() - pos;
  if (c < 0x80) return 1;
  auto cont = [&](std::size_t i) { return pos + i < s.size() && (b(pos + i) & 0xC0) == 0x80; };
  // C0 and C1 are refused as lead bytes because they could only spell values below 0x80, which
  // already have a one-byte form.
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !cont(1) || !cont(2)) return 0;
    const unsigned char c1 = b(pos + 1);
    // E0 with a second byte under A0 would be an overlong spelling of a value below 0x800, and ED
    // with one above 9F would be a surrogate (U+D800 to U+DFFF).
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    const unsigned char c1 = b(pos + 1);
    // F0 with a second byte under 90 is overlong, and F4 with one above 8F would pass U+10FFFF.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return 4;
  }
  return 0;
}
}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Runs of ASCII eight bytes at a time: every configuration read and every answer text passes here.
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      // memcpy allows the read at an unaligned address. The mask test below only asks whether some
      // byte has its top bit set, so byte order does not matter.
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    // The fast loop may consume the text exactly, and valid_sequence_length reads its first byte
    // without a bounds check.
    if (i == s.size()) break;
    const auto n = valid_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto n = valid_sequence_length(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so E2 82 followed by 'A' becomes two replacement characters and
      // then the A.
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

// pos must lie inside the text, since the lead byte is read unchecked.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  const auto n = valid_sequence_length(s, pos);
  if (n == 0) {
    ++pos;
    return 0xFFFD;
  }
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[pos + i])); };
  char32_t cp;
  switch (n) {
    case 1: cp = b(0); break;
    // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    case 2: cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
    case 3: cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
    default: cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F); break;
  }
  pos += n;
  return cp;
}

// U+20AC takes the three-byte branch and is written as E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Proportional to the white space trimmed, not to the text: scripts can be megabytes long.
std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t p = start;
    if (!is_unicode_whitespace(next_code_point(s, p))) break;
    start = p;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the lead byte of the last code point (at most three continuation bytes).
    std::size_t lead = end - 1;
    while (lead > start && end - lead < 4 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
    // Decoding must end exactly at end. For the bytes 20 80 the step back reaches the space, but
    // decoding it stops one byte short, so the stray 80 is kept and the trim ends.
    std::size_t p = lead;
    const char32_t cp = next_code_point(s, p);
    // An invalid sequence decodes as U+FFFD, which is not white space: the trim stops there.
    if (p != end || !is_unicode_whitespace(cp)) break;
    end = lead;
  }
  return s.substr(start, end - start);
}

std::string trim_copy(std::string_view s) { return std::string(trim(s)); }

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    // Bytes of multi-byte sequences are all 0x80 or above, so they fall outside A to Z and pass
    // through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace lumetra::util
