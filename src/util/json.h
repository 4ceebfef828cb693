#pragma once
// JSON helpers: order-preserving values, a strict reader that notices duplicate keys, and typed
// field readers whose error texts name what was found and what was expected.
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumetra {
using Json = nlohmann::ordered_json;
}

namespace lumetra::util {

// Two-space indentation, no trailing line feed; invalid UTF-8 is replaced rather than thrown on.
std::string dump_pretty(const Json& value);
std::string dump_compact(const Json& value);

struct StrictJson {
  Json value;
  // (JSON pointer of an object, key) for every key given more than once in that object.
  std::set<std::pair<std::string, std::string>> duplicates;
};

// Deeper documents are refused by every reader below: copying, comparing and writing a value recurse,
// so an outside document nested tens of thousands deep would overflow the stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Parses one JSON value (white space around it allowed). The last value of a repeated key wins, as
// plain readers do, and the repetition is recorded.
std::expected<StrictJson, std::string> parse_strict(std::string_view text);
std::expected<Json, std::string> parse(std::string_view text);
// For arguments sent by pages and tools: a string cut in the middle of a surrogate pair arrives as a
// lone "\ud83d" escape, which becomes U+FFFD instead of failing the whole call.
std::expected<Json, std::string> parse_arguments(std::string_view text);

// "string \"abc\"", "integer `5`", "floating point `1.5`", "boolean `true`", "null", "map", "sequence".
std::string describe(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);

template <class T>
struct Reader;  // Reader<T>::read(const Json&) -> std::expected<T, std::string>

template <>
struct Reader<bool> {
  static std::expected<bool, std::string> read(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::unexpected(invalid_type(v, "a boolean"));
  }
};

template <>
struct Reader<std::string> {
  static std::expected<std::string, std::string> read(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return std::unexpected(invalid_type(v, "a string"));
  }
};

template <>
struct Reader<double> {
  static std::expected<double, std::string> read(const Json& v) {
    if (v.is_number()) return v.get<double>();
    return std::unexpected(invalid_type(v, "f64"));
  }
};

std::expected<std::int64_t, std::string> read_integer(const Json& v, std::int64_t min, std::uint64_t max,
                                                      std::string_view name);

template <>
struct Reader<std::uint32_t> {
  static std::expected<std::uint32_t, std::string> read(const Json& v) {
    auto r = read_integer(v, 0, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!r) return std::unexpected(r.error());
    return static_cast<std::uint32_t>(*r);
  }
};

template <>
struct Reader<std::uint64_t> {
  static std::expected<std::uint64_t, std::string> read(const Json& v);
};

template <>
struct Reader<std::int64_t> {
  static std::expected<std::int64_t, std::string> read(const Json& v) {
    return read_integer(v, std::numeric_limits<std::int64_t>::min(),
                        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), "i64");
  }
};

template <>
struct Reader<std::int32_t> {
  static std::expected<std::int32_t, std::string> read(const Json& v) {
    auto r = read_integer(v, std::numeric_limits<std::int32_t>::min(),
                          static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()), "i32");
    if (!r) return std::unexpected(r.error());
    return static_cast<std::int32_t>(*r);
  }
};

template <>
struct Reader<Json> {
  static std::expected<Json, std::string> read(const Json& v) { return v; }
};

template <class T>
struct Reader<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> read(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Reader<T>::read(v);
    if (!r) return std::unexpected(r.error());
    return std::optional<T>(std::move(*r));
  }
};

template <class T>
struct Reader<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> read(const Json& v) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto r = Reader<T>::read(item);
      if (!r) return std::unexpected(r.error());
      out.push_back(std::move(*r));
    }
    return out;
  }
};

template <class T>
std::expected<T, std::string> read_as(const Json& v) {
  return Reader<T>::read(v);
}

// Reads the fields of one JSON object as a record: missing fields, duplicated known fields and
// wrong types give "missing field `k`", "duplicate field `k`" and the type texts above.
class ObjectReader {
 public:
  // `duplicates`/`pointer` come from parse_strict; without them duplicates are not checked.
  explicit ObjectReader(const Json& object, const StrictJson* strict = nullptr, std::string pointer = "")
      : object_(object), strict_(strict), pointer_(std::move(pointer)) {}

  // Fails when the value is not an object at all.
  std::expected<void, std::string> expect_object(std::string_view expected = "a map") const {
    if (object_.is_object()) return {};
    return std::unexpected(invalid_type(object_, expected));
  }

  const Json* find(std::string_view key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(std::string(key));
    return it == object_.end() ? nullptr : &*it;
  }

  template <class T>
  std::expected<T, std::string> required(std::string_view key) const {
    if (auto dup = duplicate(key)) return std::unexpected(*dup);
    const Json* v = find(key);
    if (!v) return std::unexpected("missing field `" + std::string(key) + "`");
    return Reader<T>::read(*v);
  }

  // Missing key: the default. Present: must read as T (null included).
  template <class T>
  std::expected<T, std::string> with_default(std::string_view key, T fallback) const {
    if (auto dup = duplicate(key)) return std::unexpected(*dup);
    const Json* v = find(key);
    if (!v) return fallback;
    return Reader<T>::read(*v);
  }

  // Missing key or null: absent.
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    if (auto dup = duplicate(key)) return std::unexpected(*dup);
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<T>{};
    auto r = Reader<T>::read(*v);
    if (!r) return std::unexpected(r.error());
    return std::optional<T>(std::move(*r));
  }

  // A nested object's reader, keeping duplicate detection.
  ObjectReader child(std::string_view key) const;

 private:
  std::optional<std::string> duplicate(std::string_view key) const {
    if (strict_ && strict_->duplicates.contains({pointer_, std::string(key)})) {
      return "duplicate field `" + std::string(key) + "`";
    }
    return std::nullopt;
  }

  const Json& object_;
  const StrictJson* strict_;
  std::string pointer_;
};

}  // namespace lumetra::util

// Unwraps an expected or returns its error from the enclosing function (co_return in coroutines).
#define LUMETRA_CONCAT_INNER(a, b) a##b
#define LUMETRA_CONCAT(a, b) LUMETRA_CONCAT_INNER(a, b)
#define LUMETRA_TRY_IMPL(tmp, decl, expr, ret) \
  auto tmp = (expr);                           \
  if (!tmp) ret std::unexpected(std::move(tmp).error()); \
  decl = std::move(*tmp)
#define LUMETRA_TRY(decl, expr) LUMETRA_TRY_IMPL(LUMETRA_CONCAT(lumetra_try_, __LINE__), decl, expr, return)
#define LUMETRA_CO_TRY(decl, expr) LUMETRA_TRY_IMPL(LUMETRA_CONCAT(lumetra_try_, __LINE__), decl, expr, co_return)
// The same for results whose value is not needed (void included).
#define LUMETRA_CHECK_IMPL(tmp, expr, ret) \
  if (auto tmp = (expr); !tmp) ret std::unexpected(std::move(tmp).error())
#define LUMETRA_CHECK(expr) LUMETRA_CHECK_IMPL(LUMETRA_CONCAT(lumetra_check_, __LINE__), expr, return)
#define LUMETRA_CO_CHECK(expr) LUMETRA_CHECK_IMPL(LUMETRA_CONCAT(lumetra_check_, __LINE__), expr, co_return)
