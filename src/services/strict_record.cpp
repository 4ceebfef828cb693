/*
 * Turns a JSON object or positional array into value pointers in field order, which the text
 * helpers can then convert. read_record_fields checks only shape, repeats and presence; value
 * types are checked by optional_text and required_text. The pointers refer into the caller's JSON
 * value, so it must outlive them.
 */
#include "services/strict_record.h"

#include <fmt/format.h>

namespace lumetra::services::lumetra {

std::expected<std::vector<const Json*>, std::string> read_record_fields(const Json& value,
                                                                        const util::StrictJson* strict,
                                                                        std::string_view record_name,
                                                                        const std::vector<FieldSpec>& fields) {
  std::vector<const Json*> out(fields.size(), nullptr);
  if (value.is_array()) {
    // An array has no names to show which value was left out, so even optional fields need a slot:
    // two values for three fields fail.
    if (value.size() != fields.size()) {
      return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                                         record_name, fields.size()));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) out[i] = &value[i];
    return out;
  }
  if (!value.is_object()) {
    return std::unexpected(util::invalid_type(value, fmt::format("struct {}", record_name)));
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string key(fields[i].name);
    // Only declared fields are looked up, so a repeated key outside the list does not fail here.
    if (strict && strict->duplicates.contains({"", key})) {
      return std::unexpected(fmt::format("duplicate field `{}`", key));
    }
    auto it = value.find(key);
    if (it != value.end()) out[i] = &*it;
  }
  // A key holding null counts as present here; required_text would reject it, while optional_text
  // reads it as absent.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !out[i]) return std::unexpected(fmt::format("missing field `{}`", fields[i].name));
  }
  return out;
}

std::expected<std::optional<std::string>, std::string> optional_text(const Json* v) {
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(util::invalid_type(*v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

std::expected<std::string, std::string> required_text(const Json* v, std::string_view name) {
  if (!v) return std::unexpected(fmt::format("missing field `{}`", name));
  if (!v->is_string()) return std::unexpected(util::invalid_type(*v, "a string"));
  return v->get<std::string>();
}

}  // namespace lumetra::services::lumetra
