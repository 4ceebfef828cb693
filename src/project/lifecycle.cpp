/*
 * Creates, edits and deletes project folders on disk, where a project is its folder plus a
 * configuration file. The three operations take one process-wide mutex, reload the records under
 * it and decide from that fresh list, so nothing here caches projects. A create assembles
 * everything in a staging folder and ends with one rename; an edit moves the folder first and then
 * writes the configuration again. Failures come back as outcomes with a Chinese and an English
 * text.
 */
#include "project/lifecycle.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include <mutex>

#include "config.h"
#include "project/list.h"
#include "util/unicode.h"

namespace lumetra::project {

namespace {

// One writer of the project set at a time, so two creates of one name cannot both pass the checks.
std::mutex g_lifecycle_mutex;

// stat() follows links, so a link to nothing counts as absent, and so does a path that cannot be
// examined for another reason.
bool exists_no_follow_fail(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

std::optional<std::string> trimmed_optional(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  auto t = util::trim_copy(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

// Compares text, not the disk: "/p/./a" equals "/p/a", while a link and its target differ.
bool same_path(const fs::path& a, const fs::path& b) {
  if (a.native() == b.native()) return true;
  return a.lexically_normal() == b.lexically_normal();
}

bool is_pipeline_type(std::string_view type) {
  return type == "精品流程-流水线模式" || type == "精品流程--流水线模式" || type == "精品流程-流水线模式V2";
}

// Callers must go on with the returned name: it is trimmed, and the folder and the duplicate check
// are both based on it.
Outcome<std::string> checked_name(std::string_view raw) {
  auto name = util::trim_copy(raw);
  if (!is_single_folder_name(name)) return fail_with("项目目录名称无效", "The project directory name is invalid", name);
  return name;
}

}  // namespace

bool is_single_folder_name(std::string_view name) {
  // A leading dot hides the folder from the project list (and covers "." and "..").
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

VoidOutcome validate_input(const ProjectInput& input) {
  if (util::is_blank(input.projectName)) return fail("项目名称不能为空", "The project name cannot be empty");
  if (util::is_blank(input.projectType)) return fail("项目类型不能为空", "The project type cannot be empty");
  if (util::is_blank(input.projectMode)) return fail("创作模式不能为空", "The creation mode cannot be empty");
  if (util::is_blank(input.style.name)) return fail("项目风格不能为空", "The project style cannot be empty");
  if (util::is_blank(input.scriptLanguage)) return fail("剧本语言不能为空", "The script language cannot be empty");
  if (input.videoResolution.width == 0 || input.videoResolution.height == 0) {
    return fail("视频分辨率无效", "The video resolution is invalid");
  }
  return {};
}

ProjectStyle normalize_style(const ProjectStyle& style) {
  ProjectStyle s;
  s.name = util::trim_copy(style.name);
  s.description = trimmed_optional(style.description);
  s.imgUrl = trimmed_optional(style.imgUrl);
  s.bgColor = trimmed_optional(style.bgColor);
  s.imgPath = trimmed_optional(style.imgPath);
  return s;
}

// An edit passes its own id as except_id, so keeping the name is not a clash. The comparison is
// byte for byte: "Demo" and "demo" are different names.
bool project_name_exists(const std::vector<ProjectRecord>& list, std::string_view name,
                         std::optional<std::string_view> except_id) {
  for (const auto& r : list) {
    if (except_id && r.id == *except_id) continue;
    if (r.projectName == name) return true;
  }
  return false;
}

std::string default_character_reference_image_mode_for_new_project(std::string_view type) {
  const auto t = util::trim(type);
  if (t == "转绘模式" || is_pipeline_type(t)) return "main_only";
  return "";
}

// Does nothing unless the type is a pipeline type and the mode is 解说模式. It writes under
// record.projectPath, which during a create is the staging folder, so what a failure leaves behind
// is removed with that folder.
VoidOutcome initialize_narration_premium_pipeline_assets(const ProjectRecord& record) {
  if (!is_pipeline_type(util::trim(record.projectType)) || util::trim(record.projectMode) != "解说模式") return {};
  const fs::path folder(record.projectPath);
  LUMETRA_CHECK(ensure_project_structure(folder));
  Json narrator = Json::object();
  narrator["name"] = "旁白";
  narrator["description"] = "负责叙述和场景描述的旁白角色";
  narrator["background"] = "系统默认角色，用于旁白和叙述";
  narrator["is_human_shape"] = "true";
  narrator["is_system_narrator"] = true;
  Json characters = Json::object();
  characters["characters"] = Json::array({narrator});
  if (auto w = config::write_json_file(folder / "assets/script/step1_out.json", characters); !w) {
    return fail_with("写入旁白角色失败", "Failed to write narrator character", w.error());
  }
  std::error_code ec;
  fs::create_directories(folder / "assets/characters/voices", ec);
  if (ec) return fail_with("创建旁白音色目录失败", "Failed to create narrator voice directory", ec);
  Json voice = Json::object();
  voice["voice_prompt"] = "自然清晰的普通话中性旁白，沉稳专业、亲切有感染力，语速适中，吐字清楚，适合剧情解说与情绪递进。";
  Json mapping = Json::object();
  // The key repeats the narrator's name in step1_out.json; change both together, or the voice no
  // longer belongs to a listed character.
  mapping["旁白"] = voice;
  Json info = Json::object();
  info["description"] = "角色音色映射配置文件，定义角色与音色的对应关系";
  info["usage"] = "用于配置角色与音色的映射关系，便于用户修改角色配置";
  Json file = Json::object();
  file["character_voice_mapping"] = mapping;
  file["config_info"] = info;
  if (auto w = config::write_json_file(folder / "assets/characters/voices/character_voice_mapping.json", file); !w) {
    return fail_with("写入旁白音色提示词失败", "Failed to write narrator voice prompt", w.error());
  }
  return {};
}

// The order of the checks decides the result: an unchanged path succeeds although the target
// exists, a taken target is refused, and a missing source counts as success with nothing moved.
VoidOutcome move_project_dir_if_needed(const fs::path& old_dir, const fs::path& new_dir) {
  if (same_path(old_dir, new_dir)) return {};
  if (exists_no_follow_fail(new_dir)) {
    return fail_with("目标项目目录已存在", "The target project directory already exists", display_path(new_dir));
  }
  if (!exists_no_follow_fail(old_dir)) return {};
  std::error_code ec;
  if (new_dir.has_parent_path()) {
    fs::create_directories(new_dir.parent_path(), ec);
    if (ec) return fail_with("创建项目目录失败", "Failed to create the project directory", ec);
  }
  fs::rename(old_dir, new_dir, ec);
  if (ec) return fail_with("迁移项目目录失败", "Failed to move the project directory", ec);
  return {};
}

// A folder that is already gone counts as success. For a link, remove_all() takes away the link
// and not its target.
VoidOutcome remove_project_dir_if_exists(const fs::path& dir) {
  if (!exists_no_follow_fail(dir)) return {};
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return fail_with("删除项目目录失败", "Failed to delete the project directory", ec);
  return {};
}

// The fields a create and an edit both take from the dialog's input.
static void apply_input(ProjectRecord& r, const ProjectInput& input) {
  r.projectType = util::trim_copy(input.projectType);
  r.projectMode = util::trim_copy(input.projectMode);
  r.videoResolution = input.videoResolution;
  r.style = normalize_style(input.style);
  r.scriptLanguage = util::trim_copy(input.scriptLanguage);
  r.redrawTarget = util::trim_copy(input.redrawTarget);
  r.redrawStylePrompt = util::trim_copy(input.redrawStylePrompt);
}

Outcome<ProjectRecord> create_project(const ProjectInput& input) {
  LUMETRA_CHECK(validate_input(input));
  std::lock_guard lock(g_lifecycle_mutex);
  LUMETRA_CHECK(ensure_projects_root());
  LUMETRA_TRY(auto list, load_project_records());
  LUMETRA_TRY(auto name, checked_name(input.projectName));
  // Two checks, since neither covers the other: the records can come from other roots than the
  // main one, and a folder or file can occupy the path without being a listed project.
  if (project_name_exists(list, name, std::nullopt)) {
    return fail_with("项目名称已存在", "The project name already exists", name);
  }
  const auto now = project_timestamp();
  const auto folder = project_dir(name);
  if (exists_no_follow_fail(folder)) {
    return fail_with("项目目录已存在", "The project directory already exists", display_path(folder));
  }
  // The project is built in a hidden staging folder and renamed into place once its configuration
  // is written: a create killed midway leaves no half-made project under the name.
  const fs::path staging = projects_root_dir() / (std::string(kStagingPrefix) + random_project_id());
  std::error_code ec;
  // A false return without an error means the folder was already there, so file_exists is reported
  // in its place.
  if (!fs::create_directory(staging, ec)) {
    return fail_with("创建项目目录失败", "Failed to create the project directory", ec ? ec : std::make_error_code(std::errc::file_exists));
  }
  ProjectRecord r;
  r.id = random_project_id();
  r.projectName = name;
  apply_input(r, input);
  r.characterReferenceImageMode = default_character_reference_image_mode_for_new_project(r.projectType);
  // The path points at the staging folder so that the two writers below work there; the final path
  // is set after the rename.
  r.projectPath = display_path(staging);
  r.createdAt = now;
  r.updatedAt = now;
  auto built = [&]() -> VoidOutcome {
    LUMETRA_CHECK(initialize_narration_premium_pipeline_assets(r));
    LUMETRA_CHECK(write_project_config_file(r));
    // Never over another process's folder of the same name.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) return fail_with("项目目录已存在", "The project directory already exists", display_path(folder));
      return fail_with("创建项目目录失败", "Failed to create the project directory",
                       std::error_code(errno, std::generic_category()));
    }
    return {};
  }();
  if (!built) {
    fs::remove_all(staging, ec);
    return std::unexpected(std::move(built).error());
  }
  r.projectPath = display_path(folder);
  return r;
}

// Best effort: folders that cannot be examined or removed are skipped. min_age protects a create
// still running in another process: with one hour, a folder changed ten minutes ago stays.
void remove_stale_staging_folders(std::chrono::system_clock::duration min_age) {
  std::error_code ec;
  fs::directory_iterator it(projects_root_dir(), ec);
  if (ec) return;
  const auto now = fs::file_time_type::clock::now();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const auto& path = it->path();
    if (!path.filename().native().starts_with(kStagingPrefix)) continue;
    std::error_code sec;
    if (!it->is_directory(sec) || it->is_symlink(sec)) continue;
    const auto changed = fs::last_write_time(path, sec);
    if (sec || now - changed < min_age) continue;
    fs::remove_all(path, sec);
  }
}

Outcome<ProjectRecord> update_project(std::string_view project_id, const ProjectInput& input) {
  LUMETRA_CHECK(validate_input(input));
  std::lock_guard lock(g_lifecycle_mutex);
  LUMETRA_CHECK(ensure_projects_root());
  LUMETRA_TRY(auto list, load_project_records());
  LUMETRA_TRY(auto name, checked_name(input.projectName));
  if (project_name_exists(list, name, project_id)) {
    return fail_with("项目名称已存在", "The project name already exists", name);
  }
  LUMETRA_TRY(auto* found, find_project(list, project_id));
  // Starting from a copy keeps what the dialog does not set, such as id, createdAt and
  // characterReferenceImageMode, even when the type changes.
  ProjectRecord r = *found;
  const auto folder = project_dir(name);
  // The target lies under the main projects root, so editing a project found in another root moves
  // it there even with its name unchanged. The move comes before the configuration is written with
  // the new path.
  LUMETRA_CHECK(move_project_dir_if_needed(fs::path(r.projectPath), folder));
  r.projectName = name;
  apply_input(r, input);
  r.projectPath = display_path(folder);
  r.updatedAt = project_timestamp();
  LUMETRA_CHECK(write_project_config_file(r));
  return r;
}

// An unknown id is reported as false, not as an error.
Outcome<bool> delete_project(std::string_view project_id) {
  std::lock_guard lock(g_lifecycle_mutex);
  LUMETRA_TRY(auto list, load_project_records());
  for (const auto& r : list) {
    if (r.id != project_id) continue;
    LUMETRA_CHECK(remove_project_dir_if_exists(fs::path(r.projectPath)));
    return true;
  }
  return false;
}

}  // namespace lumetra::project
