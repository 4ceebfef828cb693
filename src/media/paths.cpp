/*
 * Checks, compares and derives the paths that media operations read and write. The checks return
 * an error worded for the user and build on one another: the writable check includes the local
 * one, which starts by refusing NUL. Comparison works on text and path components first, and
 * ensure_output_differs adds a second round on resolved paths.
 */
#include "media/paths.h"

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "distribution.h"
#include "error.h"
#include "platform/file_scope.h"
#include "util/unicode.h"

namespace lumetra::media::paths {

namespace {

// Labels arrive in Chinese and double as lookup keys. One without an entry comes back unchanged,
// so a new label needs a row here to read as English.
std::string_view english_label(std::string_view label) {
  if (label == "字幕文件") return "Subtitle file";
  if (label == "媒体文件") return "Media file";
  if (label == "输入视频文件") return "Input video file";
  if (label == "输入音频文件") return "Input audio file";
  return label;
}

// Splits a path for comparison, dropping empty parts and any "." after the first part: "a//b/" and
// "a/./b" both give a, b. A leading "." stays, so "./a" differs from "a", and ".." is kept as
// written.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  bool first = true;
  for (const auto& part : p) {
    const std::string s = part.string();
    if (s.empty() || (s == "." && !first)) continue;
    out.push_back(s);
    first = false;
  }
  return out;
}

// The system cuts a path at a NUL: "x.sh\0.mp4" would pass an extension check and write "x.sh".
MediaVoid refuse_nul(const fs::path& path) {
  if (path.native().find('\0') == std::string::npos) return {};
  std::string shown;
  // Each NUL is shown as a visible \0, so the message holds the whole name.
  for (char c : path.native()) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return std::unexpected(distribution::localized_with_error("路径非法", "Invalid path", shown));
}

MediaVoid invalid_path(const fs::path& path) {
  return std::unexpected(distribution::localized_with_error("路径非法", "Invalid path", display_path(path)));
}

}  // namespace

std::string tool_path(const fs::path& path) { return "file:" + path.string(); }

MediaVoid ensure_local_path(const fs::path& path) {
  LUMETRA_CHECK(refuse_nul(path));
  if (!path.is_absolute()) return invalid_path(path);
  return {};
}

MediaVoid ensure_writable_output(const fs::path& path) {
  LUMETRA_CHECK(ensure_local_path(path));
  if (!platform::file_scope().writable(path)) return invalid_path(path);
  return {};
}

MediaVoid ensure_parent_dir(const fs::path& path) {
  LUMETRA_CHECK(refuse_nul(path));
  const fs::path parent = path.parent_path();
  // The root is its own parent, so like a bare name it has nothing to create.
  if (parent.empty() || path == path.root_path()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  // An error from create_directories counts only if the folder is still not there afterwards; one
  // that exists by then, perhaps made by another process, is good enough.
  if (std::error_code dir_ec; ec && !fs::is_directory(parent, dir_ec)) {
    return std::unexpected(distribution::localized_with_error(
        "创建输出目录失败", "Failed to create the output directory",
        display_path(parent) + ": " + os_error_text(ec)));
  }
  return {};
}

fs::path sibling_uuid_path(const fs::path& path) {
  // One generator per thread: the Boost generator must not be used by several threads at once, and
  // seeding a new one per call would be wasteful.
  static thread_local boost::uuids::random_generator generator;
  std::string name = boost::uuids::to_string(generator());
  std::erase(name, '-');
  const std::string ext = extension_text(path);
  if (!ext.empty()) name += "." + ext;
  fs::path out = path;
  out.replace_filename(name);
  return out;
}

MediaVoid ensure_file_exists(const fs::path& path, std::string_view label) {
  LUMETRA_CHECK(refuse_nul(path));
  std::error_code ec;
  // With the error code swallowed, a missing file, a folder and an unreadable location all end in
  // the same "does not exist" message.
  if (fs::is_regular_file(path, ec)) return {};
  const bool english = distribution::is_english();
  std::string text(english ? english_label(label) : label);
  text += english ? " does not exist" : "不存在";
  text += ": " + display_path(path);
  return std::unexpected(text);
}

void cleanup_partial_file(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) fs::remove(path, ec);
}

std::string escape_concat_file_path(const fs::path& path) {
  const std::string text = display_path(path);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Inside single quotes a quote cannot be escaped, so the quoting is closed, an escaped quote
    // added and the quoting reopened: it's becomes it'\''s.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out;
}

bool same_path(const fs::path& a, const fs::path& b) {
  if (a.native() == b.native()) return true;
  return components(a) == components(b);
}

// Falls back in steps and never fails: the resolved path, else the absolute path tidied as text,
// else the path as given.
fs::path canonical_or_absolute(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  if (!ec) return out;
  out = fs::absolute(path, ec);
  return ec ? path : out.lexically_normal();
}

MediaVoid ensure_output_differs(const fs::path& input, const fs::path& output) {
  // The resolved comparison catches what text cannot, such as an output that is a link to the
  // input, or one path relative and the other absolute.
  if (same_path(input, output) || same_path(canonical_or_absolute(input), canonical_or_absolute(output))) {
    return std::unexpected(std::string(distribution::pick("输出文件不能与输入文件相同",
                                                          "The output file must be different from the input file")) +
                           ": " + display_path(output));
  }
  return {};
}

std::string extension_text(const fs::path& path) {
  // Trailing separators do not hide the last name ("a/b.png/" has the extension "png").
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::string ext = fs::path(text).extension().string();
  // A lone dot, as in "clip.", counts as no extension. Letter case is kept, so callers that
  // compare must fold it themselves.
  if (ext.size() <= 1 || !util::is_valid_utf8(ext)) return "";
  return ext.substr(1);
}

}  // namespace lumetra::media::paths
