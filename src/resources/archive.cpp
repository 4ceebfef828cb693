/*
 * Unpacks a tool archive into a staging folder, readies it there and exchanges it for the
 * installed tool directory. install_tool_from_archive drives the order: extract, pick the real top
 * folder, add execute bits, write the version record, swap. Entry names pass through
 * safe_entry_path before a path is built from them. Errors travel up as localized text in
 * std::expected, and the staging folder is removed on success and failure alike. The swap parks
 * the old directory under a hidden name so that it can be renamed back.
 */
#include "resources/archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "distribution.h"
#include "error.h"
#include "resources/versioning.h"
#include "settings.h"
#include "util/json.h"
#include "util/unicode.h"

namespace lumetra::resources::archive {

namespace fs = std::filesystem;

namespace {

using Outcome = std::expected<void, std::string>;

// Returns std::unexpected rather than a full result, so a caller can return it directly from a
// function whose std::expected carries a string error.
std::unexpected<std::string> fail(std::string_view zh, std::string_view en, std::string_view detail) {
  return std::unexpected(distribution::localized_with_error(zh, en, detail));
}

std::string path_error(const fs::path& p, std::error_code ec) { return fmt::format("{}: {}", display_path(p), os_error_text(ec)); }

// Call it right after the failing system call, because a later call may overwrite errno. In the
// return statements here it is evaluated before the Fd destructor closes anything.
std::error_code last_errno() { return std::error_code(errno, std::generic_category()); }

// libarchive may have no message for an error, so a null result gets a fixed text instead of
// reaching the string conversion.
std::string archive_error(struct archive* a) {
  const char* s = archive_error_string(a);
  return s ? util::to_valid_utf8(s) : std::string("unknown archive error");
}

struct ArchiveCloser {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// Closes the descriptor on early returns. Code that closes by hand must first set fd to -1, or the
// destructor would close the same number again.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string local_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Streams the data of the current entry into target. O_TRUNC lets a later entry of the same name
// replace an earlier one, and O_NOFOLLOW makes the open fail when target itself is a symbolic
// link.
Outcome write_entry_data(struct archive* a, const fs::path& target) {
  Fd out;
  out.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out.fd < 0) return fail("创建解压文件失败", "Failed to create the extracted file", path_error(target, last_errno()));
  std::vector<char> buf(1 << 16);
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      return fail("写入解压文件失败", "Failed to write the extracted file",
                  fmt::format("{}: {}", display_path(target), archive_error(a)));
    }
    // write may accept less than it was given: of 65536 bytes read it may take 40000, and the loop
    // then offers the remaining 25536. An interrupted call is repeated with nothing counted.
    const char* p = buf.data();
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0) {
      const ssize_t w = ::write(out.fd, p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail("写入解压文件失败", "Failed to write the extracted file", path_error(target, last_errno()));
      }
      p += w;
      left -= static_cast<std::size_t>(w);
    }
  }
  // Closed by hand because close can still report a failed write, which the destructor would drop.
  // The descriptor is taken out of the guard first so that it is closed once.
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return fail("写入解压文件失败", "Failed to write the extracted file", path_error(target, last_errno()));
  return {};
}

// Unpacks into staging, stopping at the first read or write error. What was written until then
// stays, and the caller removes the whole folder.
Outcome extract_all(const fs::path& archive_path, const fs::path& staging) {
  Fd in;
  in.fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return fail("打开工具压缩包失败", "Failed to open the tool archive", path_error(archive_path, last_errno()));

  // Declared after the descriptor, so it is destroyed first: libarchive reads through that
  // descriptor and does not own it.
  std::unique_ptr<struct archive, ArchiveCloser> a(archive_read_new());
  // The central directory decides the entries and their order.
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_fd(a.get(), in.fd, 1 << 16) != ARCHIVE_OK) {
    return fail("读取工具压缩包失败", "Failed to read the tool archive", archive_error(a.get()));
  }
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // A warning leaves the entry usable and extraction goes on; codes below ARCHIVE_WARN mean that
    // the entry or the whole archive cannot be read.
    if (r < ARCHIVE_WARN) return fail("读取工具压缩包条目失败", "Failed to read a tool archive entry", archive_error(a.get()));
    const char* raw = archive_entry_pathname(entry);
    // The first call gives null when the name has no form in the current locale, so the UTF-8 form
    // is tried next. An entry with neither is skipped.
    if (!raw) raw = archive_entry_pathname_utf8(entry);
    if (!raw) continue;
    const std::string_view name(raw);
    auto rel = safe_entry_path(name);
    // A refused name drops just this entry; the rest of the archive is still extracted.
    if (!rel) continue;
    const fs::path target = staging / *rel;
    std::error_code ec;
    const bool is_dir = name.ends_with('/') || name.ends_with('\\');
    if (is_dir) {
      fs::create_directories(target, ec);
      if (ec) return fail("创建解压目录失败", "Failed to create the extraction directory", path_error(target, ec));
      continue;
    }
    // A zip may list a file without listing its folders, so the parents are made here.
    if (target.has_parent_path()) {
      fs::create_directories(target.parent_path(), ec);
      if (ec) {
        return fail("创建解压父目录失败", "Failed to create the extraction parent directory",
                    path_error(target.parent_path(), ec));
      }
    }
    LUMETRA_CHECK(write_entry_data(a.get(), target));
  }
  return {};
}

// An archive whose contents sit in one folder is installed without that folder level.
fs::path choose_source(const fs::path& staging) {
  std::error_code ec;
  fs::directory_iterator it(staging, ec);
  if (ec) return staging;
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  // A failed increment turns the iterator into the end iterator, so the loop can finish normally
  // with ec set. An incomplete listing must not pass for a single entry.
  if (ec || entries.size() != 1) return staging;
  // With staging/pkg/bin/ffmpeg the source is staging/pkg, so the tool lands in bin below the tool
  // directory. A lone file keeps staging as the source.
  if (fs::is_directory(entries.front(), ec)) return entries.front();
  return staging;
}

// Walks the tree with its own stack, collecting files first and changing modes afterwards.
// Unreadable folders and failed mode changes are passed over, so this step does not fail the
// install.
void add_execute_bits(const fs::path& root) {
  std::vector<fs::path> stack{root};
  std::vector<fs::path> files;
  while (!stack.empty()) {
    fs::path p = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      fs::directory_iterator it(p, ec);
      if (ec) continue;
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        stack.push_back(it->path());
      }
    } else {
      files.push_back(std::move(p));
    }
  }
  for (const auto& f : files) {
    std::error_code ec;
    if (!fs::is_regular_file(f, ec) || !wants_execute_bits(f)) continue;
    // The listed bits amount to 0755 and are only added: a file with 0644 becomes 0755, and bits
    // already set stay.
    fs::permissions(f, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec,
                    fs::perm_options::add, ec);
  }
}

// Records the installed version and address together with the manifest's values for the other
// platforms. An entry lacking a version or address for this platform fails here, before the swap.
Outcome write_version_file(const fs::path& dir, const manifest::ToolManifest& entry, std::string_view platform) {
  auto version = entry.platform_version(platform);
  if (!version) return std::unexpected(version.error());
  auto url = entry.platform_url(platform);
  if (!url) return std::unexpected(url.error());
  versioning::ToolVersionFile record;
  record.platform = std::string(platform);
  record.platformVersion = std::string(*version);
  record.url = std::string(*url);
  record.urlMac = entry.url_mac;
  record.urlMacIntel = entry.url_mac_intel;
  record.urlWin = entry.url_win;
  record.versionMac = entry.version_mac;
  record.versionMacIntel = entry.version_mac_intel;
  record.versionWin = entry.version_win;
  record.updatedAt = local_time_text();
  std::string text;
  try {
    text = record.to_json().dump(2);
  } catch (const std::exception& ex) {
    return fail("序列化工具版本文件失败", "Failed to serialize the tool version file", ex.what());
  }
  const fs::path file = dir / versioning::kVersionFileName;
  Fd out;
  out.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  bool ok = out.fd >= 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t w = ::write(out.fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) ok = false;
    else done += static_cast<std::size_t>(w);
  }
  if (ok) {
    const int fd = out.fd;
    out.fd = -1;
    ok = ::close(fd) == 0;
  }
  // errno still belongs to the open, write or close that cleared ok, since no other call comes
  // between.
  if (!ok) return fail("写入工具版本文件失败", "Failed to write the tool version file", path_error(file, last_errno()));
  return {};
}

// Puts the prepared folder in place of the tool directory; the previous install comes back when
// anything fails.
Outcome swap_in(const fs::path& source, const fs::path& tool_dir) {
  std::error_code ec;
  const fs::path parent = tool_dir.has_parent_path() ? tool_dir.parent_path() : fs::current_path(ec);
  std::optional<fs::path> backup;
  // symlink_status looks at the name itself, so even a dangling link counts as present and is
  // moved aside.
  if (const auto st = fs::symlink_status(tool_dir, ec); !ec && fs::exists(st)) {
    // The backup is a sibling, so moving the old install away and back is a plain rename.
    fs::path b = parent / random_hidden_name(".previous");
    fs::rename(tool_dir, b, ec);
    if (ec) return fail("删除旧工具目录失败", "Failed to remove the previous tool directory", path_error(tool_dir, ec));
    backup = std::move(b);
  }
  // Clears a partly copied directory first, because a rename cannot replace a folder that has
  // contents. Without a backup it does nothing.
  auto restore = [&] {
    std::error_code ignored;
    if (backup) {
      fs::remove_all(tool_dir, ignored);
      fs::rename(*backup, tool_dir, ignored);
    }
  };
  if (tool_dir.has_parent_path()) {
    fs::create_directories(tool_dir.parent_path(), ec);
    if (ec) {
      restore();
      return fail("创建工具目录失败", "Failed to create the tool directory", path_error(tool_dir, ec));
    }
  }
  fs::rename(source, tool_dir, ec);
  // A rename fails across file systems, for instance; copying is the second try, and the source is
  // left for the staging cleanup.
  if (ec) {
    ec = settings::copy_dir_recursive(source, tool_dir);
    if (ec) {
      restore();
      return fail("移动工具文件失败", "Failed to move the tool file",
                  fmt::format("{} -> {}: {}", display_path(source), display_path(tool_dir), os_error_text(ec)));
    }
  }
  // The new install is already in place, so a backup that cannot be deleted does not turn success
  // into failure.
  if (backup) fs::remove_all(*backup, ec);
  return {};
}

}  // namespace

std::string random_hidden_name(std::string_view suffix) {
  // One generator per thread, since a Boost generator must not be used by several threads at once.
  static thread_local boost::uuids::random_generator generator;
  std::string hex = boost::uuids::to_string(generator());
  hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
  return "." + hex + std::string(suffix);
}

std::optional<fs::path> safe_entry_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  fs::path out;
  // Counts the components held in out. "a/../b" goes 1, 0, 1 and gives "b", while "a/../../b"
  // reaches -1 and is refused.
  int depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return std::nullopt;
      out = out.parent_path();
    } else if (!part.empty() && part != ".") {
      ++depth;
      out /= std::string(part);
    }
    start = end + 1;
  }
  // Names such as "." or "a/.." resolve to the top itself and leave nothing to create.
  if (out.empty()) return std::nullopt;
  return out;
}

bool wants_execute_bits(const fs::path& file) {
  const std::string name = file.filename().string();
  if (!util::is_valid_utf8(name)) return false;
  if (name == "ffmpeg" || name == "ffprobe") return true;
  // The search starts at index 1: "ffplay" and ".profile" qualify, "notes.txt" does not.
  return name.size() <= 1 || name.find('.', 1) == std::string::npos;
}

std::expected<void, std::string> install_tool_from_archive(const fs::path& archive_path, const fs::path& tool_dir,
                                                           const manifest::ToolManifest& entry,
                                                           std::string_view platform) {
  std::error_code ec;
  const fs::path parent = tool_dir.has_parent_path() ? tool_dir.parent_path() : fs::current_path(ec);
  // Staging sits beside the tool directory, so the final step can normally be a rename.
  const fs::path staging = parent / random_hidden_name(".extracting");
  fs::create_directories(staging, ec);
  if (ec) {
    return fail("创建工具临时解压目录失败", "Failed to create the temporary tool extraction directory", path_error(staging, ec));
  }
  // The steps run in a lambda so that their early returns all come back here, ahead of the
  // cleanup.
  auto run = [&]() -> Outcome {
    LUMETRA_CHECK(extract_all(archive_path, staging));
    const fs::path source = choose_source(staging);
    add_execute_bits(source);
    // The record is complete before the old install is touched; it is the last file written.
    LUMETRA_CHECK(write_version_file(source, entry, platform));
    return swap_in(source, tool_dir);
  };
  auto outcome = run();
  // When staging itself was renamed into place nothing is left, and remove_all accepts a missing
  // path. Its error is ignored, so the install's outcome stands.
  fs::remove_all(staging, ec);
  return outcome;
}

}  // namespace lumetra::resources::archive
