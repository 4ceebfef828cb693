#pragma once
// The local files the page may read (asset scheme, media server) and where media commands may
// write: the folders of the projects and of the application's own media, and the files the member
// picked or dropped in this run. The configuration folder (the session file among others) is never
// in it, except for an allowed folder inside it. Every check resolves links first, so a link in a
// project cannot lead out of it.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace lumetra::platform {

namespace fs = std::filesystem;

class FileScope {
 public:
  using Folders = std::function<std::vector<fs::path>()>;

  // Both are asked on every check: the projects folder can move while the application runs.
  void set_folders(Folders allowed, Folders excluded);
  // A picked or dropped file: held (by its resolved path) until the process ends.
  void add_file(const fs::path& path);
  // A file the application made for the page to read (the error-log archive): held even inside
  // an excluded folder.
  void add_own_file(const fs::path& path);
  void clear_files();

  // The resolved path of an existing regular file the scope holds; `missing` tells a file that is
  // not there (or not a regular file) from one the scope refuses.
  std::optional<fs::path> readable(const fs::path& path, bool* missing = nullptr) const;
  // True when a file may be written at the path (it need not exist; its links are resolved as far
  // as it exists).
  bool writable(const fs::path& path) const;

 private:
  bool holds(const fs::path& resolved) const;

  mutable std::mutex mutex_;
  Folders allowed_;
  Folders excluded_;
  std::set<fs::path> files_;
  std::set<fs::path> own_files_;
};

// The process's scope.
FileScope& file_scope();

// True when `path` is `folder` or lies below it (both already resolved).
bool is_within(const fs::path& path, const fs::path& folder);

}  // namespace lumetra::platform
