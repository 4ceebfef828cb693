#pragma once
// Creating, editing and deleting projects.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/record.h"

namespace lumetra::project {

VoidOutcome validate_input(const ProjectInput& input);
ProjectStyle normalize_style(const ProjectStyle& style);
bool project_name_exists(const std::vector<ProjectRecord>& list, std::string_view name,
                         std::optional<std::string_view> except_id);
std::string default_character_reference_image_mode_for_new_project(std::string_view type);
VoidOutcome initialize_narration_premium_pipeline_assets(const ProjectRecord& record);
VoidOutcome move_project_dir_if_needed(const fs::path& old_dir, const fs::path& new_dir);
VoidOutcome remove_project_dir_if_exists(const fs::path& dir);
// A single folder name that the project list shows: no "/" or NUL, no leading ".".
bool is_single_folder_name(std::string_view name);

// New projects are built in hidden folders with this prefix under the projects root.
inline constexpr std::string_view kStagingPrefix = ".creating-";
// Start-up: removes staging folders left by a create that was killed midway.
void remove_stale_staging_folders(std::chrono::system_clock::duration min_age);

Outcome<ProjectRecord> create_project(const ProjectInput& input);
Outcome<ProjectRecord> update_project(std::string_view project_id, const ProjectInput& input);
Outcome<bool> delete_project(std::string_view project_id);

}  // namespace lumetra::project
