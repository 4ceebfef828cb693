#pragma once
// Small JSON documents of workspace modules, one per key, in ".lumetra/workspace" of the project.
#include <string>
#include <string_view>

#include "project/record.h"

namespace lumetra::project {

Outcome<std::string> validate_module_key(std::string_view key);
fs::path project_module_state_path(const ProjectRecord& record, std::string_view valid_key);
Outcome<Json> read_project_module_state(std::string_view project_id, std::string_view key);
VoidOutcome write_project_module_state(std::string_view project_id, std::string_view key, const Json& payload);

}  // namespace lumetra::project
