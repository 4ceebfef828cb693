#pragma once
// Strict readers of small records: a JSON object with exactly the record's key names (others ignored,
// a repeated key refused) or a JSON array holding the values in declaration order.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace lumetra::services::lumetra {

struct FieldSpec {
  std::string_view name;
  bool required = false;
};

// The fields' values in declaration order (nullptr for a missing key), after the shape checks.
// `strict` may be null (no duplicate check, for values without their source text).
std::expected<std::vector<const Json*>, std::string> read_record_fields(const Json& value,
                                                                        const util::StrictJson* strict,
                                                                        std::string_view record_name,
                                                                        const std::vector<FieldSpec>& fields);

// Optional text: missing or null absent; anything but a text fails.
std::expected<std::optional<std::string>, std::string> optional_text(const Json* v);
std::expected<std::string, std::string> required_text(const Json* v, std::string_view name);

}  // namespace lumetra::services::lumetra
