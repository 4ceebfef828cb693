#pragma once
// Text helpers for large script texts: the same results as util::trim, in time proportional to the
// white space trimmed rather than to the whole text.
#include <string_view>

namespace lumetra::project {

std::string_view trim_view(std::string_view text);

}  // namespace lumetra::project
