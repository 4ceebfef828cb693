/*
 * Fills ConfigFields in two ways that share the same key tables: ConfigScanner walks the raw text,
 * and config_fields_of looks the keys up in a parsed document. The tables map each key to a member
 * pointer, so a new key needs a field and a table row and both ways pick it up. The scanner is a
 * recursive descent over one cursor: each method starts at its token and leaves the cursor just
 * behind it. A false from any of them unwinds the whole scan, and the caller then has to use the
 * full parser.
 */
#include "project/config_fields.h"

#include <charconv>

namespace lumetra::project {

namespace {

using Kind = ConfigValue::Kind;

// Ties a JSON key to the field it fills. The two spellings of a name have separate fields, so no
// precedence between them is decided here.
struct TextKey {
  std::string_view key;
  ConfigValue ConfigFields::*slot;
};
constexpr TextKey kTextKeys[] = {
    {"projectName", &ConfigFields::projectName},
    {"project_name", &ConfigFields::project_name},
    {"projectType", &ConfigFields::projectType},
    {"project_type", &ConfigFields::project_type},
    {"projectMode", &ConfigFields::projectMode},
    {"project_mode", &ConfigFields::project_mode},
    {"scriptLanguage", &ConfigFields::scriptLanguage},
    {"script_language", &ConfigFields::script_language},
    {"redrawTarget", &ConfigFields::redrawTarget},
    {"redraw_target", &ConfigFields::redraw_target},
    {"redrawStylePrompt", &ConfigFields::redrawStylePrompt},
    {"redraw_style_prompt", &ConfigFields::redraw_style_prompt},
    {"转绘的风格提示词", &ConfigFields::redraw_style_prompt_zh},
    {"characterReferenceImageMode", &ConfigFields::characterReferenceImageMode},
    {"character_reference_image_mode", &ConfigFields::character_reference_image_mode},
    {"createdAt", &ConfigFields::createdAt},
    {"created_at", &ConfigFields::created_at},
    {"createdTime", &ConfigFields::createdTime},
    {"created_time", &ConfigFields::created_time},
    {"projectCode", &ConfigFields::projectCode},
    {"project_code", &ConfigFields::project_code},
};

struct ResolutionKey {
  std::string_view key;
  ConfigResolution ConfigFields::*slot;
};
constexpr ResolutionKey kResolutionKeys[] = {
    {"videoResolution", &ConfigFields::videoResolution},
    {"video_resolution", &ConfigFields::video_resolution},
    {"imageResolution", &ConfigFields::imageResolution},
    {"image_resolution", &ConfigFields::image_resolution},
};

// Owner lets the same row type and the same readers serve resolutions and styles.
template <class Owner>
struct MemberKey {
  std::string_view key;
  ConfigValue Owner::*slot;
};
constexpr MemberKey<ConfigResolution> kResolutionMembers[] = {
    {"width", &ConfigResolution::width},
    {"height", &ConfigResolution::height},
    {"aspectRatio", &ConfigResolution::aspectRatio},
    {"aspect_ratio", &ConfigResolution::aspect_ratio},
    {"description", &ConfigResolution::description},
    {"name", &ConfigResolution::name},
};
constexpr MemberKey<ConfigStyle> kStyleMembers[] = {
    {"name", &ConfigStyle::name},
    {"description", &ConfigStyle::description},
    {"imgUrl", &ConfigStyle::imgUrl},
    {"img_url", &ConfigStyle::img_url},
    {"bgColor", &ConfigStyle::bgColor},
    {"bg_color", &ConfigStyle::bg_color},
    {"imgPath", &ConfigStyle::imgPath},
    {"img_path", &ConfigStyle::img_path},
};
constexpr std::string_view kStyleKey = "style";

// Returns a pointer into the constant table, or null for a key that is not in it.
template <class Table>
auto find_key(const Table& table, std::string_view key) -> decltype(&table[0]) {
  for (const auto& entry : table) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// Below the parser's own depth limit, so deeper texts get its error.
constexpr int kMaxDepth = 128;

// Booleans, floats, arrays and objects leave only their kind: true and false look the same to the
// reader of the result.
ConfigValue value_of(const Json& v) {
  ConfigValue out;
  switch (v.type()) {
    case Json::value_t::null: out.kind = Kind::null; break;
    case Json::value_t::boolean: out.kind = Kind::boolean; break;
    case Json::value_t::string:
      out.kind = Kind::string;
      // Taken by reference because text is only a view: a copied string would be gone when this
      // returns.
      out.text = v.get_ref<const std::string&>();
      break;
    case Json::value_t::number_unsigned:
      out.kind = Kind::number_unsigned;
      out.u = v.get<std::uint64_t>();
      break;
    case Json::value_t::number_integer:
      out.kind = Kind::number_integer;
      out.i = v.get<std::int64_t>();
      break;
    case Json::value_t::number_float: out.kind = Kind::number_float; break;
    case Json::value_t::array: out.kind = Kind::array; break;
    case Json::value_t::object: out.kind = Kind::object; break;
    default: out.kind = Kind::null; break;  // binary and discarded values never come from parsing text
  }
  return out;
}

// A missing member keeps Kind::absent, which sets it apart from one that is present with the value
// null.
template <class Owner, std::size_t N>
void take_members(const Json& object, Owner& owner, const MemberKey<Owner> (&table)[N]) {
  for (const auto& entry : table) {
    auto it = object.find(std::string(entry.key));
    if (it != object.end()) owner.*entry.slot = value_of(*it);
  }
}

// Strict JSON (as the full parser reads it), one pass; anything unusual gives up rather than guess.
class ConfigScanner {
 public:
  ConfigScanner(std::string_view text, std::string& decoded)
      : p_(text.data()), end_(text.data() + text.size()), decoded_(decoded) {}

  // Only white space may follow the closing brace; a byte order mark already fails the test for
  // '{'.
  bool top(ConfigFields& f) {
    skip_ws();
    if (p_ == end_ || *p_ != '{') return false;
    const bool ok = object([&](std::string_view key) { return top_member(f, key); });
    skip_ws();
    return ok && p_ == end_;
  }

 private:
  const char* p_;
  const char* end_;
  // Only appended to during a scan, within the capacity reserved by scan_config_fields: a
  // reallocation would leave the views handed out earlier dangling.
  std::string& decoded_;
  // Containers open at the cursor. Failing paths do not restore it, since they end the scan.
  int depth_ = 0;

  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool top_member(ConfigFields& f, std::string_view key) {
    if (const auto* t = find_key(kTextKeys, key)) return value(&(f.*t->slot));
    if (const auto* r = find_key(kResolutionKeys, key)) return nested(f.*r->slot, kResolutionMembers);
    if (key == kStyleKey) return nested(f.style, kStyleMembers);
    // Unknown keys are still read in full, so a fault inside them fails the scan too.
    return value(nullptr);
  }

  // A later copy of a key replaces the earlier one whole, as in the parsed document.
  template <class Owner, std::size_t N>
  bool nested(Owner& owner, const MemberKey<Owner> (&table)[N]) {
    // Without this reset, {"style":{"name":"a"},"style":{}} would keep the name "a" from the first
    // copy.
    owner = Owner{};
    // A value that is no object is recorded in self alone, and the members stay absent.
    if (p_ == end_ || *p_ != '{') return value(&owner.self);
    owner.self.kind = Kind::object;
    return object([&](std::string_view key) {
      const auto* m = find_key(table, key);
      return value(m ? &(owner.*m->slot) : nullptr);
    });
  }

  // At '{'; on_member(key) is called at the member's value and reads it.
  template <class OnMember>
  bool object(OnMember&& on_member) {
    return list('}', [&] {
      std::string_view key;
      // A quote is required for each key, which also refuses a trailing comma as in {"a":1,}.
      if (p_ == end_ || *p_ != '"' || !string(key)) return false;
      skip_ws();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_ws();
      return on_member(key);
    });
  }

  bool array() {
    return list(']', [&] { return value(nullptr); });
  }

  // At the opening bracket of a container: items separated by ',' up to close, one nesting level deeper.
  template <class Item>
  bool list(char close, Item&& item) {
    // Bounds the recursion: 128 open containers pass, the 129th gives up.
    if (++depth_ > kMaxDepth) return false;
    ++p_;
    skip_ws();
    // The empty container is handled apart because the loop below demands an item first and after
    // each comma; so [] passes and [1,] does not.
    if (p_ != end_ && *p_ == close) {
      ++p_;
      --depth_;
      return true;
    }
    while (true) {
      if (!item()) return false;
      skip_ws();
      if (p_ == end_) return false;
      if (*p_ == close) break;
      if (*p_ != ',') return false;
      ++p_;
      skip_ws();
    }
    ++p_;
    --depth_;
    return true;
  }

  // At '"'. Views into the text when there is nothing to unescape.
  bool string(std::string_view& out) {
    const char* start = ++p_;
    while (p_ != end_) {
      // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and get refused as control
      // characters below.
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c == '\\') return escaped_string(start, out);
      if (c < 0x20) return false;
      ++p_;
    }
    return false;
  }

  bool escaped_string(const char* start, std::string_view& out) {
    // Strings share the storage, so this one begins at its present end. For ab\ncd, "ab" is copied
    // from the text, then a newline and "cd" are added, and out covers those 5 bytes.
    const std::size_t from = decoded_.size();
    decoded_.append(start, static_cast<std::size_t>(p_ - start));
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        // The view is made only after the last append, when the length is final.
        out = std::string_view(decoded_).substr(from);
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        decoded_.push_back(static_cast<char>(c));
        ++p_;
        continue;
      }
      if (++p_ == end_) return false;
      switch (*p_) {
        case '"': decoded_.push_back('"'); break;
        case '\\': decoded_.push_back('\\'); break;
        case '/': decoded_.push_back('/'); break;
        case 'b': decoded_.push_back('\b'); break;
        case 'f': decoded_.push_back('\f'); break;
        case 'n': decoded_.push_back('\n'); break;
        case 'r': decoded_.push_back('\r'); break;
        case 't': decoded_.push_back('\t'); break;
        default: return false;  // \u (surrogate pairs and their errors) and faults: the full parser
      }
      ++p_;
    }
    return false;
  }

  // What follows the word is not looked at: in [truex] the word matches, and list then refuses the
  // x because it is neither a comma nor the closing bracket.
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number(ConfigValue* slot) {
    const char* start = p_;
    bool integral = true;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    // A leading zero stands alone: for 01 the cursor stops at the 1, which the check after the
    // exponent refuses.
    if (*p_ == '0') {
      ++p_;
    } else if (digit(*p_)) {
      while (p_ != end_ && digit(*p_)) ++p_;
    } else {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    // A number right after another token (01, 1-2) is the parser's error.
    if (p_ != end_ && (digit(*p_) || *p_ == '-' || *p_ == '+' || *p_ == '.')) return false;
    // An integer that is not kept is still range-checked, so an oversized one under an unknown key
    // also sends the text to the parser.
    if (!slot) return integral ? fits(start) : true;
    *slot = ConfigValue{};
    // A fraction or an exponent makes a float, even for 1e3, and its value is not converted.
    if (!integral) {
      slot->kind = Kind::number_float;
      return true;
    }
    // The sign alone picks the kind, so -0 is number_integer and 0 is number_unsigned.
    if (*start == '-') {
      slot->kind = Kind::number_integer;
      return std::from_chars(start, p_, slot->i).ec == std::errc{};
    }
    slot->kind = Kind::number_unsigned;
    // 18446744073709551615 is the last value that fits; one more makes from_chars report an error
    // and the scan fail.
    return std::from_chars(start, p_, slot->u).ec == std::errc{};
  }

  // Integers beyond 64 bits turn into floating point in the parser: leave them to it.
  bool fits(const char* start) const {
    if (*start == '-') {
      std::int64_t v;
      return std::from_chars(start, p_, v).ec == std::errc{};
    }
    std::uint64_t v;
    return std::from_chars(start, p_, v).ec == std::errc{};
  }

  // Any value; slot (may be null) receives its kind and, for strings and integers, its content.
  bool value(ConfigValue* slot) {
    if (p_ == end_) return false;
    // Filled locally, so the slot changes only once the value has been read whole; numbers write
    // their slot themselves.
    ConfigValue v;
    switch (*p_) {
      case '"':
        v.kind = Kind::string;
        if (!string(v.text)) return false;
        break;
      case '{':
        v.kind = Kind::object;
        if (!object([&](std::string_view) { return value(nullptr); })) return false;
        break;
      case '[':
        v.kind = Kind::array;
        if (!array()) return false;
        break;
      case 't':
        v.kind = Kind::boolean;
        if (!literal("true")) return false;
        break;
      case 'f':
        v.kind = Kind::boolean;
        if (!literal("false")) return false;
        break;
      case 'n':
        v.kind = Kind::null;
        if (!literal("null")) return false;
        break;
      // Stray characters come here as well, and number refuses what does not start with a minus or
      // a digit.
      default: return number(slot);
    }
    if (slot) *slot = v;
    return true;
  }
};

}  // namespace

bool scan_config_fields(std::string_view text, ConfigFields& out, std::string& storage) {
  out = ConfigFields{};
  // Reusing a storage ends the life of the views that an earlier scan put into it.
  storage.clear();
  storage.reserve(text.size());  // nothing unescaped is longer than its source
  return ConfigScanner(text, storage).top(out);
}

ConfigFields config_fields_of(const Json& config) {
  ConfigFields out;
  if (!config.is_object()) return out;
  for (const auto& t : kTextKeys) {
    auto it = config.find(std::string(t.key));
    if (it != config.end()) out.*t.slot = value_of(*it);
  }
  // Does for a parsed document what ConfigScanner::nested does for text: self gets the value's
  // kind, and members are read only from an object.
  auto nested = [&config](std::string_view key, auto& owner, const auto& table) {
    auto it = config.find(std::string(key));
    if (it == config.end()) return;
    owner.self = value_of(*it);
    if (it->is_object()) take_members(*it, owner, table);
  };
  for (const auto& r : kResolutionKeys) nested(r.key, out.*r.slot, kResolutionMembers);
  nested(kStyleKey, out.style, kStyleMembers);
  return out;
}

}  // namespace lumetra::project
