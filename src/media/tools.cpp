/*
 * Turns a tool name into the path of an executable that really runs. A resolver holds root folders
 * and fixed prefixes; find_tool builds an ordered candidate list from them, the override variable
 * and PATH, and takes the first candidate that passes the version check. The answer goes into one
 * process-wide cache shared by all resolvers, under a key made from the name and the search
 * settings. A cached path is checked again before each use, and failed searches are not stored.
 */
#include "media/tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "config.h"
#include "distribution.h"
#include "process_limiter.h"
#include "util/unicode.h"

namespace lumetra::media::tools {

namespace {

// Two locks with separate jobs: `mutex` guards `entries` for the length of one map operation,
// while `search` may be held for seconds. `search` is taken first and `mutex` inside it; the
// reverse order could deadlock.
struct Cache {
  std::mutex mutex;
  std::unordered_map<std::string, fs::path> entries;
  // Held for a whole search, so callers that miss together wait for one answer.
  std::mutex search;
};

Cache& cache() {
  static Cache c;
  return c;
}

// Returns a copy, so the result stays valid after the lock is released and another thread changes
// the map.
std::optional<fs::path> cached(const std::string& key) {
  std::lock_guard lock(cache().mutex);
  auto it = cache().entries.find(key);
  if (it == cache().entries.end()) return std::nullopt;
  return it->second;
}

void forget(const std::string& key) {
  std::lock_guard lock(cache().mutex);
  cache().entries.erase(key);
}

// An unset variable and one that is not valid UTF-8 both read as empty, which find_tool treats as
// no override.
std::string raw_override() {
  const char* v = std::getenv("LUMETRA_FFMPEG_DIR");
  if (!v || !util::is_valid_utf8(v)) return "";
  return v;
}

// Keeps neighbouring fields of a key from running together, so "a" + "bc" and "ab" + "c" stay
// different.
constexpr char kSeparator = '\x1f';

}  // namespace

const std::vector<std::string>& default_fixed_dirs() {
  // The trailing slashes matter: find_tool joins these as plain strings, "/usr/bin/" + "ffmpeg".
  static const std::vector<std::string> dirs{"/usr/local/bin/", "/opt/homebrew/bin/", "/usr/bin/", "/bin/",
                                             "/snap/bin/"};
  return dirs;
}

MediaToolResolver MediaToolResolver::make_default() {
  std::vector<fs::path> roots;
  roots.push_back(config::get_app_config_dir());
  std::error_code ec;
  // Where this link cannot be read, the two executable-based roots are left out and the rest still
  // work.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    const fs::path dir = exe.parent_path();
    roots.push_back(dir);
    // The parent of "/" is "/" itself, so the comparison avoids listing the same root twice.
    if (dir.has_parent_path() && dir.parent_path() != dir) roots.push_back(dir.parent_path());
  }
  const fs::path cwd = fs::current_path(ec);
  if (!ec) roots.push_back(cwd);
  return MediaToolResolver(std::move(roots));
}

std::string MediaToolResolver::cache_key(std::string_view name) const {
  std::string key(name);
  key += kSeparator;
  // The override is read anew on each call, so changing it during the run leads to a different key
  // and a new search.
  key += raw_override();
  key += kSeparator;
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    if (i) key += kSeparator;
    key += roots_[i].string();
  }
  // Injected fixed folders (tests) must not share entries with the default search.
  if (fixed_dirs_ != default_fixed_dirs()) {
    for (const auto& d : fixed_dirs_) key += kSeparator + d;
  }
  return key;
}

bool is_executable_file(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

bool tool_passes_version_check(const fs::path& path) {
  // The file test comes first so that a candidate that does not exist costs neither a permit nor a
  // process start.
  if (!is_executable_file(path)) return false;
  // Held until the function returns, so it covers the whole run of the tool.
  auto permit = process_limiter::acquire_media_process_permit();
  auto status = process_limiter::run_silent({path.string(), {"-version"}});
  return status && status->success();
}

void cache_resolved_tool(const std::string& key, const fs::path& path) {
  std::lock_guard lock(cache().mutex);
  cache().entries[key] = path;
}

std::optional<fs::path> MediaToolResolver::find_tool(std::string_view name) const {
  const std::string key = cache_key(name);
  // A hit costs one stat call, not another version run. An entry whose file has vanished or lost
  // its execute bits is dropped, and the search starts over.
  const auto usable_hit = [&]() -> std::optional<fs::path> {
    if (auto hit = cached(key)) {
      if (is_executable_file(*hit)) return hit;
      forget(key);
    }
    return std::nullopt;
  };
  if (auto hit = usable_hit()) return hit;
  // Every version check takes a start of the tool limiter (500 ms apart by default): the media
  // calls of a window that opens all miss at once, and one search must answer them all.
  std::lock_guard searching(cache().search);
  // Second look under the search lock: a thread that waited here usually finds the answer stored
  // by the one before it.
  if (auto hit = usable_hit()) return hit;

  const std::string bare(name);
  const std::string exe = bare + ".exe";
  std::vector<fs::path> candidates;
  std::vector<fs::path> folders;
  const std::string override_dir = util::trim_copy(raw_override());
  // The override folder goes in front, so it wins over the roots, PATH and the fixed folders.
  if (!override_dir.empty()) folders.emplace_back(override_dir);
  for (const auto& root : roots_) {
    folders.push_back(root / "tools" / "ffmpeg");
    folders.push_back(root / "tools" / "ffmpeg" / "bin");
    folders.push_back(root);
  }
  for (const auto& folder : folders) {
    candidates.push_back(folder / bare);
    candidates.push_back(folder / exe);
  }
  if (const char* path_env = std::getenv("PATH")) {
    const std::string_view path_list(path_env);
    // The whole PATH is walked for the bare name before the ".exe" name is tried. For "/a::/b" the
    // bare pass adds /a/ffmpeg, ffmpeg and /b/ffmpeg; an empty entry means the working directory.
    for (const std::string& file : {bare, exe}) {
      std::size_t start = 0;
      for (;;) {
        const std::size_t end = path_list.find(':', start);
        const std::string_view entry = path_list.substr(start, end == std::string_view::npos ? end : end - start);
        candidates.push_back(entry.empty() ? fs::path(file) : fs::path(entry) / file);
        if (end == std::string_view::npos) break;
        start = end + 1;
      }
    }
  }
  for (const auto& dir : fixed_dirs_) candidates.emplace_back(dir + bare);

  for (const auto& candidate : candidates) {
    if (!tool_passes_version_check(candidate)) continue;
    std::error_code ec;
    fs::path found = fs::canonical(candidate, ec);
    if (ec) found = candidate;
    cache_resolved_tool(key, found);
    return found;
  }
  // Nothing is cached on failure, so a tool installed while the program runs is found by a later
  // call.
  return std::nullopt;
}

std::string ffmpeg_not_found_text() {
  return std::string(distribution::pick("找不到 ffmpeg，请安装 ffmpeg 或将其放到 tools/ffmpeg 目录",
                                        "ffmpeg was not found. Install it or place it in the tools/ffmpeg directory"));
}

std::string ffprobe_not_found_text() {
  return std::string(
      distribution::pick("找不到 ffprobe，请安装 ffmpeg/ffprobe 或将其放到 tools/ffmpeg 目录",
                         "ffprobe was not found. Install ffmpeg/ffprobe or place it in the tools/ffmpeg directory"));
}

MediaResult<fs::path> MediaToolResolver::find_ffmpeg() const {
  if (auto p = find_tool("ffmpeg")) return *p;
  return std::unexpected(ffmpeg_not_found_text());
}

MediaResult<fs::path> MediaToolResolver::find_ffprobe() const {
  if (auto p = find_tool("ffprobe")) return *p;
  return std::unexpected(ffprobe_not_found_text());
}

}  // namespace lumetra::media::tools
