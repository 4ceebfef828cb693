/*
 * Decides whether a local path may be read or written by comparing its resolved form with sets of
 * single files and two lists of folders. Reads need an existing regular file, writes resolve the
 * part of the path that exists, and both then go through holds(). The folder lists come from
 * callbacks run anew on a check, while single files are stored resolved, so a stored link is
 * matched by its target. The mutex guards the callbacks and both sets.
 */
#include "platform/file_scope.h"

namespace lumetra::platform {

namespace {

// Links resolved as far as the path exists; the rest is kept as written, ".." refused.
std::optional<fs::path> resolve_for_write(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  fs::path existing = path;
  fs::path rest;
  std::error_code ec;
  while (!fs::exists(fs::symlink_status(existing, ec)) && existing.has_relative_path()) {
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
  for (const auto& part : rest)
    if (part == "..") return std::nullopt;
  // symlink_status does not follow links, so a dangling link ends the loop as existing;
  // canonical() then fails on it and the write is refused.
  fs::path base = fs::canonical(existing, ec);
  if (ec) return std::nullopt;
  return rest.empty() ? base : (base / rest).lexically_normal();
}

std::vector<fs::path> resolved(const FileScope::Folders& folders) {
  std::vector<fs::path> out;
  if (!folders) return out;
  for (const auto& f : folders()) {
    std::error_code ec;
    if (f.empty() || !f.is_absolute()) continue;
    // The weak form also accepts a folder that has not been created yet.
    fs::path c = fs::weakly_canonical(f, ec);
    if (!ec) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

// Compares whole components, not text: /a/b contains /a/b/c but not /a/bc.
bool is_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty() && std::next(f) == folder.end()) return true;  // trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

void FileScope::set_folders(Folders allowed, Folders excluded) {
  std::lock_guard lock(mutex_);
  allowed_ = std::move(allowed);
  excluded_ = std::move(excluded);
}

void FileScope::add_file(const fs::path& path) {
  std::error_code ec;
  if (!path.is_absolute() || !fs::is_regular_file(path, ec)) return;
  fs::path c = fs::canonical(path, ec);
  if (ec) return;
  std::lock_guard lock(mutex_);
  files_.insert(std::move(c));
}

void FileScope::add_own_file(const fs::path& path) {
  std::error_code ec;
  if (!path.is_absolute() || !fs::is_regular_file(path, ec)) return;
  fs::path c = fs::canonical(path, ec);
  if (ec) return;
  std::lock_guard lock(mutex_);
  own_files_.insert(std::move(c));
}

void FileScope::clear_files() {
  std::lock_guard lock(mutex_);
  files_.clear();
  own_files_.clear();
}

bool FileScope::holds(const fs::path& resolved_path) const {
  Folders allowed, excluded;
  bool picked = false;
  {
    std::lock_guard lock(mutex_);
    if (own_files_.contains(resolved_path)) return true;
    picked = files_.contains(resolved_path);
    // Copied so that the callbacks and the disk access run without the lock; a callback that used
    // this scope would otherwise block on it.
    allowed = allowed_;
    excluded = excluded_;
  }
  const auto denied = resolved(excluded);
  // A picked file needs no allowed folder, but an excluded one still refuses it.
  if (picked) {
    for (const auto& d : denied)
      if (is_within(resolved_path, d)) return false;
    return true;
  }
  const auto roots = resolved(allowed);
  for (const auto& root : roots) {
    if (!is_within(resolved_path, root)) continue;
    // An excluded folder wins unless this allowed folder lies inside it.
    bool refused = false;
    // With /c excluded and /c/media allowed, /c/media/x passes and /c/session does not.
    for (const auto& d : denied)
      if (is_within(resolved_path, d) && !is_within(root, d)) refused = true;
    if (!refused) return true;
  }
  return false;
}

std::optional<fs::path> FileScope::readable(const fs::path& path, bool* missing) const {
  if (missing) *missing = false;
  std::error_code ec;
  fs::path c = path.is_absolute() ? fs::canonical(path, ec) : fs::path();
  if (c.empty() || ec || !fs::is_regular_file(c, ec)) {
    // A relative path is reported as missing too.
    if (missing) *missing = true;
    return std::nullopt;
  }
  if (!holds(c)) return std::nullopt;
  return c;
}

bool FileScope::writable(const fs::path& path) const {
  auto c = resolve_for_write(path);
  return c && holds(*c);
}

FileScope& file_scope() {
  static FileScope scope;
  return scope;
}

}  // namespace lumetra::platform
