/*
 * Stores one JSON document per module key inside a project's folder. Reading and writing share one
 * path: the project is loaded by id, the key is validated, and the relative file name goes through
 * guard_project_path, whose real path is the one used on disk. The first step that fails ends the
 * call with its own message.
 */
#include "project/module_state.h"

#include <sys/stat.h>

#include "config.h"
#include "project/file_access.h"
#include "project/list.h"
#include "util/unicode.h"

namespace lumetra::project {

// Returns the trimmed key, so callers must go on with the result and not with their argument. Only
// ASCII letters, digits, "-" and "_" pass; "shots/1" fails on the slash. With no dot or separator
// allowed, a key stays a single file name.
Outcome<std::string> validate_module_key(std::string_view key) {
  auto k = util::trim_copy(key);
  if (k.empty()) return fail("模块标识不能为空", "The module identifier cannot be empty");
  for (unsigned char c : k) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return fail_with("非法模块标识", "Invalid module identifier", k);
  }
  return k;
}

namespace {
std::string module_state_relative_path(std::string_view valid_key) {
  return ".lumetra/workspace/" + std::string(valid_key) + ".json";
}
}  // namespace

// Only joins the path, without the guard or key check; valid_key must come from
// validate_module_key.
fs::path project_module_state_path(const ProjectRecord& record, std::string_view valid_key) {
  return fs::path(record.projectPath) / module_state_relative_path(valid_key);
}

Outcome<Json> read_project_module_state(std::string_view project_id, std::string_view key) {
  LUMETRA_TRY(auto record, load_project(project_id));
  LUMETRA_TRY(auto k, validate_module_key(key));
  // Through the path guard: a linked .lumetra folder must not lead outside the project.
  LUMETRA_TRY(auto guarded, guard_project_path(record, module_state_relative_path(k)));
  const auto& path = guarded.real;
  struct stat st {};
  // A module with nothing saved yet reads as JSON null, not as an error.
  if (::stat(path.c_str(), &st) != 0) return Json(nullptr);
  auto parsed = config::read_json_file(path);
  if (!parsed) return fail_with("读取模块状态失败", "Failed to read the module state", parsed.error());
  return std::move(*parsed);
}

VoidOutcome write_project_module_state(std::string_view project_id, std::string_view key, const Json& payload) {
  LUMETRA_TRY(auto record, load_project(project_id));
  LUMETRA_TRY(auto k, validate_module_key(key));
  LUMETRA_TRY(auto guarded, guard_project_path(record, module_state_relative_path(k)));
  const auto& path = guarded.real;
  std::error_code ec;
  // The first write of a project creates the workspace folder; an existing one is no error.
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail_with("创建模块状态目录失败", "Failed to create the module state directory", ec);
  if (auto w = config::write_json_file(path, payload); !w) {
    return fail_with("写入模块状态失败", "Failed to write the module state", w.error());
  }
  return {};
}

}  // namespace lumetra::project
