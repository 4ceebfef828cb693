#pragma once
// Percent-encoding of one path segment or query value: ASCII letters, digits and "-._~" stay; every
// other byte becomes "%" and two upper-case hexadecimal digits.
#include <string>
#include <string_view>

namespace lumetra::services::lumetra {

std::string percent_encode(std::string_view text);

// "." or "..": encoding keeps them, and as a path segment they would step onto another path.
inline bool is_dot_segment(std::string_view text) { return text == "." || text == ".."; }

}  // namespace lumetra::services::lumetra
