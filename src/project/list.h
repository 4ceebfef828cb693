#pragma once
// The projects root, the older roots read beside it, and the list of project records.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "project/record.h"

namespace lumetra::project {

fs::path projects_root_dir();
VoidOutcome ensure_projects_root();
fs::path project_dir(std::string_view name);
// Every root that is read, the projects root first.
std::vector<fs::path> project_roots();
Outcome<std::vector<ProjectRecord>> load_project_records();
void sort_projects(std::vector<ProjectRecord>& list);
Outcome<ProjectRecord*> find_project(std::vector<ProjectRecord>& list, std::string_view id);
// Loads the records and picks one: what every per-project command starts with.
Outcome<ProjectRecord> load_project(std::string_view id);

}  // namespace lumetra::project
