/*
 * Reads, lists, writes, copies, moves and deletes files inside a project, given paths relative to
 * its folder. Each operation first sends the path through guard_project_path, which resolves links
 * and refuses anything that ends outside the project, and then works on the resolved path it
 * returns. Writes and copies go to a temporary sibling that is renamed over the target, and
 * listings leave such temporary names out. The bundle and storyboard readers combine several
 * guarded reads into one JSON answer and stop at the first error.
 */
#include "project/file_access.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_set>

#include "config.h"
#include "project/storyboard_pages.h"
#include "util/json.h"
#include "util/unicode.h"

namespace lumetra::project {

namespace {

// Makes NUL bytes printable for the error message, where a raw one could cut the text short.
std::string visible_nul(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\0') out += "\\0";
    else out += c;
  }
  return out;
}

bool stat_follow(const fs::path& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0; }

// Splits on slashes and drops empty and "." pieces: "a//b/./c/" gives a, b, c. A ".." is kept,
// because guard_project_path has to see it to refuse it and resolve_links has to apply it in link
// targets.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    auto piece = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty() && piece != ".") out.emplace_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Compares whole components, not characters, so /p/ab is not inside /p/a. The base itself counts
// as inside. Both paths should already be resolved, since ".." gets no special treatment here.
bool is_within(const fs::path& inner, const fs::path& base) {
  auto b = base.begin(), i = inner.begin();
  for (; b != base.end(); ++b, ++i) {
    // A trailing slash on the base yields an empty last component, which has no counterpart in
    // inner.
    if (b->empty()) continue;
    if (i == inner.end() || *i != *b) return false;
  }
  return true;
}

// Follows every link along `rest` below `start` the way the kernel would; components that do not
// exist yet are appended as they are.
std::optional<fs::path> resolve_links(fs::path start, std::vector<std::string> rest, bool follow_final) {
  std::deque<std::string> queue(rest.begin(), rest.end());
  fs::path cur = std::move(start);
  int hops = 0;
  while (!queue.empty()) {
    std::string c = std::move(queue.front());
    queue.pop_front();
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // At the root there is no parent to go to, so ".." stays there, as it does in the kernel.
      cur = cur.has_relative_path() ? cur.parent_path() : cur;
      continue;
    }
    fs::path next = cur / c;
    struct stat st {};
    const bool is_last = queue.empty();
    // The link is left unfollowed only when it is the last component and follow_final is false;
    // links in the middle must be followed to know where the path leads. A component that lstat
    // cannot find is treated as an ordinary name.
    if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && (!is_last || follow_final)) {
      // Ends link loops: after 40 links the path counts as unresolvable.
      if (++hops > 40) return std::nullopt;
      std::error_code ec;
      auto target = fs::read_symlink(next, ec);
      if (ec) return std::nullopt;
      auto parts = components(target.native());
      // The link's target goes in front of what is left. If "a" links to "x/y" and "b" remains,
      // the queue becomes x, y, b, and cur is still the folder holding the link, which is where a
      // relative target starts.
      queue.insert(queue.begin(), parts.begin(), parts.end());
      if (target.is_absolute()) cur = "/";
      continue;
    }
    cur = std::move(next);
  }
  return cur;
}

std::string read_whole(const fs::path& p, std::error_code& ec) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    // The stream need not set errno, so EIO stands in for 0; a zero code would read as success.
    ec = std::error_code(errno ? errno : EIO, std::generic_category());
    return {};
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) ec = std::error_code(EIO, std::generic_category());
  return data;
}

Outcome<std::string> read_utf8_text(const fs::path& p) {
  std::error_code ec;
  auto data = read_whole(p, ec);
  if (ec) return fail_with("读取项目文本文件失败", "Failed to read the project text file", ec);
  if (!util::is_valid_utf8(data)) {
    return fail_with("读取项目文本文件失败", "Failed to read the project text file",
                     "stream did not contain valid UTF-8");
  }
  return data;
}

// Gives equivalent spellings one key, so "assets\script" and " assets/script " count as the same
// entry when the bundle drops duplicates.
std::string normalize_bundle_key(std::string_view raw) {
  std::string s = util::trim_copy(raw);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

enum class Listing { Files, Directories };

// Common body of the file and directory listings. It looks one level deep, returns bare names and
// judges links by what they point to.
Outcome<std::vector<std::string>> list_dir(const ProjectRecord& record, std::string_view dir, Listing kind,
                                          std::optional<std::string_view> extension) {
  LUMETRA_TRY(auto guarded, guard_project_path(record, dir));
  struct stat st {};
  // A directory that does not exist yet is an empty list, not an error; one that exists as
  // something else is an error.
  if (!stat_follow(guarded.real, st)) return std::vector<std::string>{};
  if (!S_ISDIR(st.st_mode)) {
    return fail_with("项目相对路径不是目录", "The project-relative path is not a directory", dir);
  }
  std::optional<std::string> filter;
  if (kind == Listing::Files && extension) {
    std::string_view e = util::trim(*extension);
    while (!e.empty() && e.front() == '.') e.remove_prefix(1);
    // ".JSON" and "json" both become the filter "json". Blank text or dots alone leave the filter
    // unset, so every file is listed.
    if (!e.empty()) filter = unicode_lower(e);
  }
  const bool files = kind == Listing::Files;
  std::error_code ec;
  fs::directory_iterator it(guarded.real, ec);
  if (ec) {
    return files ? fail_with("读取项目文本目录失败", "Failed to read the project text directory", ec)
                 : fail_with("读取项目目录失败", "Failed to read the project directory", ec);
  }
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!util::is_valid_utf8(name) || config::is_temporary_name(name)) continue;  // a write killed midway
    struct stat est {};
    if (!stat_follow(it->path(), est)) continue;
    if (files) {
      if (!S_ISREG(est.st_mode)) continue;
      if (filter) {
        auto ext = file_extension(name);
        // With a filter set, a name without an extension is left out.
        if (!ext || util::ascii_lower(*ext) != util::ascii_lower(*filter)) continue;
      }
    } else if (!S_ISDIR(est.st_mode)) {
      continue;
    }
    names.push_back(name);
  }
  // An error while advancing ends the loop early, so it is tested here to keep a partial listing
  // from being returned as whole.
  if (ec) {
    return files ? fail_with("读取项目文本目录项失败", "Failed to read a project text directory entry", ec)
                 : fail_with("读取项目目录项失败", "Failed to read a project directory entry", ec);
  }
  sort_names_folded(names);
  return names;
}

// Meant for a resolved path, so the directories are created where the file will be. Existing ones
// are fine. The caller supplies the message in both languages.
Outcome<void> create_parent(const fs::path& target, std::string_view zh, std::string_view en) {
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  if (ec) return fail_with(zh, en, ec);
  return {};
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  // Created once and kept for the life of the process. If the system lacks this locale the handle
  // is null, and only ASCII letters are lowered.
  static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      ++pos;
      continue;
    }
    // next_code_point moves pos past the sequence it reads, which is what advances the loop for
    // non-ASCII text.
    char32_t cp = util::next_code_point(text, pos);
    if (utf8) cp = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), utf8));
    util::append_utf8(out, cp);
  }
  return out;
}

// Sorts by lowercased name, computing each key once instead of in every comparison. The sort is
// stable, so names that differ only in case keep their incoming order.
void sort_names_folded(std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  for (auto& n : names) keyed.emplace_back(unicode_lower(n), std::move(n));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
}

// Text after the last dot, without the dot and in its original case: "a.tar.gz" gives "gz". A
// leading dot alone does not count, so ".env" has none, while "name." has an empty extension,
// which is not the same as none.
std::optional<std::string> file_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

// Turns a caller's relative path into a GuardedPath: path is the project folder plus the text as
// asked, for showing to the user, and real has its links resolved, for file operations. The file
// need not exist. With FinalLink::Keep a link in the last place is not followed, so that move and
// delete act on the link itself.
Outcome<GuardedPath> guard_project_path(const ProjectRecord& record, std::string_view relative, FinalLink final_link) {
  const std::string trimmed = util::trim_copy(relative);
  if (trimmed.empty()) return fail("相对路径不能为空", "The relative path cannot be empty");
  // The system cuts a path at a NUL, so "..\0" would pass the checks below and name "..".
  if (trimmed.find('\0') != std::string::npos) return fail_with("相对路径非法", "Invalid relative path", visible_nul(trimmed));
  if (trimmed.front() == '/') return fail("相对路径不能是绝对路径", "The relative path cannot be absolute");
  const auto parts = components(trimmed);
  for (const auto& p : parts) {
    // Only a whole ".." component is refused; a name such as "a..b" passes.
    if (p == "..") return fail_with("相对路径非法", "Invalid relative path", trimmed);
  }
  const fs::path folder(record.projectPath);
  // Comes before fs::canonical, which fails on a folder that does not exist.
  LUMETRA_CHECK(ensure_project_structure(folder));
  std::error_code ec;
  const auto base = fs::canonical(folder, ec);
  if (ec) return fail_with("相对路径非法", "Invalid relative path", trimmed);
  auto real = resolve_links(base, parts, final_link == FinalLink::Follow);
  // The text checks above cannot see links, so containment is tested again on the resolved path: a
  // folder inside the project that links elsewhere is refused here.
  if (!real || !is_within(*real, base)) return fail_with("相对路径非法", "Invalid relative path", trimmed);
  return GuardedPath{folder / trimmed, std::move(*real)};
}

Outcome<fs::path> resolve_project_relative_path(const ProjectRecord& record, std::string_view relative) {
  LUMETRA_TRY(auto g, guard_project_path(record, relative));
  return g.path;
}

Outcome<std::vector<std::string>> list_project_files_for_record(const ProjectRecord& record, std::string_view dir,
                                                               std::optional<std::string_view> extension) {
  return list_dir(record, dir, Listing::Files, extension);
}

Outcome<std::vector<std::string>> list_project_directories_for_record(const ProjectRecord& record,
                                                                     std::string_view dir) {
  return list_dir(record, dir, Listing::Directories, std::nullopt);
}

Outcome<std::string> read_project_text_file(const ProjectRecord& record, std::string_view relative) {
  LUMETRA_TRY(auto g, guard_project_path(record, relative));
  struct stat st {};
  if (!stat_follow(g.real, st)) return fail_with("项目文本文件不存在", "The project text file does not exist", relative);
  if (!S_ISREG(st.st_mode)) return fail_with("项目相对路径不是文件", "The project-relative path is not a file", relative);
  return read_utf8_text(g.real);
}

// Writes the bytes to a temporary sibling and renames it over target, so a reader sees either the
// old content or the new, not a half. Being in the same folder keeps the rename on one file
// system. Returns a zero code on success; on failure the target is untouched and the temporary
// file is unlinked.
std::error_code replace_file_atomically(const fs::path& target, std::string_view bytes) {
  const fs::path temp = config::temporary_sibling(target);
  // O_EXCL makes the open fail if the name is already taken, so another writer's temporary file is
  // not overwritten.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::error_code(errno, std::generic_category());
  // Takes the error by value, so the close and unlink inside cannot change the errno that gets
  // reported.
  auto fail_now = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::error_code(err, std::generic_category());
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_now(errno);
    }
    // write may accept fewer bytes than offered, so the loop continues from where it stopped.
    written += static_cast<std::size_t>(n);
  }
  struct stat st {};
  // Keeps the mode of the file being replaced; a new file keeps the one it was created with.
  if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  // Some write errors surface only at close, so it is checked before the rename puts the file in
  // place. The descriptor is not closed a second time on failure.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::error_code(err, std::generic_category());
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::error_code(err, std::generic_category());
  }
  return {};
}

VoidOutcome write_project_text_file(const ProjectRecord& record, std::string_view relative, std::string_view content) {
  LUMETRA_TRY(auto g, guard_project_path(record, relative));
  LUMETRA_CHECK(create_parent(g.real, "创建项目文本目录失败", "Failed to create the project text directory"));
  if (auto ec = replace_file_atomically(g.real, content)) {
    return fail_with("写入项目文本文件失败", "Failed to write the project text file", ec);
  }
  return {};
}

// Answers with directory listings and file texts keyed by the normalized path. Blank and repeated
// entries are skipped. A missing directory yields an empty list, whereas a missing file has no key
// at all; any other failure discards the whole bundle.
Outcome<Json> read_project_file_bundle(const ProjectRecord& record, const std::vector<std::string>& dirs,
                                       const std::vector<std::string>& paths) {
  Json files_by_dir = Json::object();
  Json text_by_path = Json::object();
  std::unordered_set<std::string> seen_dirs, seen_paths;
  for (const auto& raw : dirs) {
    auto key = normalize_bundle_key(raw);
    if (key.empty() || !seen_dirs.insert(key).second) continue;
    LUMETRA_TRY(auto names, list_dir(record, key, Listing::Files, std::nullopt));
    files_by_dir[key] = names;
  }
  for (const auto& raw : paths) {
    auto key = normalize_bundle_key(raw);
    if (key.empty() || !seen_paths.insert(key).second) continue;
    LUMETRA_TRY(auto g, guard_project_path(record, key));
    struct stat st {};
    if (!stat_follow(g.real, st)) continue;
    if (!S_ISREG(st.st_mode)) return fail_with("项目相对路径不是文件", "The project-relative path is not a file", key);
    LUMETRA_TRY(auto text, read_utf8_text(g.real));
    text_by_path[key] = std::move(text);
  }
  Json out = Json::object();
  out["filesByDirectory"] = std::move(files_by_dir);
  out["textByPath"] = std::move(text_by_path);
  return out;
}

namespace {

// The part of a storyboard file name, matched as the page matches it (ASCII case ignored, the
// digits whole); none for any other name.
std::optional<std::int64_t> storyboard_part(std::string_view name) {
  constexpr std::string_view prefix = "voice_scenes_out_part", suffix = ".json";
  // Equal length is refused too, since at least one digit must stand between prefix and suffix.
  // This also keeps the substr calls below in range.
  if (name.size() <= prefix.size() + suffix.size()) return std::nullopt;
  if (util::ascii_lower(name.substr(0, prefix.size())) != prefix) return std::nullopt;
  if (util::ascii_lower(name.substr(name.size() - suffix.size())) != suffix) return std::nullopt;
  // For "voice_scenes_out_part12.json" this is "12" and the result is 12. Leading zeros do not
  // matter: part01 and part1 are both 1.
  const auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  std::int64_t part = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Beyond any real part: kept apart from every asked number rather than wrapped onto one.
    part = part > 1'000'000'000 ? part : part * 10 + (c - '0');
  }
  return part;
}

}  // namespace

// Returns the json file names in the script folder and the content of the chosen storyboards, each
// either parsed or as text. Without parts every storyboard is read; an empty parts list reads
// none, though the names are still listed.
Outcome<Json> read_storyboard_files(const ProjectRecord& record, const std::optional<std::vector<std::int64_t>>& parts,
                                   std::optional<std::size_t> page_shots) {
  constexpr std::string_view folder = "assets/script";
  LUMETRA_TRY(auto names, list_dir(record, folder, Listing::Files, std::string_view("json")));
  Json parsed = Json::object(), texts = Json::object(), pages = Json::object();
  for (const auto& name : names) {
    const auto part = storyboard_part(name);
    if (!part || (parts && std::find(parts->begin(), parts->end(), *part) == parts->end())) continue;
    // Each file passes the same guard as a single read: a link out of the project is refused.
    const std::string relative = std::string(folder) + "/" + name;
    LUMETRA_TRY(auto g, guard_project_path(record, relative));
    struct stat st {};
    if (!stat_follow(g.real, st)) continue;  // removed since the listing
    if (!S_ISREG(st.st_mode)) return fail_with("项目相对路径不是文件", "The project-relative path is not a file", relative);
    LUMETRA_TRY(auto text, read_utf8_text(g.real));
    // Parsed here, so the page parses each storyboard once (the answer) rather than twice (the
    // answer, then the text in it). A text this parser refuses goes as it is: the page then gives
    // the failure in its own words, or reads what it accepts.
    if (auto value = util::parse(text)) {
      if (page_shots) {
        // Has to run before the value is moved into parsed below, because it works on that value.
        if (auto rest = hold_storyboard_rest(record, *value, *page_shots)) pages[name] = std::move(*rest);
      }
      parsed[name] = std::move(*value);
      continue;
    }
    texts[name] = std::move(text);
  }
  Json out = Json::object();
  // The loop iterates over names, so it may be moved only now. It holds every listed file,
  // including those that are not storyboards or were not asked for.
  out["scriptFiles"] = std::move(names);
  out["storyboards"] = std::move(parsed);
  out["texts"] = std::move(texts);
  // The key is absent, not empty, when no page size was given.
  if (page_shots) out["pages"] = std::move(pages);
  return out;
}

// Copies a regular file into the project, replacing any file already there. Only the destination
// goes through the guard; the source is an ordinary path on this machine. The copy is complete
// before the rename, so a failure midway leaves the old target as it was.
Outcome<std::string> copy_local_file_to_project(const ProjectRecord& record, std::string_view source,
                                                std::string_view relative) {
  const std::string src = util::trim_copy(source);
  struct stat st {};
  if (src.empty() || !stat_follow(src, st)) return fail_with("源文件不存在", "The source file does not exist", src);
  if (!S_ISREG(st.st_mode)) return fail_with("源路径不是文件", "The source path is not a file", src);
  LUMETRA_TRY(auto g, guard_project_path(record, relative));
  LUMETRA_CHECK(create_parent(g.real, "创建项目文件目录失败", "Failed to create the project file directory"));
  std::error_code ec;
  // Copying a file onto itself must not truncate it.
  if (fs::exists(g.real, ec) && fs::equivalent(src, g.real, ec)) return display_path(g.path);
  const fs::path temp = config::temporary_sibling(g.real);
  fs::copy_file(src, temp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temp, g.real, ec);
  if (ec) {
    // The cleanup gets its own error code, so that ec still holds the reason the copy or rename
    // failed.
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail_with("复制项目文件失败", "Failed to copy the project file", ec);
  }
  return display_path(g.path);
}

// Returns false when there is nothing to move: a blank source, a missing one or a link whose
// target is gone. An existing target is an error. The source is guarded with FinalLink::Keep, so
// moving a link renames the link and leaves the file it points to.
Outcome<bool> move_project_file(const ProjectRecord& record, std::string_view source, std::string_view target) {
  const std::string src = util::trim_copy(source);
  if (src.empty()) return false;
  LUMETRA_TRY(auto from, guard_project_path(record, src, FinalLink::Keep));
  struct stat lst {};
  if (::lstat(from.real.c_str(), &lst) != 0) return false;
  struct stat st {};
  if (!stat_follow(from.real, st)) return false;
  if (!S_ISREG(st.st_mode)) return fail_with("项目相对路径不是文件", "The project-relative path is not a file", src);
  const std::string dst = util::trim_copy(target);
  LUMETRA_TRY(auto to, guard_project_path(record, dst));
  struct stat tst {};
  // rename replaces an existing file without asking, so the target is checked first.
  if (stat_follow(to.real, tst)) {
    return fail_with("目标项目文件已存在", "The target project file already exists", dst);
  }
  LUMETRA_CHECK(create_parent(to.real, "创建项目文件目录失败", "Failed to create the project file directory"));
  std::error_code ec;
  fs::rename(from.real, to.real, ec);
  if (ec) return fail_with("移动项目文件失败", "Failed to move the project file", ec);
  return true;
}

// Returns how many files were removed. Blank and missing paths are skipped and not counted. The
// first error ends the run, and files deleted before it stay deleted.
Outcome<std::uint64_t> delete_project_files(const ProjectRecord& record, const std::vector<std::string>& paths) {
  std::uint64_t removed = 0;
  for (const auto& raw : paths) {
    const std::string p = util::trim_copy(raw);
    if (p.empty()) continue;
    LUMETRA_TRY(auto g, guard_project_path(record, p, FinalLink::Keep));
    struct stat st {};
    if (!stat_follow(g.real, st)) continue;
    // The type is judged through a link, but the unlink below removes the link and not the file
    // behind it.
    if (!S_ISREG(st.st_mode)) return fail_with("项目相对路径不是文件", "The project-relative path is not a file", p);
    if (::unlink(g.real.c_str()) != 0) {
      return fail_with("删除项目文件失败", "Failed to delete the project file",
                       std::error_code(errno, std::generic_category()));
    }
    ++removed;
  }
  return removed;
}

}  // namespace lumetra::project
