#include "project/text.h"

#include "util/unicode.h"

namespace lumetra::project {

std::string_view trim_view(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t p = start;
    if (!util::is_unicode_whitespace(util::next_code_point(s, p))) break;
    start = p;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the lead byte of the last code point (at most three continuation bytes).
    std::size_t lead = end - 1;
    while (lead > start && end - lead < 4 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
    std::size_t p = lead;
    const char32_t cp = util::next_code_point(s, p);
    // An invalid sequence decodes as U+FFFD, which is not white space: the trim stops there.
    if (p != end || !util::is_unicode_whitespace(cp)) break;
    end = lead;
  }
  return s.substr(start, end - start);
}

}  // namespace lumetra::project
