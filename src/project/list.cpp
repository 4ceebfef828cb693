/*
 * Finds the project folders on disk and turns them into a sorted list of records. project_roots()
 * picks the folders to search from the settings, load_project_records() reads the records in each
 * and sorts them, and the lookups by id work on that list. The list is rebuilt from disk on each
 * load, with no state kept here between calls.
 */
#include "project/list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "config.h"
#include "settings.h"
#include "util/unicode.h"

namespace lumetra::project {

namespace {

// Empty components are skipped, so "/a/b/" equals "/a/b"; both paths must end together, so "/a"
// does not equal "/a/b".
bool same_components(const fs::path& a, const fs::path& b) {
  auto ia = a.begin(), ib = b.begin();
  auto skip = [](fs::path::iterator& it, const fs::path::iterator& end) {
    while (it != end && it->empty()) ++it;
  };
  while (true) {
    skip(ia, a.end());
    skip(ib, b.end());
    if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
    if (*ia != *ib) return false;
    ++ia;
    ++ib;
  }
}

bool metadata_readable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace

fs::path projects_root_dir() { return settings::projects_dir_for_base(settings::projects_base_dir()); }

VoidOutcome ensure_projects_root() {
  std::error_code ec;
  fs::create_directories(projects_root_dir(), ec);
  if (ec) return fail_with("创建项目目录失败", "Failed to create the project directory", ec);
  return {};
}

fs::path project_dir(std::string_view name) { return projects_root_dir() / fs::path(std::string(name)); }

std::vector<fs::path> project_roots() {
  const auto base = settings::projects_base_dir();
  const auto root = settings::projects_dir_for_base(base);
  std::vector<fs::path> roots{root};
  // The main root stays in the list even when it is missing; an extra root must exist and differ
  // from it, or its projects would be read twice.
  auto qualifies = [&](const fs::path& p) { return !same_components(p, root) && metadata_readable(p); };
  if (settings::is_projects_dir_name(base)) {
    const auto nested = base / "projects";
    if (qualifies(nested)) roots.push_back(nested);
  }
  const auto s = settings::get_settings();
  // The folder beside the executable is searched just when no storage folder is configured.
  if (!s.projectStorageDir || util::is_blank(*s.projectStorageDir)) {
    if (auto dir = executable_dir()) {
      const auto beside = *dir / "projects";
      if (qualifies(beside)) roots.push_back(beside);
    }
  }
  return roots;
}

Outcome<std::vector<ProjectRecord>> load_project_records() {
  std::vector<ProjectRecord> list;
  std::unordered_set<std::string> seen;
  for (const auto& root : project_roots()) {
    if (!metadata_readable(root)) continue;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) return fail_with("读取项目目录失败", "Failed to read the project directory", ec);
    // Each project is read relative to the root: no walk of the whole path per file.
    const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int at = root_fd >= 0 ? root_fd : AT_FDCWD;
    // Closes the descriptor on every way out, including the early returns for a failed record.
    struct CloseRoot {
      int fd;
      ~CloseRoot() {
        if (fd >= 0) ::close(fd);
      }
    } close_root{root_fd};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return fail_with("读取项目目录项失败", "Failed to read a project directory entry", ec);
      const auto& path = it->path();
      const std::string name = path.filename().native();
      // Hidden names include the staging folders of creates in progress.
      if (name.empty() || name.front() == '.' || !util::is_valid_utf8(name) || config::is_temporary_name(name)) continue;
      std::error_code sec;
      if (!it->is_directory(sec)) continue;  // follows links; the entry's type saves a stat
      LUMETRA_TRY(auto record, read_project_record(path, name, at));
      // Roots are read in order, main root first, so its copy of an id wins.
      if (!seen.insert(record.id).second) continue;
      list.push_back(std::move(record));
    }
    // On an error increment(ec) makes the iterator the end one, so the loop stops and the failure
    // shows up here.
    if (ec) return fail_with("读取项目目录项失败", "Failed to read a project directory entry", ec);
  }
  sort_projects(list);
  return list;
}

void sort_projects(std::vector<ProjectRecord>& list) {
  // Records are large: sort their positions, then move each record once.
  std::vector<std::size_t> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The greatest createdAt comes first; equal ones go by name and then id, so the order does not
  // depend on how the directory was read.
  std::stable_sort(order.begin(), order.end(), [&list](std::size_t x, std::size_t y) {
    const ProjectRecord& a = list[x];
    const ProjectRecord& b = list[y];
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    if (a.projectName != b.projectName) return a.projectName < b.projectName;
    return a.id < b.id;
  });
  std::vector<ProjectRecord> sorted;
  sorted.reserve(list.size());
  for (std::size_t i : order) sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

// The pointer refers into the list: it is lost when the list is changed in size or destroyed.
Outcome<ProjectRecord*> find_project(std::vector<ProjectRecord>& list, std::string_view id) {
  for (auto& r : list) {
    if (r.id == id) return &r;
  }
  return fail_with("项目不存在", "Project does not exist", id);
}

Outcome<ProjectRecord> load_project(std::string_view id) {
  LUMETRA_TRY(auto list, load_project_records());
  LUMETRA_TRY(auto* found, find_project(list, id));
  // The list is local, so the record is moved out before it goes.
  return std::move(*found);
}

}  // namespace lumetra::project
