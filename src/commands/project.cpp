// Project workspace commands: projects, scripts, project files, module state and downloads.
#include <mutex>
#include <unordered_set>

#include "config.h"
#include "commands/table.h"
#include "platform/host.h"
#include "project/downloads.h"
#include "project/file_access.h"
#include "project/storyboard_pages.h"
#include "project/lifecycle.h"
#include "project/list.h"
#include "project/module_state.h"
#include "project/script_source.h"
#include "project/script_split.h"
#include "runtime.h"
#include "util/unicode.h"

namespace lumetra::commands {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using project::Outcome;

namespace {

// Turns a project-layer outcome into a command's answer: an error passes through unchanged and a
// value becomes JSON. A result type used for the first time must convert to Json by itself or get
// its own branch here.
template <class T>
Answer to_answer(Outcome<T> r) {
  if (!r) return std::unexpected(std::move(r).error());
  // Chosen at compile time, so the plain conversion in the other branch is not even instantiated
  // for a project record.
  if constexpr (std::is_same_v<T, project::ProjectRecord>) {
    return project::to_json(*r);
  } else {
    return Json(std::move(*r));
  }
}

// Success without a value has nothing to convert and is answered with true. Being no template,
// this overload is preferred over the one above when both fit the argument equally well.
Answer to_answer(project::VoidOutcome r) {
  if (!r) return std::unexpected(std::move(r).error());
  return Json(true);
}

// --- project list ---

// A project's own temporaries that a killed run left (never one a write of this run may still be
// on): once per run, when the project is first opened.
void sweep_project_once(const project::ProjectRecord& r) {
  // Both statics last until the process ends, which is what makes the sweep once per run. The
  // mutex keeps the set sound when commands run on more than one thread.
  static std::mutex mutex;
  static std::unordered_set<std::string> swept;
  {
    std::lock_guard lock(mutex);
    // The insert tests and marks the id in one step under the lock, so of two callers with the
    // same id only one goes on. The id is marked before the sweep, so a sweep that could not
    // finish is not tried again in this run.
    if (!swept.insert(r.id).second) return;
  }
  // The lock is already released here, since the inner block has ended. The sweep walks a folder
  // tree, and opening another project should not wait for it.
  config::remove_stale_temporary_files(fs::path(r.projectPath), config::kLeftoverAge);
}

asio::awaitable<Answer> list_projects(Call call) {
  // A missing root that cannot be made ends the command with that error, before any cleanup or
  // loading.
  if (auto r = project::ensure_projects_root(); !r) co_return std::unexpected(r.error());
  // Runs on each listing, with the same age limit as the sweep of temporaries. No result is
  // checked, so the listing goes on whatever was found.
  project::remove_stale_staging_folders(config::kLeftoverAge);
  LUMETRA_CO_TRY(auto list, project::load_project_records());
  Json out = Json::array();
  // Json itself offers no reserve, so the underlying vector is taken by reference. The reference
  // is good only as long as out stays an array.
  auto& items = out.get_ref<Json::array_t&>();
  items.reserve(list.size());
  // The records are not needed after this loop, so each one is moved into its JSON form instead of
  // being copied.
  for (auto& r : list) items.push_back(project::to_json(std::move(r)));
  co_return out;
}

// Finds the project by searching the full list, so an id that is not in it is answered with null
// instead of an error. The caller has to handle null.
asio::awaitable<Answer> get_project(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto list, project::load_project_records());
  for (const auto& r : list) {
    if (r.id != id) continue;
    // Runs before the reply and on this coroutine, so the first request for a project in a run
    // takes as long as the folder walk. An unknown id never gets here, so the swept set holds only
    // ids of real records.
    sweep_project_once(r);
    co_return project::to_json(r);
  }
  co_return Json(nullptr);
}

asio::awaitable<Answer> open_project_directory(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto record, project::load_project(id));
  // The project's folder structure is ensured before the folder is opened, and a failure is
  // reported instead of opening an incomplete one.
  if (auto r = project::ensure_project_structure(fs::path(record.projectPath)); !r) co_return std::unexpected(r.error());
  if (auto r = platform::host().opener->open_path(fs::path(record.projectPath)); !r) {
    co_return std::unexpected(project::text_with("打开项目目录失败", "Failed to open the project directory", r.error()));
  }
  co_return Json(true);
}

asio::awaitable<Answer> open_projects_root_directory(Call call) {
  if (auto r = project::ensure_projects_root(); !r) co_return std::unexpected(r.error());
  // Opens the path rebuilt from the display text of the root, while open_project_directory uses
  // the path stored in the record.
  if (auto r = platform::host().opener->open_path(fs::path(display_path(project::projects_root_dir()))); !r) {
    co_return std::unexpected(
        project::text_with("打开项目根目录失败", "Failed to open the project root directory", r.error()));
  }
  co_return Json(true);
}

// --- lifecycle ---

asio::awaitable<Answer> create_project(Call call) {
  Args args(call);
  // The reader turns the input object into typed data first, so a malformed one ends the command
  // before anything is created.
  LUMETRA_CO_TRY(auto input, args.required_with("input", project::read_project_input));
  co_return to_answer(project::create_project(input));
}

asio::awaitable<Answer> update_project(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  // Uses the same reader as create_project, so both commands accept the same input shape, and a
  // field added to the reader reaches both.
  LUMETRA_CO_TRY(auto input, args.required_with("input", project::read_project_input));
  co_return to_answer(project::update_project(id, input));
}

asio::awaitable<Answer> delete_project(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  co_return to_answer(project::delete_project(id));
}

// --- script sources and splitting ---

asio::awaitable<Answer> select_project_script_source_file(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto title, args.optional<std::string>("title"));
  LUMETRA_CO_TRY(auto label, args.optional<std::string>("filterLabel"));
  LUMETRA_CO_TRY(auto extensions, args.optional<std::vector<std::string>>("extensions"));
  const std::string t = title ? *title : project::text("选择剧本文件", "Select script file");
  // The title goes in with the label, so it must be settled first: the default label is worked out
  // from both.
  const std::string l = project::script_file_filter_label_or_default(t, label);
  const auto exts = project::source_file_extensions_or_default(extensions);
  // The dialog blocks until the user is done, so it is handed to run_blocking. The job holds
  // copies and does not depend on this coroutine's locals.
  auto job = [t, l, exts] { return project::select_script_source_file(t, l, exts); };
  auto r = co_await runtime::run_blocking(std::move(job));
  // Three layers are unwrapped in order. An empty r means the job itself failed, an empty *r
  // carries the selection's own error, and an empty **r means no file was picked. Changing the
  // order would read a value that is not there.
  if (!r) co_return std::unexpected(project::text("文件浏览器返回失败", "The file browser failed to return a result"));
  if (!*r) co_return std::unexpected(r->error());
  if (!**r) co_return Json(nullptr);
  co_return Json(***r);
}

asio::awaitable<Answer> read_project_script_source_file(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto path, args.path("sourceFilePath"));
  co_return to_answer(project::read_script_source_text(path));
}

// Shared last step of the two script commands, so text from a file and text sent by the page are
// split by the same code. An empty ui, mode or length means the caller gave none.
Answer run_import(const project::ProjectRecord& record, const std::string& content, bool append,
                  const std::optional<std::string>& ui, const std::optional<std::string>& mode,
                  std::optional<std::uint64_t> length) {
  return to_answer(project::process_script_content_with_split_options(record, content, append, ui, mode, length));
}

asio::awaitable<Answer> import_project_script_file(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto source, args.path("sourceFilePath"));
  LUMETRA_CO_TRY(auto append, args.required<bool>("appendMode"));
  LUMETRA_CO_TRY(auto ui, args.optional<std::string>("uiLanguage"));
  // The project is loaded before the source file is read, so an unknown project is reported
  // without reading a script that may be long.
  LUMETRA_CO_TRY(auto record, project::load_project(id));
  LUMETRA_CO_TRY(auto content, project::read_script_source_text(source));
  // A file import has no arguments for split mode and length, so both go on empty and the splitter
  // decides.
  co_return run_import(record, content, append, ui, std::nullopt, std::nullopt);
}

asio::awaitable<Answer> process_project_script_text(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto content, args.required<std::string>("content"));
  LUMETRA_CO_TRY(auto append, args.required<bool>("appendMode"));
  LUMETRA_CO_TRY(auto ui, args.optional<std::string>("uiLanguage"));
  LUMETRA_CO_TRY(auto mode, args.optional<std::string>("splitMode"));
  // An absent length stays an empty optional and does not become 0, so the splitter can tell "not
  // given" from a number.
  LUMETRA_CO_TRY(auto length, args.optional<std::uint64_t>("splitLength"));
  LUMETRA_CO_TRY(auto record, project::load_project(id));
  co_return run_import(record, content, append, ui, mode, length);
}

// --- project files ---

asio::awaitable<Answer> list_project_files(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto dir, args.required<std::string>("relativeDir"));
  LUMETRA_CO_TRY(auto ext, args.optional<std::string>("extension"));
  LUMETRA_CO_TRY(auto record, project::load_project(id));
  // The view points into ext and owns nothing. This works because ext lives in the coroutine frame
  // until the listing has returned; a view of a temporary would dangle.
  std::optional<std::string_view> e;
  if (ext) e = *ext;
  co_return to_answer(project::list_project_files_for_record(record, dir, e));
}

// Same listing as list_project_files, with the extension fixed. It is given without a leading dot.
asio::awaitable<Answer> list_project_text_files(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto dir, args.required<std::string>("relativeDir"));
  LUMETRA_CO_TRY(auto record, project::load_project(id));
  co_return to_answer(project::list_project_files_for_record(record, dir, std::string_view("txt")));
}

asio::awaitable<Answer> list_project_directories(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto dir, args.required<std::string>("relativeDir"));
  LUMETRA_CO_TRY(auto record, project::load_project(id));
  co_return to_answer(project::list_project_directories_for_record(record, dir));
}

asio::awaitable<Answer> read_project_text_file(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto path, args.required<std::string>("relativePath"));
  LUMETRA_CO_TRY(auto record, project::load_project(id));
  co_return to_answer(project::read_project_text_file(record, path));
}

asio::awaitable<Answer> write_project_text_file(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto path, args.required<std::string>("relativePath"));
  LUMETRA_CO_TRY(auto content, args.required<std::string>("content"));
  LUMETRA_CO_TRY(auto record, project::load_project(id));
  co_return to_answer(project::write_project_text_file(record, path, content));
}

// Reads whole folders and single files in one call. Both lists are required, so a caller that
// wants only single files still has to send an empty relativeDirs.
asio::awaitable<Answer> read_project_file_bundle(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto dirs, args.required<std::vector<std::string>>("relativeDirs"));
  LUMETRA_CO_TRY(auto paths, args.required<std::vector<std::string>>("relativePaths"));
  LUMETRA_CO_TRY(auto record, project::load_project(id));
  co_return to_answer(project::read_project_file_bundle(record, dirs, paths));
}

// Both parts and pageShots may be absent, and the absence is passed on as an empty optional, not
// replaced by a default here.
asio::awaitable<Answer> read_storyboard_files(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto parts, args.optional<std::vector<std::int64_t>>("parts"));
  LUMETRA_CO_TRY(auto page_shots, args.optional<std::uint32_t>("pageShots"));
  LUMETRA_CO_TRY(auto record, project::load_project(id));
  co_return to_answer(project::read_storyboard_files(record, parts, page_shots));
}

// Unlike in read_storyboard_files, every argument is required here: a page is named by its token,
// and offset and limit say which piece of it to return.
asio::awaitable<Answer> read_storyboard_page(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto token, args.required<std::string>("token"));
  LUMETRA_CO_TRY(auto offset, args.required<std::uint32_t>("offset"));
  LUMETRA_CO_TRY(auto limit, args.required<std::uint32_t>("limit"));
  LUMETRA_CO_TRY(auto record, project::load_project(id));
  co_return to_answer(project::read_storyboard_page(record, token, offset, limit));
}

// The two paths are of different kinds: the source is a local file path read with args.path, while
// the target is relative to the project folder.
asio::awaitable<Answer> copy_local_file_to_project(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto source, args.path("sourceFilePath"));
  LUMETRA_CO_TRY(auto path, args.required<std::string>("relativePath"));
  LUMETRA_CO_TRY(auto record, project::load_project(id));
  co_return to_answer(project::copy_local_file_to_project(record, source, path));
}

// Source and target are both relative to the same record. There is no argument for a second
// project, so copying between projects needs another command.
asio::awaitable<Answer> move_project_file(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto source, args.required<std::string>("sourceRelativePath"));
  LUMETRA_CO_TRY(auto target, args.required<std::string>("targetRelativePath"));
  LUMETRA_CO_TRY(auto record, project::load_project(id));
  co_return to_answer(project::move_project_file(record, source, target));
}

asio::awaitable<Answer> delete_project_files(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto paths, args.required<std::vector<std::string>>("relativePaths"));
  LUMETRA_CO_TRY(auto record, project::load_project(id));
  co_return to_answer(project::delete_project_files(record, paths));
}

// --- module state ---

asio::awaitable<Answer> read_project_module_state(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto key, args.required<std::string>("moduleKey"));
  co_return to_answer(project::read_project_module_state(id, key));
}

asio::awaitable<Answer> write_project_module_state(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto key, args.required<std::string>("moduleKey"));
  // The payload is taken as raw JSON and passed on as it came, so a module can change the shape of
  // its state without a change here.
  LUMETRA_CO_TRY(auto payload, args.required<Json>("payload"));
  co_return to_answer(project::write_project_module_state(id, key, payload));
}

// --- downloads, scan, open ---

asio::awaitable<Answer> download_project_file(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto id, args.required<std::string>("projectId"));
  LUMETRA_CO_TRY(auto path, args.required<std::string>("relativePath"));
  LUMETRA_CO_TRY(auto url, args.required<std::string>("url"));
  // The strings are moved into the download, which then owns them; they must not be used below
  // this line. The command answers only when the download has ended, well or not.
  auto r = co_await project::download_project_file(std::move(id), std::move(path), std::move(url));
  co_return to_answer(std::move(r));
}

asio::awaitable<Answer> scan_local_video_files(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto dir, args.path("directoryPath"));
  std::string trimmed = util::trim_copy(dir);
  // A blank path, such as three spaces, is answered with an empty list and starts no scan, so an
  // unset folder is not an error for the caller.
  if (trimmed.empty()) co_return Json::array();
  auto job = [trimmed] { return project::scan_local_video_folder(trimmed); };
  auto r = co_await runtime::run_blocking(std::move(job));
  // This is a failure of the job itself. An error the scan reports sits one layer deeper and is
  // passed on by to_answer below.
  if (!r) co_return std::unexpected(project::text_with("扫描本地视频任务执行失败", "Failed to scan local videos", r.error().text));
  co_return to_answer(std::move(*r));
}

asio::awaitable<Answer> open_local_path(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto path, args.path("path"));
  co_return to_answer(project::open_local_path(path));
}

}  // namespace

// The strings are the names the page calls, so changing one breaks its callers, while the
// functions can be renamed freely. The functions are local to this source, so a command without a
// line here cannot be reached.
void register_project_commands(CommandTable& table) {
  table.add_async("list_projects", list_projects);
  table.add_async("get_project", get_project);
  table.add_async("open_project_directory", open_project_directory);
  table.add_async("open_projects_root_directory", open_projects_root_directory);
  table.add_async("create_project", create_project);
  table.add_async("update_project", update_project);
  table.add_async("delete_project", delete_project);
  table.add_async("select_project_script_source_file", select_project_script_source_file);
  table.add_async("read_project_script_source_file", read_project_script_source_file);
  table.add_async("process_project_script_text", process_project_script_text);
  table.add_async("import_project_script_file", import_project_script_file);
  table.add_async("list_project_directories", list_project_directories);
  table.add_async("list_project_files", list_project_files);
  table.add_async("list_project_text_files", list_project_text_files);
  table.add_async("read_project_file_bundle", read_project_file_bundle);
  table.add_async("read_project_text_file", read_project_text_file);
  table.add_async("read_storyboard_files", read_storyboard_files);
  table.add_async("read_storyboard_page", read_storyboard_page);
  table.add_async("write_project_text_file", write_project_text_file);
  table.add_async("copy_local_file_to_project", copy_local_file_to_project);
  table.add_async("move_project_file", move_project_file);
  table.add_async("delete_project_files", delete_project_files);
  table.add_async("read_project_module_state", read_project_module_state);
  table.add_async("write_project_module_state", write_project_module_state);
  table.add_async("download_project_file", download_project_file);
  table.add_async("scan_local_video_files", scan_local_video_files);
  table.add_async("open_local_path", open_local_path);
}

}  // namespace lumetra::commands
