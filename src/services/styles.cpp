/*
 * Keeps custom styles in a local JSON file and overlays them on presets. Each change to the file
 * takes custom_styles_lock, loads the list, filters it by identity and writes the whole list back
 * through write_styles. An entry is either a plain custom style or a local override, tied to a
 * preset by remote id or original name. Keys may come in camelCase or snake_case, so lookups try
 * both spellings and the normalising functions fill in some missing ones.
 * build_select_style_response works on lists passed to it, so callers load and fetch first.
 */
#include "services/styles.h"

#include <ctime>

#include "log.h"

#include <set>

#include <fmt/format.h>

#include "config.h"
#include "services/authenticated.h"
#include "services/percent_encoding.h"
#include "util/unicode.h"

namespace lumetra::services::lumetra {

namespace fs = std::filesystem;

namespace {

const Json* find_key(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  return it == obj.end() ? nullptr : &*it;
}

// The first of two spellings that is present.
const Json* find_either(const Json& obj, std::string_view a, std::string_view b) {
  // A key that is present wins even when it holds null; the second spelling is not tried then.
  if (const Json* v = find_key(obj, a)) return v;
  return find_key(obj, b);
}

// Reads decimal digits with an optional leading plus; empty text, a lone plus or any other
// character gives nullopt.
std::optional<std::uint64_t> parse_u64_text(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic wraps silently. With v at
    // 1844674407370955161, digit 5 gives the largest 64-bit value and passes; for digit 6 the
    // limit drops to 1844674407370955160 and the text is rejected.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Trimmed non-empty text, or an integer's decimal text.
std::optional<std::string> identifier_text(const Json& v) {
  // The text " 17 " and the number 17 both give "17", so they compare equal.
  if (v.is_string()) {
    std::string t = util::trim_copy(v.get_ref<const std::string&>());
    if (!t.empty()) return t;
    return std::nullopt;
  }
  return json_value_to_id_string(v);
}

bool is_http_url(std::string_view s) { return s.starts_with("http://") || s.starts_with("https://"); }

// A file that exists but does not read as a styles document was read as empty: keep it beside under
// "custom_style.json.corrupt-<YYYYMMDD-HHMMSS>" before the rewrite replaces every style it holds.
void keep_unreadable_styles_file() {
  const fs::path file = custom_styles_file_path();
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone still counts as
  // existing.
  if (!fs::exists(fs::symlink_status(file, ec))) return;
  auto doc = config::read_json_file(file);
  // An object without "styles" passes as an empty document; "styles" of another type does not,
  // because the loader would ignore its content.
  if (doc && doc->is_object() && (!doc->contains("styles") || (*doc)["styles"].is_array())) return;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const fs::path kept = file.parent_path() / (file.filename().native() + ".corrupt-" + stamp);
  fs::rename(file, kept, ec);
  if (ec) {
    log::warn("lumetra_lib::styles", "custom styles file {} is unreadable and could not be kept aside: {}",
              display_path(file), os_error_text(ec));
  } else {
    log::warn("lumetra_lib::styles", "custom styles file {} was unreadable ({}); kept as {}", display_path(file),
              doc ? std::string("not a styles document") : doc.error().display(), display_path(kept));
  }
}

// Replaces the whole document, so the caller must hold custom_styles_lock() from the load onwards
// and pass each entry it wants to keep. Other top-level keys are not carried over.
VoidResult write_styles(const std::vector<Json>& styles) {
  keep_unreadable_styles_file();
  Json doc = Json::object();
  doc["styles"] = Json::array();
  for (const auto& s : styles) doc["styles"].push_back(s);
  return config::write_json_file(custom_styles_file_path(), doc);
}

// A relative picture path may not climb out of the assets folder.
bool climbs_out(std::string_view relative) {
  // Whole components are compared: "a/../b" is refused, while "a..b/c.png" is allowed.
  for (const auto& part : fs::path(std::string(relative))) {
    if (part == "..") return true;
  }
  return false;
}

}  // namespace

fs::path styles_assets_dir() { return config::get_app_config_dir() / "assets"; }
fs::path custom_styles_file_path() { return styles_assets_dir() / "custom_style.json"; }

// The mutex is never freed, so it stays usable while static objects are destroyed at exit. It is
// not recursive: a caller holding it must not call the save, delete or remove functions, which
// lock it themselves.
std::mutex& custom_styles_lock() {
  static auto* m = new std::mutex();
  return *m;
}

boost::asio::awaitable<Result<std::vector<Json>>> list_styles(std::optional<std::string> region) {
  std::string path = "/member/style/list";
  if (region) {
    // " cn " becomes "?region=CN"; a blank region adds no query.
    std::string r = util::trim_copy(*region);
    if (!r.empty()) {
      for (char& c : r) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      path += "?region=" + percent_encode(r);
    }
  }
  LUMETRA_CO_TRY(auto data, co_await get_with_auth(Method::Get, std::move(path), std::nullopt, std::chrono::seconds(30)));
  std::vector<Json> out;
  // A reply that is not an array gives an empty list, not an error.
  if (data.is_array()) {
    for (auto& v : data) out.push_back(std::move(v));
  }
  co_return out;
}

// A missing, unreadable or misshapen file gives an empty list, so callers cannot tell these from
// having no styles. No lock is taken here.
std::vector<Json> load_custom_styles_lossy() {
  auto doc = config::read_json_file(custom_styles_file_path());
  std::vector<Json> out;
  if (!doc || !doc->is_object()) return out;
  auto it = doc->find("styles");
  if (it == doc->end() || !it->is_array()) return out;
  for (auto& v : *it) out.push_back(v);
  return out;
}

std::optional<std::string> json_value_to_id_string(const Json& value) {
  // Unsigned is tested first because is_number_integer is also true for unsigned values, and one
  // above the signed maximum would turn negative. Fractions and text give nullopt.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return std::nullopt;
}

// Turns an integer id into text and adds snake_case keys without overwriting existing ones: an id
// of 17 becomes "17", and imgUrl is copied to img_url only if that is absent.
Json normalize_style_keys(Json value) {
  if (!value.is_object()) return value;
  if (auto it = value.find("id"); it != value.end()) {
    if (auto s = json_value_to_id_string(*it)) *it = *s;
  }
  if (value.contains("imgUrl") && !value.contains("img_url")) value["img_url"] = value["imgUrl"];
  if (value.contains("bgColor") && !value.contains("bg_color")) value["bg_color"] = value["bgColor"];
  return value;
}

bool is_local_override_style(const Json& value) {
  if (!value.is_object()) return false;
  // A boolean flag settles the question, even when it is false and link keys exist. Without one,
  // the mere presence of a link key, null included, marks an override.
  if (const Json* flag = find_either(value, "isLocalOverride", "is_local_override"); flag && flag->is_boolean()) {
    return flag->get<bool>();
  }
  for (std::string_view k : {"remoteId", "remote_id", "originalName", "original_name"}) {
    if (value.contains(std::string(k))) return true;
  }
  return false;
}

// When both sides have a usable remote id, that comparison alone decides: an entry with "42" does
// not match id 7 even if the names agree. Otherwise the original name is tried, then the current
// name, both trimmed.
bool style_matches_identity(const Json& style, std::optional<std::uint64_t> remote_id,
                            const std::optional<std::string>& name) {
  if (const Json* rid = find_either(style, "remoteId", "remote_id")) {
    std::optional<std::string> text;
    if (rid->is_string() && !util::is_blank(rid->get_ref<const std::string&>())) {
      text = util::trim_copy(rid->get_ref<const std::string&>());
    } else {
      text = json_value_to_id_string(*rid);
    }
    if (text && remote_id) {
      if (auto parsed = parse_u64_text(*text)) return *parsed == *remote_id;
    }
  }
  if (!name) return false;
  const std::string wanted = util::trim_copy(*name);
  if (const Json* original = find_either(style, "originalName", "original_name"); original && original->is_string()) {
    const std::string t = util::trim_copy(original->get_ref<const std::string&>());
    if (!t.empty() && t == wanted) return true;
  }
  const Json* n = find_key(style, "name");
  return n && n->is_string() && util::trim_copy(n->get_ref<const std::string&>()) == wanted;
}

Json normalize_custom_style_value(Json value) {
  value = normalize_style_keys(std::move(value));
  if (!value.is_object()) return value;
  if (!value.contains("sourceType")) value["sourceType"] = "CUSTOM";
  if (!value.contains("source_type")) value["source_type"] = "CUSTOM";
  const Json* url = find_either(value, "img_url", "imgUrl");
  if (url && url->is_string()) {
    const std::string& s = url->get_ref<const std::string&>();
    // Only a non-blank relative path gets a local path: "imgs/a.png" is joined to the assets
    // folder. An img_path or imgPath already present is kept.
    if (!util::is_blank(s) && !is_http_url(s) && !s.starts_with("/") && !climbs_out(s)) {
      // JSON text must be UTF-8, which a native path need not be.
      const std::string local = util::to_valid_utf8((styles_assets_dir() / s).string());
      if (!value.contains("img_path")) value["img_path"] = local;
      if (!value.contains("imgPath")) value["imgPath"] = local;
    }
  }
  return value;
}

// Prepares the picture first, outside the lock, then replaces the matching entries under it. The
// file keeps the relative "imgs/..." form; the returned value is the normalised one with the full
// path added.
Result<Json> save_custom_style_locally(const std::string& name, const std::string& description,
                                       const std::optional<std::string>& image_source,
                                       std::optional<std::uint64_t> remote_id,
                                       const std::optional<std::string>& original_name) {
  std::optional<std::string> picture;
  if (image_source && !util::is_blank(*image_source)) {
    const std::string source = util::trim_copy(*image_source);
    std::error_code ec;
    // A web address, or text that names no existing file, is stored as given and nothing is
    // copied.
    if (is_http_url(source) || !fs::exists(fs::path(source), ec)) {
      picture = source;
    } else {
      const fs::path from(source);
      std::string ext;
      const std::string file_name = from.filename().string();
      if (const auto dot = file_name.rfind('.'); dot != std::string::npos && util::is_valid_utf8(file_name)) {
        ext = file_name.substr(dot + 1);
      }
      // The picture is named after the style: "My Style" with cat.png gives "My_Style.png".
      // Replacing separators keeps a name such as "a/b" from pointing into a subfolder.
      std::string base = name;
      for (char& c : base) {
        if (c == ' ' || c == '/' || c == '\\') c = '_';
      }
      const std::string target_name = ext.empty() ? base : base + "." + ext;
      const fs::path dir = styles_assets_dir() / "imgs";
      fs::create_directories(dir, ec);
      if (ec) return std::unexpected(AppError::io(dir, ec));
      const fs::path target = dir / target_name;
      // copy_file reports an error when source and target are the same file, so saving with the
      // stored picture as source skips the copy.
      if (from.lexically_normal() != target.lexically_normal()) {
        fs::copy_file(from, target, fs::copy_options::overwrite_existing, ec);
        if (ec) {
          return std::unexpected(AppError::io_context(
              fmt::format("复制风格图片失败: {} -> {}", display_path(from), display_path(target)), ec));
        }
      }
      picture = "imgs/" + target_name;
    }
  }
  Json style = Json::object();
  style["name"] = name;
  style["description"] = description;
  if (picture) style["img_url"] = *picture;
  // Either link makes the entry a local override; with neither it is a plain custom style.
  if (remote_id || original_name) {
    style["isLocalOverride"] = true;
    if (remote_id) style["remoteId"] = std::to_string(*remote_id);
    if (original_name && !util::is_blank(*original_name)) style["originalName"] = util::trim_copy(*original_name);
  }

  std::lock_guard lock(custom_styles_lock());
  // After a rename the entry to replace is still known by its original name, so that name is
  // preferred. The new name is checked separately in the loop, which also drops older entries
  // carrying exactly that name.
  const std::optional<std::string> identity = original_name ? original_name : std::optional<std::string>(name);
  std::vector<Json> kept;
  // The saved style goes first, so the latest save leads the list.
  kept.push_back(style);
  for (auto& entry : load_custom_styles_lossy()) {
    if (!entry.is_object()) continue;
    if (style_matches_identity(entry, remote_id, identity)) continue;
    if (const Json* n = find_key(entry, "name"); n && n->is_string() && n->get_ref<const std::string&>() == name) continue;
    entry.erase("eng_description");
    kept.push_back(std::move(entry));
  }
  LUMETRA_CHECK(write_styles(kept));
  return normalize_custom_style_value(style);
}

VoidResult delete_custom_style_locally(const std::optional<std::string>& name) {
  if (!name || util::is_blank(*name)) {
    return std::unexpected(
        AppError::localized("style.identity_required", "缺少自定义风格 ID 或名称", "A custom style ID or name is required"));
  }
  const std::string trimmed = util::trim_copy(*name);
  std::lock_guard lock(custom_styles_lock());
  std::vector<Json> kept;
  bool dropped = false;
  for (auto& entry : load_custom_styles_lossy()) {
    // No remote id is passed, so even an override is matched only by its original or current name.
    if (style_matches_identity(entry, std::nullopt, trimmed)) {
      dropped = true;
      continue;
    }
    kept.push_back(std::move(entry));
  }
  if (!dropped) {
    return std::unexpected(AppError::localized("style.not_found", "自定义风格不存在", "The custom style does not exist"));
  }
  return write_styles(kept);
}

// Finding no match is not an error here: the file is rewritten with the same entries, and created
// if it was missing.
VoidResult remove_local_override(std::uint64_t remote_id, const std::optional<std::string>& original_name) {
  std::lock_guard lock(custom_styles_lock());
  std::vector<Json> kept;
  for (auto& entry : load_custom_styles_lossy()) {
    if (!style_matches_identity(entry, remote_id, original_name)) kept.push_back(std::move(entry));
  }
  return write_styles(kept);
}

Result<bool> remove_local_override_if_present(std::uint64_t remote_id, const std::optional<std::string>& original_name) {
  std::lock_guard lock(custom_styles_lock());
  std::vector<Json> kept;
  bool dropped = false;
  for (auto& entry : load_custom_styles_lossy()) {
    if (style_matches_identity(entry, remote_id, original_name)) {
      dropped = true;
      continue;
    }
    kept.push_back(std::move(entry));
  }
  // Returning before the write keeps a call without a match from touching the file.
  if (!dropped) return false;
  LUMETRA_CHECK(write_styles(kept));
  return true;
}

Json default_resolutions() {
  const auto entry = [](std::string_view name, int w, int h, std::string_view ratio, std::string_view desc) {
    Json e = Json::object();
    e["name"] = name;
    e["width"] = w;
    e["height"] = h;
    e["aspect_ratio"] = ratio;
    e["description"] = desc;
    return e;
  };
  return Json::array({entry("1280_960", 1280, 960, "4:3", "默认比例"), entry("1280_720", 1280, 720, "16:9", "Basic HD resolution"),
                      entry("720_1280", 720, 1280, "9:16", "Vertical HD resolution")});
}

// The reply lists plain custom styles first, then overrides without a preset, then the presets
// with overrides applied. Presets are still processed first, because their final names decide
// which plain custom styles are hidden.
Json build_select_style_response(const std::vector<Json>& custom, const std::vector<Json>& presets,
                                 const std::optional<Json>& config_value) {
  Json reply = Json::object();
  reply["video_resolutions"] = default_resolutions();
  reply["img_resolutions"] = default_resolutions();
  reply["styles"] = Json::array();
  // A configured list replaces its default as a whole; the two are not merged.
  if (config_value && config_value->is_object()) {
    if (auto it = config_value->find("video_resolutions"); it != config_value->end()) reply["video_resolutions"] = *it;
    if (auto it = config_value->find("img_resolutions"); it != config_value->end()) reply["img_resolutions"] = *it;
  }
  std::vector<Json> overrides;
  for (const auto& c : custom) {
    if (is_local_override_style(c)) overrides.push_back(c);
  }
  std::set<std::size_t> used;
  std::vector<Json> mapped;
  for (const auto& preset : presets) {
    Json r = normalize_style_keys(preset);
    std::optional<std::size_t> match;
    // The first matching override wins, and one override may match several presets.
    for (std::size_t i = 0; i < overrides.size() && !match; ++i) {
      const Json& o = overrides[i];
      if (!o.is_object()) continue;
      const Json* rid = find_either(o, "remoteId", "remote_id");
      std::optional<std::string> rid_text = rid ? identifier_text(*rid) : std::nullopt;
      // An override with a readable remote id is matched by id alone; its original name is not
      // consulted even when the ids differ.
      if (rid_text) {
        const Json* id = find_key(r, "id");
        if (id && identifier_text(*id) == rid_text) match = i;
        continue;
      }
      const Json* original = find_either(o, "originalName", "original_name");
      const Json* name = find_key(r, "name");
      if (original && original->is_string() && name && name->is_string()) {
        const std::string t = util::trim_copy(original->get_ref<const std::string&>());
        if (!t.empty() && t == util::trim_copy(name->get_ref<const std::string&>())) match = i;
      }
    }
    if (!match) {
      mapped.push_back(std::move(r));
      continue;
    }
    used.insert(*match);
    if (!r.is_object()) {
      mapped.push_back(std::move(r));
      continue;
    }
    const Json& o = overrides[*match];
    // Absent or null override values leave the preset's own value in place.
    for (std::string_view k : {"name", "description", "img_url", "imgUrl", "img_path", "imgPath", "bg_color", "bgColor"}) {
      if (const Json* v = find_key(o, k); v && !v->is_null()) r[std::string(k)] = *v;
    }
    // Both spellings get the override's value. Otherwise an override holding only imgUrl would
    // leave the preset's img_url, and the two keys would name different pictures.
    if (const Json* v = find_either(o, "img_url", "imgUrl"); v && !v->is_null()) {
      r["img_url"] = *v;
      r["imgUrl"] = *v;
    }
    if (const Json* v = find_either(o, "img_path", "imgPath"); v && !v->is_null()) {
      r["img_path"] = *v;
      r["imgPath"] = *v;
    }
    for (std::string_view k : {"remoteId", "remote_id", "originalName", "original_name"}) {
      if (const Json* v = find_key(o, k); v && !v->is_null()) r[std::string(k)] = *v;
    }
    r["isLocalOverride"] = true;
    r["sourceType"] = "CUSTOM";
    r["source_type"] = "CUSTOM";
    mapped.push_back(normalize_custom_style_value(std::move(r)));
  }
  // Names are collected after the overlay: an override renaming preset A to B hides a plain custom
  // style called B, not one called A.
  std::set<std::string> names;
  for (const auto& m : mapped) {
    if (const Json* n = find_key(m, "name"); n && n->is_string()) names.insert(n->get<std::string>());
  }
  Json& styles = reply["styles"];
  for (const auto& c : custom) {
    if (!c.is_object() || is_local_override_style(c)) continue;
    const Json* n = find_key(c, "name");
    if (!n || !n->is_string() || names.contains(n->get<std::string>())) continue;
    styles.push_back(normalize_custom_style_value(c));
  }
  // An override whose preset is not in the list still appears as a style of its own.
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    if (!used.contains(i)) styles.push_back(normalize_custom_style_value(overrides[i]));
  }
  for (auto& m : mapped) styles.push_back(std::move(m));
  return reply;
}

}  // namespace lumetra::services::lumetra
