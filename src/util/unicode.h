#pragma once
// Small Unicode helpers shared by several areas.
#include <string>
#include <string_view>

namespace lumetra::util {

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Trims Unicode white space (White_Space property) at both ends.
std::string_view trim(std::string_view text);
std::string trim_copy(std::string_view text);
bool is_blank(std::string_view text);

// ASCII-only lower case.
std::string ascii_lower(std::string_view text);

// Decodes one code point at `pos` (advancing it); invalid bytes yield U+FFFD and advance by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);
bool is_unicode_whitespace(char32_t cp);

}  // namespace lumetra::util
