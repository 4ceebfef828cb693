#pragma once
// The text a command's answer travels in to the page.
#include <expected>
#include <string>

#include "util/json.h"

namespace lumetra::util {

// {"ok":true,"value":...} or {"ok":false,"error":"..."}, compact.
std::string dump_reply(const std::expected<Json, std::string>& answer);

}  // namespace lumetra::util
