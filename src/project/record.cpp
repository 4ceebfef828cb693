/*
 * Turns a project folder into a ProjectRecord and writes the record back as the folder's
 * configuration file. Reading loads the file's text, takes field views from it and picks each
 * value from its accepted spellings, with a default when none is usable, so only an unreadable or
 * unparsable file fails. The views point into buffers owned by read_project_record, which must
 * stay alive until the record is filled. Separate strict readers turn command arguments into the
 * same structures and report the first wrong field.
 */
#include "project/record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <ctime>

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <sodium.h>

#include "config.h"
#include "project/config_fields.h"
#include "util/unicode.h"

namespace lumetra::project {

namespace {

Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

// Null gives an empty optional, while another non-string value is an error; the array form needs
// this because its positions cannot be left out.
std::expected<std::optional<std::string>, std::string> optional_string(const Json& v) {
  if (v.is_null()) return std::optional<std::string>{};
  if (!v.is_string()) return std::unexpected(util::invalid_type(v, "a string"));
  return std::optional<std::string>(v.get<std::string>());
}

std::string hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

// Needs at least 32 characters, as substr throws when its start lies past the end.
// "0123456789abcdef0123456789abcdef" becomes "01234567-89ab-cdef-0123-456789abcdef".
std::string hyphenate(std::string_view hex32) {
  return std::string(hex32.substr(0, 8)) + "-" + std::string(hex32.substr(8, 4)) + "-" +
         std::string(hex32.substr(12, 4)) + "-" + std::string(hex32.substr(16, 4)) + "-" +
         std::string(hex32.substr(20, 12));
}

std::string slashes(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Empty pieces are dropped, so leading, doubled and trailing slashes vanish: "/a//b/" gives "a"
// and "b".
std::vector<std::string> split_pieces(std::string_view p) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= p.size()) {
    const auto end = p.find('/', start);
    const auto piece = p.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty()) out.emplace_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Joins the pieces from index from onwards: {"projects", "demo", "assets", "a.png"} from 2 gives
// "assets/a.png". Nothing left to join gives nullopt, so callers never get an empty path.
std::optional<std::string> join_normalised(const std::vector<std::string>& pieces, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    while (!piece.empty() && piece.front() == '/') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '/') piece.remove_suffix(1);
    if (piece.empty()) continue;
    if (!out.empty()) out.push_back('/');
    out.append(piece);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The first string that is not blank after trimming wins, so the order of the list is the priority
// of the spellings. Absent, null and non-string values are passed over. The result is a view into
// the configuration buffers and must be copied before they change.
std::optional<std::string_view> text_of(std::initializer_list<const ConfigValue*> values) {
  for (const ConfigValue* v : values) {
    if (v->kind != ConfigValue::Kind::string) continue;
    const auto t = util::trim(v->text);
    if (!t.empty()) return t;
  }
  return std::nullopt;
}

std::string text_or(std::initializer_list<const ConfigValue*> values, std::string_view fallback) {
  const auto t = text_of(values);
  return std::string(t ? *t : fallback);
}

// Checks the range before narrowing: 4294967295 is accepted, while 4294967296, negative numbers
// and fractions give nullopt instead of a wrapped value.
std::optional<std::uint32_t> u32_of(const ConfigValue& v) {
  if (v.kind == ConfigValue::Kind::number_unsigned && v.u <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(v.u);
  if (v.kind == ConfigValue::Kind::number_integer && v.i >= 0 && v.i <= 0xFFFFFFFFll) return static_cast<std::uint32_t>(v.i);
  return std::nullopt;
}

// The first spelling that is present decides alone. If it is no object, or lacks a usable width or
// height, the whole default is returned and later spellings are not tried: {"width": 1920} without
// a height gives 1280 by 720, not 1920 by 720.
ProjectResolution read_record_resolution(const ConfigFields& config) {
  for (const ConfigResolution* res : {&config.videoResolution, &config.video_resolution, &config.imageResolution,
                                      &config.image_resolution}) {
    if (res->self.kind == ConfigValue::Kind::absent) continue;
    if (res->self.kind != ConfigValue::Kind::object) return default_resolution();
    auto w = u32_of(res->width);
    auto h = u32_of(res->height);
    if (!w || !h) return default_resolution();
    ProjectResolution r;
    r.width = *w;
    r.height = *h;
    r.aspectRatio = text_or({&res->aspectRatio, &res->aspect_ratio}, "");
    r.description = text_or({&res->description}, "");
    r.name = text_or({&res->name}, "");
    return r;
  }
  return default_resolution();
}

std::optional<std::string> optional_text_of(std::initializer_list<const ConfigValue*> values) {
  if (auto t = text_of(values)) return std::string(*t);
  return std::nullopt;
}

// Without a style object the default style is used whole; with one, only a missing name falls back
// to the default and the other members stay empty.
ProjectStyle read_record_style(const ConfigFields& config, const fs::path& folder, const std::string& folder_text) {
  const ConfigStyle& s = config.style;
  if (s.self.kind != ConfigValue::Kind::object) return default_project_style();
  ProjectStyle style;
  if (auto name = text_of({&s.name})) style.name = std::string(*name);
  else style.name = default_project_style().name;
  style.description = optional_text_of({&s.description});
  style.imgUrl = optional_text_of({&s.imgUrl, &s.img_url});
  style.bgColor = optional_text_of({&s.bgColor, &s.bg_color});
  if (auto stored = text_of({&s.imgPath, &s.img_path})) {
    // The stored path is reduced to its part inside the project and put under the folder's present
    // location, so an image is still found after the project was moved. A path that cannot be
    // reduced leaves imgPath empty.
    if (auto rel = rebase_project_style_image_path(folder, *stored)) style.imgPath = folder_text + "/" + *rel;
  }
  return style;
}

// at_fd and rel as for fstatat.
std::optional<std::string> folder_mtime_text(int at_fd, const char* rel) {
  struct stat st {};
  // Flags 0 follow a symbolic link, so the time is that of the target folder.
  if (::fstatat(at_fd, rel, &st, 0) != 0) return std::nullopt;
  std::tm tm{};
  const std::time_t t = st.st_mtim.tv_sec;
  if (!::localtime_r(&t, &tm)) return std::nullopt;
  char buf[64];
  if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0) return std::nullopt;
  return std::string(buf);
}

// One type name is stored under another spelling: "精品流程-流水线模式V2" is written as "精品流程--流水线模式".
// Other types are only trimmed.
std::string stored_project_type(std::string_view type) {
  const auto t = util::trim(type);
  if (t == "精品流程-流水线模式V2") return "精品流程--流水线模式";
  return std::string(t);
}

// The configuration file's text into text; false when its metadata cannot be read. Plain system calls:
// a listing reads one per project. folder names it in errors; at_fd and rel locate it as for openat.
Outcome<bool> read_config_text(const fs::path& folder, int at_fd, const char* rel, std::string& text) {
  auto failed = [&folder](int err) {
    return fail_with("读取项目配置失败", "Failed to read the project configuration",
                     AppError::io(folder / kConfigFileName, std::error_code(err, std::generic_category())));
  };
  const int fd = ::openat(at_fd, rel, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved first because the fstatat below may overwrite it. That call separates the two
    // cases: no reachable file means a project without configuration, while a file that exists but
    // cannot be opened is an error.
    const int err = errno;
    struct stat st {};
    if (::fstatat(at_fd, rel, &st, 0) != 0) return false;
    return failed(err);
  }
  char buf[8192];
  // Reads in blocks until read returns 0. An interrupted call is repeated, and any other failure
  // closes the descriptor before returning, with errno saved because close may change it.
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return failed(err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// The fields of the folder's configuration (all absent without one). text, storage and document hold
// what the fields point into.
VoidOutcome read_config(const fs::path& folder, int at_fd, const char* rel, std::string& text, std::string& storage,
                        Json& document, ConfigFields& fields) {
  // A missing file is a success that leaves fields untouched, so the caller then sees only absent
  // values and uses its defaults.
  LUMETRA_TRY(const bool present, read_config_text(folder, at_fd, rel, text));
  if (!present) return {};
  if (!util::is_valid_utf8(text)) {
    return fail_with("读取项目配置失败", "Failed to read the project configuration",
                     AppError::io(folder / kConfigFileName, "stream did not contain valid UTF-8"));
  }
  // The scan takes the fields straight from the text and spares building a JSON tree. When it
  // declines, the full parser decides whether the text is an error or is read the slower way.
  if (scan_config_fields(text, fields, storage)) return {};
  auto parsed = util::parse(text);
  if (!parsed) {
    return fail_with("读取项目配置失败", "Failed to read the project configuration",
                     AppError::json(folder / kConfigFileName, parsed.error()));
  }
  // The tree must reach the caller's document before the fields are taken, since they point into
  // it; taken from the local parsed value they would dangle on return.
  document = std::move(*parsed);
  fields = config_fields_of(document);
  return {};
}

}  // namespace

Json to_json(const ProjectResolution& r) {
  return Json{{"width", r.width}, {"height", r.height}, {"aspectRatio", r.aspectRatio},
              {"description", r.description}, {"name", r.name}};
}

Json to_json(const ProjectStyle& s) {
  return Json{{"name", s.name}, {"description", optional_text(s.description)}, {"imgUrl", optional_text(s.imgUrl)},
              {"bgColor", optional_text(s.bgColor)}, {"imgPath", optional_text(s.imgPath)}};
}

// Copies the record so that the overload below can move the strings out of the copy and leave the
// caller's record intact.
Json to_json(const ProjectRecord& r) { return to_json(ProjectRecord(r)); }

// Built member by member: a listing converts thousands of records, and the brace-list form copies
// every value twice.
Json to_json(ProjectRecord&& r) {
  Json out(Json::value_t::object);
  auto& o = out.get_ref<Json::object_t&>();
  // The reserve matches the 13 members appended below; adjust it when a member is added. The
  // nested objects do the same with 5.
  o.reserve(13);
  o.emplace_back("id", std::move(r.id));
  o.emplace_back("projectName", std::move(r.projectName));
  o.emplace_back("projectType", std::move(r.projectType));
  o.emplace_back("projectMode", std::move(r.projectMode));
  {
    Json res(Json::value_t::object);
    auto& ro = res.get_ref<Json::object_t&>();
    ro.reserve(5);
    ro.emplace_back("width", r.videoResolution.width);
    ro.emplace_back("height", r.videoResolution.height);
    ro.emplace_back("aspectRatio", std::move(r.videoResolution.aspectRatio));
    ro.emplace_back("description", std::move(r.videoResolution.description));
    ro.emplace_back("name", std::move(r.videoResolution.name));
    o.emplace_back("videoResolution", std::move(res));
  }
  {
    // Moves the text out when there is one and writes null otherwise, so the key is present in
    // either case.
    auto text = [](std::optional<std::string>& v) { return v ? Json(std::move(*v)) : Json(nullptr); };
    Json style(Json::value_t::object);
    auto& so = style.get_ref<Json::object_t&>();
    so.reserve(5);
    so.emplace_back("name", std::move(r.style.name));
    so.emplace_back("description", text(r.style.description));
    so.emplace_back("imgUrl", text(r.style.imgUrl));
    so.emplace_back("bgColor", text(r.style.bgColor));
    so.emplace_back("imgPath", text(r.style.imgPath));
    o.emplace_back("style", std::move(style));
  }
  o.emplace_back("scriptLanguage", std::move(r.scriptLanguage));
  o.emplace_back("redrawTarget", std::move(r.redrawTarget));
  o.emplace_back("redrawStylePrompt", std::move(r.redrawStylePrompt));
  o.emplace_back("characterReferenceImageMode", std::move(r.characterReferenceImageMode));
  o.emplace_back("projectPath", std::move(r.projectPath));
  o.emplace_back("createdAt", std::move(r.createdAt));
  o.emplace_back("updatedAt", std::move(r.updatedAt));
  return out;
}

// Unlike the configuration readers, this one has no defaults: a missing or mistyped member is
// returned as an error. The array form takes exactly five elements in the order width, height,
// aspectRatio, description, name.
std::expected<ProjectResolution, std::string> read_project_resolution(const Json& v) {
  constexpr std::string_view kName = "struct ProjectResolution";
  ProjectResolution r;
  if (v.is_array()) {
    if (v.size() != 5) return std::unexpected(invalid_length(v.size(), "struct ProjectResolution with 5 elements"));
    LUMETRA_TRY(r.width, util::read_as<std::uint32_t>(v[0]));
    LUMETRA_TRY(r.height, util::read_as<std::uint32_t>(v[1]));
    LUMETRA_TRY(r.aspectRatio, util::read_as<std::string>(v[2]));
    LUMETRA_TRY(r.description, util::read_as<std::string>(v[3]));
    LUMETRA_TRY(r.name, util::read_as<std::string>(v[4]));
    return r;
  }
  if (!v.is_object()) return std::unexpected(util::invalid_type(v, kName));
  util::ObjectReader o(v);
  LUMETRA_TRY(r.width, o.required<std::uint32_t>("width"));
  LUMETRA_TRY(r.height, o.required<std::uint32_t>("height"));
  LUMETRA_TRY(r.aspectRatio, o.required<std::string>("aspectRatio"));
  LUMETRA_TRY(r.description, o.required<std::string>("description"));
  LUMETRA_TRY(r.name, o.required<std::string>("name"));
  return r;
}

// Only the name is required in object form. The array form still needs all five positions, with
// null standing for an empty one.
std::expected<ProjectStyle, std::string> read_project_style(const Json& v) {
  ProjectStyle s;
  if (v.is_array()) {
    if (v.size() != 5) return std::unexpected(invalid_length(v.size(), "struct ProjectStyle with 5 elements"));
    LUMETRA_TRY(s.name, util::read_as<std::string>(v[0]));
    LUMETRA_TRY(s.description, optional_string(v[1]));
    LUMETRA_TRY(s.imgUrl, optional_string(v[2]));
    LUMETRA_TRY(s.bgColor, optional_string(v[3]));
    LUMETRA_TRY(s.imgPath, optional_string(v[4]));
    return s;
  }
  if (!v.is_object()) return std::unexpected(util::invalid_type(v, "struct ProjectStyle"));
  util::ObjectReader o(v);
  LUMETRA_TRY(s.name, o.required<std::string>("name"));
  LUMETRA_TRY(s.description, o.optional<std::string>("description"));
  LUMETRA_TRY(s.imgUrl, o.optional<std::string>("imgUrl"));
  LUMETRA_TRY(s.bgColor, o.optional<std::string>("bgColor"));
  LUMETRA_TRY(s.imgPath, o.optional<std::string>("imgPath"));
  return s;
}

std::expected<ProjectInput, std::string> read_project_input(const Json& v) {
  ProjectInput in;
  if (v.is_array()) {
    // The last two elements, redrawTarget and redrawStylePrompt, may be left off: six elements
    // leave both empty, seven fill only the first. This mirrors their empty defaults in the object
    // form.
    if (v.size() < 6 || v.size() > 8) {
      return std::unexpected(invalid_length(v.size(), "struct ProjectInput with 8 elements"));
    }
    LUMETRA_TRY(in.projectName, util::read_as<std::string>(v[0]));
    LUMETRA_TRY(in.projectType, util::read_as<std::string>(v[1]));
    LUMETRA_TRY(in.projectMode, util::read_as<std::string>(v[2]));
    LUMETRA_TRY(in.videoResolution, read_project_resolution(v[3]));
    LUMETRA_TRY(in.style, read_project_style(v[4]));
    LUMETRA_TRY(in.scriptLanguage, util::read_as<std::string>(v[5]));
    if (v.size() > 6) {
      LUMETRA_TRY(in.redrawTarget, util::read_as<std::string>(v[6]));
    }
    if (v.size() > 7) {
      LUMETRA_TRY(in.redrawStylePrompt, util::read_as<std::string>(v[7]));
    }
    return in;
  }
  if (!v.is_object()) return std::unexpected(util::invalid_type(v, "struct ProjectInput"));
  util::ObjectReader o(v);
  LUMETRA_TRY(in.projectName, o.required<std::string>("projectName"));
  LUMETRA_TRY(in.projectType, o.required<std::string>("projectType"));
  LUMETRA_TRY(in.projectMode, o.required<std::string>("projectMode"));
  // The nested objects are fetched with find because they go through their own readers, so the
  // missing-field message is made here.
  const Json* res = o.find("videoResolution");
  if (!res) return std::unexpected(std::string("missing field `videoResolution`"));
  LUMETRA_TRY(in.videoResolution, read_project_resolution(*res));
  const Json* style = o.find("style");
  if (!style) return std::unexpected(std::string("missing field `style`"));
  LUMETRA_TRY(in.style, read_project_style(*style));
  LUMETRA_TRY(in.scriptLanguage, o.required<std::string>("scriptLanguage"));
  LUMETRA_TRY(in.redrawTarget, o.with_default<std::string>("redrawTarget", ""));
  LUMETRA_TRY(in.redrawStylePrompt, o.with_default<std::string>("redrawStylePrompt", ""));
  return in;
}

ProjectResolution default_resolution() {
  return ProjectResolution{1280, 720, "16:9", std::string(distribution::pick("横屏 16:9", "Landscape 16:9")), "1280_720"};
}

ProjectStyle default_project_style() {
  ProjectStyle s;
  s.name = std::string(distribution::pick("默认风格", "Default style"));
  return s;
}

std::string format_local_timestamp(std::int64_t seconds) {
  std::tm tm{};
  const std::time_t t = static_cast<std::time_t>(seconds);
  ::localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string project_timestamp() { return format_local_timestamp(std::time(nullptr)); }

// The counterpart of text_of for a JSON tree: keys are tried in order, and blank or non-string
// values are skipped. It returns a copy, so the result does not depend on the tree.
std::optional<std::string> read_config_text_field(const Json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return std::nullopt;
  for (auto key : keys) {
    auto it = object.find(std::string(key));
    if (it == object.end() || !it->is_string()) continue;
    const auto& s = it->get_ref<const std::string&>();
    auto t = util::trim(s);
    if (!t.empty()) return std::string(t);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> read_config_u32_field(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(std::string(key));
  if (it == object.end()) return std::nullopt;
  // Unsigned is tested first because is_number_integer is true for unsigned values too; the second
  // branch is left with signed ones, where negatives must be refused.
  if (it->is_number_unsigned()) {
    const auto n = it->get<std::uint64_t>();
    if (n <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(n);
    return std::nullopt;
  }
  if (it->is_number_integer()) {
    const auto n = it->get<std::int64_t>();
    if (n >= 0 && n <= 0xFFFFFFFFll) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

// Reduces a stored image path to one relative to the project, trying the rules from most to least
// specific. Backslashes become slashes first, so Windows paths split the same way. Web addresses,
// blank text and the project folder itself give nullopt.
std::optional<std::string> rebase_project_style_image_path(const fs::path& project_dir, std::string_view stored) {
  const std::string p = slashes(util::trim(stored));
  if (p.empty() || p.starts_with("http://") || p.starts_with("https://")) return std::nullopt;
  std::string r = slashes(util::trim(display_path(project_dir)));
  while (!r.empty() && r.back() == '/') r.pop_back();
  if (p == r) return std::nullopt;
  const auto pieces = split_pieces(p);
  // Inside the present folder: with "/data/demo", "/data/demo/assets/a.png" gives "assets/a.png".
  // The test for the slash keeps "/data/demo2/a.png" from matching.
  if (!r.empty() && p.size() > r.size() && p.starts_with(r) && p[r.size()] == '/') {
    return join_normalised(split_pieces(std::string_view(p).substr(r.size() + 1)), 0);
  }
  // The same project under another root: for a folder named "demo",
  // "D:\old\Projects\demo\output\x.png" splits into six pieces, matches at index 2 and gives
  // "output/x.png". The bound i + 2 ensures that something follows the folder name, which is
  // compared with its case.
  const auto last = project_dir.filename().native();
  if (!last.empty() && util::is_valid_utf8(last)) {
    for (std::size_t i = 0; i + 2 < pieces.size(); ++i) {
      if (util::ascii_lower(pieces[i]) == "projects" && pieces[i + 1] == last) return join_normalised(pieces, i + 2);
    }
  }
  // Otherwise the path is cut at a known subfolder, which is kept: "/old/place/assets/env/a.png"
  // gives "assets/env/a.png". The whole path is searched for "assets" before "output" is tried.
  for (const char* anchor : {"assets", "output"}) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (util::ascii_lower(pieces[i]) == anchor) return join_normalised(pieces, i);
    }
  }
  // An absolute path that matched no rule, such as "/tmp/a.png" or "C:/a.png", lies outside the
  // project and is refused. A relative one such as "covers/a.png" is kept.
  if (p.front() == '/' || (p.size() > 1 && p[1] == ':')) return std::nullopt;
  return join_normalised(pieces, 0);
}

// The same name gives the same id on every read, so a project without a stored code keeps its id
// until it is renamed.
std::string derived_project_id(std::string_view name) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(name.data()), name.size());
  return hyphenate(hex(digest, 16));
}

// One generator per thread, since a shared one would need locking.
std::string random_project_id() {
  thread_local boost::uuids::random_generator gen;
  return boost::uuids::to_string(gen());
}

// Only ASCII letters are raised, by subtracting 32. read_project_record undoes this by lowering
// the 32 digits and putting the hyphens back.
std::string project_code(std::string_view id) {
  std::string out;
  for (char c : id) {
    if (c == '-') continue;
    out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  }
  return out;
}

Outcome<ProjectRecord> read_project_record(const fs::path& folder, std::string_view folder_name, int parent_fd) {
  const bool relative = parent_fd != AT_FDCWD;
  // With a parent descriptor the system calls get just the folder's name, resolved against that
  // descriptor; otherwise they get the full path. folder itself still serves for error texts and
  // projectPath, so both arguments must name the same folder.
  const std::string rel_folder = relative ? std::string(folder_name) : folder.native();
  const std::string rel_file = rel_folder + "/" + std::string(kConfigFileName);
  // Kept per thread: a listing reads thousands of files of about the same size.
  thread_local std::string text, storage;
  if (text.capacity() > (1u << 20)) text = std::string();  // not for an odd huge file
  if (storage.capacity() > (1u << 20)) storage = std::string();
  // read_config_text appends, so the previous project's text must be cleared; clear keeps the
  // capacity for reuse.
  text.clear();
  // Declared here because config may point into it until the last field is copied below.
  Json document;
  ConfigFields config;
  LUMETRA_CHECK(read_config(folder, parent_fd, rel_file.c_str(), text, storage, document, config));
  ProjectRecord r;
  r.projectPath = display_path(folder);
  // updatedAt is the folder's modification time, not a stored value, and falls back to the current
  // time. It is set before createdAt, which uses it when the file has no creation time.
  if (auto mtime = folder_mtime_text(parent_fd, rel_folder.c_str())) r.updatedAt = std::move(*mtime);
  else r.updatedAt = project_timestamp();
  r.projectName = text_or({&config.projectName, &config.project_name}, folder_name);
  r.projectType = text_or({&config.projectType, &config.project_type}, kDefaultProjectType);
  r.projectMode = text_or({&config.projectMode, &config.project_mode}, kDefaultProjectMode);
  r.videoResolution = read_record_resolution(config);
  r.style = read_record_style(config, folder, r.projectPath);
  r.scriptLanguage = text_or({&config.scriptLanguage, &config.script_language}, kDefaultScriptLanguage);
  r.redrawTarget = text_or({&config.redrawTarget, &config.redraw_target}, "");
  r.redrawStylePrompt =
      text_or({&config.redrawStylePrompt, &config.redraw_style_prompt, &config.redraw_style_prompt_zh}, "");
  r.characterReferenceImageMode =
      text_or({&config.characterReferenceImageMode, &config.character_reference_image_mode}, "");
  r.createdAt = text_or({&config.createdAt, &config.created_at, &config.createdTime, &config.created_time}, r.updatedAt);
  // A stored code counts only if it is exactly 32 hexadecimal digits. Otherwise the id comes from
  // projectName, which must therefore be set by now.
  const auto code = text_of({&config.projectCode, &config.project_code});
  const bool code_ok = code && code->size() == 32 && std::all_of(code->begin(), code->end(), [](unsigned char c) {
                         return std::isxdigit(c) != 0;
                       });
  r.id = code_ok ? hyphenate(util::ascii_lower(*code)) : derived_project_id(r.projectName);
  return r;
}

VoidOutcome ensure_project_structure(const fs::path& folder) {
  static constexpr std::array<std::string_view, 9> kSkeleton = {
      "assets", "assets/script", "assets/characters", "assets/env", "assets/audios",
      "assets/pre_clipped", "output", "output/videos", "output/images"};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail_with("创建项目目录失败", "Failed to create the project directory", ec);
  // Existing folders are no error, so this can run on a complete project and only adds what is
  // missing. It stops at the first failure and leaves the folders made so far.
  for (auto sub : kSkeleton) {
    fs::create_directories(folder / sub, ec);
    if (ec) return fail_with("创建项目目录失败", "Failed to create the project directory", ec);
  }
  return {};
}

VoidOutcome write_project_config_file(const ProjectRecord& record) {
  const fs::path folder(record.projectPath);
  LUMETRA_CHECK(ensure_project_structure(folder));
  std::optional<std::string> img_path;
  // The file holds the image path relative to the project, while the record holds it under
  // projectPath; read_record_style joins them again. A path that cannot be reduced is stored as
  // null.
  if (record.style.imgPath) img_path = rebase_project_style_image_path(folder, *record.style.imgPath);
  Json resolution{{"width", record.videoResolution.width},
                  {"height", record.videoResolution.height},
                  {"aspect_ratio", record.videoResolution.aspectRatio},
                  {"description", record.videoResolution.description},
                  {"name", record.videoResolution.name}};
  // The keys are the underscore spellings, which read_project_record accepts beside the camelCase
  // ones. The resolution is written under both names, and the reader takes the video one first.
  // projectPath and updatedAt are left out because reading derives them from the folder.
  Json file{{"project_code", project_code(record.id)},
            {"project_name", record.projectName},
            {"project_type", stored_project_type(record.projectType)},
            {"project_mode", record.projectMode},
            {"script_language", record.scriptLanguage},
            {"redraw_target", record.redrawTarget},
            {"redraw_style_prompt", record.redrawStylePrompt},
            {"video_resolution", resolution},
            {"image_resolution", resolution},
            {"style",
             {{"name", record.style.name},
              {"description", optional_text(record.style.description)},
              {"img_url", optional_text(record.style.imgUrl)},
              {"bg_color", optional_text(record.style.bgColor)},
              {"img_path", optional_text(img_path)}}},
            {"created_time", record.createdAt},
            {"character_reference_image_mode", record.characterReferenceImageMode},
            {"version", "1.0"}};
  if (auto w = config::write_json_file(folder / kConfigFileName, file); !w) {
    return fail_with("写入项目配置失败", "Failed to write the project configuration", w.error());
  }
  return {};
}

}  // namespace lumetra::project
