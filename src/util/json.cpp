/*
 * Turns JSON values into text and text into JSON values, reporting failures as error strings in
 * std::expected. On the way out, a size estimate reserves the buffer and a recursive writer
 * appends to it, handing broken UTF-8 and floating point numbers to nlohmann's dump. On the way
 * in, an iterative scan rejects over-deep text before the parser runs; the strict path then builds
 * the value from parser events and notes repeated keys under the JSON pointer of their object. The
 * typed readers look those notes up by the same pointers, so both sides must build them alike.
 */
#include "util/json.h"

#include <fmt/format.h>

#include <charconv>

#include "util/reply.h"
#include "util/unicode.h"

namespace lumetra::util {

std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

namespace {

std::string library_dump(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// The library's escapes: the short forms, other control characters as lower-case \u00XX.
void append_string(std::string& out, const std::string& s) {
  // The library's text already carries its quotes, so this branch returns before any are added
  // here.
  if (!is_valid_utf8(s)) {
    out += library_dump(Json(s));  // its replacement of broken sequences
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Start of the bytes not copied yet. Plain bytes only move i; an escape first flushes [run, i)
  // in one append. For a"b the pieces are a, then \", then b from the final append.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, sizeof esc);
      }
    }
  }
  out.append(s, run, s.size() - run);
  out.push_back('"');
}

template <class Int>
void append_integer(std::string& out, Int v) {
  // The longest 64-bit integer takes 20 characters, sign included, so to_chars can't run out of
  // room and its error code isn't checked.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Recurses once per nesting level. Values from the parse functions below are bounded by
// kMaxJsonDepth; one built in code has no such check here.
void append_value(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.get_ref<const Json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, key);
        out.push_back(':');
        append_value(out, item);
      }
      out.push_back('}');
      return;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v.get_ref<const Json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, item);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::string: append_string(out, v.get_ref<const std::string&>()); return;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::number_integer: append_integer(out, v.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: append_integer(out, v.get<std::uint64_t>()); return;
    default: out += library_dump(v);  // floating point, binary: the library's own forms
  }
}

// About the text's length (exact without escapes and floating point numbers): one allocation for
// the whole answer instead of a doubling string copied as it grows.
std::size_t text_size(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: {
      std::size_t n = 2;
      // The 4 covers the key's two quotes, the colon and a comma. {"a":true} is estimated at 2 + 1
      // + 4 + 8 = 15 bytes and takes 10.
      for (const auto& [key, item] : v.get_ref<const Json::object_t&>()) n += key.size() + 4 + text_size(item);
      return n;
    }
    case Json::value_t::array: {
      std::size_t n = 2;
      for (const auto& item : v.get_ref<const Json::array_t&>()) n += text_size(item) + 1;
      return n;
    }
    case Json::value_t::string: return v.get_ref<const std::string&>().size() + 2;
    // A flat guess for numbers, booleans and null. The result is only used to reserve, so a longer
    // number costs at most a reallocation.
    default: return 8;
  }
}

}  // namespace

// The library's compact form, written without its per-character output calls: command answers
// (thousands of records) pass through here on their way to the page.
std::string dump_compact(const Json& value) {
  std::string out;
  out.reserve(text_size(value));
  append_value(out, value);
  return out;
}

std::string dump_reply(const std::expected<Json, std::string>& answer) {
  std::string out;
  // The longer wrapper, the error one, needs 23 bytes with its closing brace and the text's two
  // quotes, so 24 covers either form.
  out.reserve(24 + (answer ? text_size(*answer) : answer.error().size()));
  out += answer ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
  if (answer) append_value(out, *answer);
  else append_string(out, answer.error());
  out.push_back('}');
  return out;
}

namespace {

// Escapes a key for use in a JSON pointer, so that a slash inside it isn't read as another level:
// a/b~c becomes a~1b~0c.
std::string escape_pointer_token(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

// Builds the value like the library's own DOM parser and records keys repeated within one object.
class StrictBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit StrictBuilder(StrictJson& out) : out_(out) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) override {
    Json* slot = place(Json::object());
    // The new value has to be placed before child_pointer() runs: inside an array the pointer uses
    // size() - 1, which is the new element's index only once it has been added. The parent is
    // still the top frame at that moment.
    stack_.push_back(Frame{slot, child_pointer(), {}});
    return true;
  }
  bool key(string_t& k) override {
    Frame& f = stack_.back();
    // A key enters the object only when its value is placed, so finding it here means an earlier
    // member had the same name. A third occurrence adds nothing to the set.
    if (f.value->contains(k)) out_.duplicates.emplace(f.pointer, k);
    f.key = k;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    Json* slot = place(Json::array());
    stack_.push_back(Frame{slot, child_pointer(), {}});
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Returning false stops the parser; the text is kept for parse_strict to return.
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    // Points into the parent container. It stays valid while the frame is on the stack, because a
    // parent gains no further element until its open child has been closed and popped.
    Json* value;
    std::string pointer;
    // The latest key seen, naming the slot for the next value; unused for arrays.
    std::string key;
  };

  std::string child_pointer() const {
    if (stack_.empty()) return "";
    const Frame& f = stack_.back();
    if (f.value->is_object()) return f.pointer + "/" + escape_pointer_token(f.key);
    return f.pointer + "/" + std::to_string(f.value->size() - 1);
  }

  Json* place(Json v) {
    if (stack_.empty()) {
      out_.value = std::move(v);
      return &out_.value;
    }
    Frame& f = stack_.back();
    if (f.value->is_array()) {
      f.value->push_back(std::move(v));
      return &f.value->back();
    }
    // A repeated key finds its existing slot, so the last value wins but keeps the first one's
    // position: {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
    Json& slot = (*f.value)[f.key];
    slot = std::move(v);
    return &slot;
  }
  bool put(Json v) {
    place(std::move(v));
    return true;
  }

  StrictJson& out_;
  std::vector<Frame> stack_;
  std::string error_;
};

// One pass over the text, strings skipped: how deep do brackets nest?
std::optional<std::string> too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so \" doesn't end the string and brackets after it aren't
      // counted.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // 256 open brackets pass; the 257th is refused.
      if (++depth > kMaxJsonDepth) {
        return fmt::format("JSON nested deeper than {} levels at byte {}", kMaxJsonDepth, i);
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth > 0 test keeps a stray closing bracket from wrapping the unsigned counter; such
      // text is left for the parser to reject.
      --depth;
    }
  }
  return std::nullopt;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `i`, or -1.
int escape_unit(std::string_view text, std::size_t i) {
  // The length test comes first, so callers may pass an index past the end, as the look-ahead for
  // a second escape does.
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int h = hex_value(text[k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    const int unit = escape_unit(text, i);
    if (unit < 0xD800 || unit > 0xDFFF) {  // not a surrogate (or another escape): copy both characters
      out += c;
      // Taking both characters keeps the scan aligned: after an escaped backslash, a following
      // ud83d is plain text and not an escape, and an escaped quote doesn't close the string.
      out += text[++i];
      continue;
    }
    // Only a high half (D800 to DBFF) can open a pair, so a low half met first counts as lone.
    const int next = unit <= 0xDBFF ? escape_unit(text, i + 6) : -1;
    if (next >= 0xDC00 && next <= 0xDFFF) {  // a whole pair
      out.append(text.substr(i, 12));
      // Two escapes are 12 characters; the loop's own ++i supplies the last step.
      i += 11;
    } else {
      out += "\\ufffd";
      i += 5;
    }
  }
  return out;
}

}  // namespace

std::expected<StrictJson, std::string> parse_strict(std::string_view text) {
  if (auto deep = too_deep(text)) return std::unexpected(std::move(*deep));
  StrictJson out;
  StrictBuilder builder(out);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& ex) {
    return std::unexpected(std::string(ex.what()));
  }
  // Syntax errors arrive here as false from the parser, with their text in the builder; the catch
  // above handles what is thrown instead.
  if (!ok) return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return out;
}

std::expected<Json, std::string> parse(std::string_view text) {
  if (auto deep = too_deep(text)) return std::unexpected(std::move(*deep));
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const std::exception& ex) {
    return std::unexpected(std::string(ex.what()));
  }
}

std::expected<Json, std::string> parse_arguments(std::string_view text) {
  if (text.find("\\u") == std::string_view::npos) return parse(text);
  return parse(replace_lone_surrogates(text));
}

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string: return fmt::format("string {}", v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

std::expected<std::int64_t, std::string> read_integer(const Json& v, std::int64_t min, std::uint64_t max,
                                                      std::string_view name) {
  // Must be tested before is_number_integer(), which is also true for unsigned values; read as
  // int64, 18446744073709551615 would turn into -1.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > max) return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", u, name));
    // Fits only while max is at most the int64 maximum, and min isn't checked on this path, so
    // callers must pass a min of zero or less. The readers in the header keep to both.
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    // The sign is tested before the cast, since -1 as uint64 would exceed any smaller max and be
    // refused even where min allows it.
    if (i < min || (i >= 0 && static_cast<std::uint64_t>(i) > max)) {
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", i, name));
    }
    return i;
  }
  return std::unexpected(invalid_type(v, name));
}

std::expected<std::uint64_t, std::string> Reader<std::uint64_t>::read(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    // Non-negative numbers can be stored as signed too, for instance when a value was built from
    // an int in code.
    if (i >= 0) return static_cast<std::uint64_t>(i);
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected u64", i));
  }
  return std::unexpected(invalid_type(v, "u64"));
}

ObjectReader ObjectReader::child(std::string_view key) const {
  static const Json null_value;
  const Json* v = find(key);
  // Has to match the pointers made by StrictBuilder::child_pointer, escaping included, or
  // duplicates in the nested object would go unnoticed.
  return ObjectReader(v ? *v : null_value, strict_, pointer_ + "/" + escape_pointer_token(std::string(key)));
}

}  // namespace lumetra::util
