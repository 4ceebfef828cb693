#pragma once
// The project record the front end sees, the dialog's input, and the project_config.json file.
#include <fcntl.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "project/messages.h"
#include "util/json.h"

namespace lumetra::project {

namespace fs = std::filesystem;

struct ProjectResolution {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string aspectRatio;
  std::string description;
  std::string name;
};

struct ProjectStyle {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> imgUrl;
  std::optional<std::string> bgColor;
  std::optional<std::string> imgPath;
};

struct ProjectRecord {
  std::string id;
  std::string projectName;
  std::string projectType;
  std::string projectMode;
  ProjectResolution videoResolution;
  ProjectStyle style;
  std::string scriptLanguage;
  std::string redrawTarget;
  std::string redrawStylePrompt;
  std::string characterReferenceImageMode;
  std::string projectPath;
  std::string createdAt;
  std::string updatedAt;
};

struct ProjectInput {
  std::string projectName;
  std::string projectType;
  std::string projectMode;
  ProjectResolution videoResolution;
  ProjectStyle style;
  std::string scriptLanguage;
  std::string redrawTarget;
  std::string redrawStylePrompt;
};

inline constexpr std::string_view kConfigFileName = "project_config.json";
inline constexpr std::string_view kDefaultProjectType = "精品流程-手搓模式";
inline constexpr std::string_view kDefaultProjectMode = "解说模式";
inline constexpr std::string_view kDefaultScriptLanguage = "中文剧本";

Json to_json(const ProjectResolution& r);
Json to_json(const ProjectStyle& s);
Json to_json(const ProjectRecord& r);
Json to_json(ProjectRecord&& r);

// Command-argument readers: object form (camelCase keys) or array form.
std::expected<ProjectResolution, std::string> read_project_resolution(const Json& v);
std::expected<ProjectStyle, std::string> read_project_style(const Json& v);
std::expected<ProjectInput, std::string> read_project_input(const Json& v);

ProjectResolution default_resolution();
ProjectStyle default_project_style();
std::string project_timestamp();
// "%Y-%m-%d %H:%M:%S" in local time.
std::string format_local_timestamp(std::int64_t seconds);

std::optional<std::string> read_config_text_field(const Json& object, std::initializer_list<std::string_view> keys);
std::optional<std::uint32_t> read_config_u32_field(const Json& object, std::string_view key);
std::optional<std::string> rebase_project_style_image_path(const fs::path& project_dir, std::string_view stored);

// SHA-256 of the name, first 16 bytes as 8-4-4-4-12 hexadecimal.
std::string derived_project_id(std::string_view name);
std::string random_project_id();
// The id without "-", upper case.
std::string project_code(std::string_view id);

// parent_fd: an open descriptor of the folder's parent, so a listing reads each project without
// walking the whole path again (AT_FDCWD: use the path as it is).
Outcome<ProjectRecord> read_project_record(const fs::path& folder, std::string_view folder_name, int parent_fd = AT_FDCWD);
VoidOutcome ensure_project_structure(const fs::path& folder);
VoidOutcome write_project_config_file(const ProjectRecord& record);

}  // namespace lumetra::project
