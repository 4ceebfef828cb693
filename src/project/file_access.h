#pragma once
// Guarded access to the files of one project: every path is relative to the project folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/record.h"

namespace lumetra::project {

struct GuardedPath {
  fs::path path;  // the project folder joined with the trimmed relative path
  fs::path real;  // the same place with every link resolved; always inside the project folder
};

enum class FinalLink {
  Follow,  // the path names what a link at its end points to
  Keep,    // the path names a link at its end itself (delete, move source)
};

// The path guard. Refuses empty, absolute and ".." paths, and paths that lead outside the project
// folder through links; ensures the project skeleton.
Outcome<GuardedPath> guard_project_path(const ProjectRecord& record, std::string_view relative,
                                        FinalLink final_link = FinalLink::Follow);
Outcome<fs::path> resolve_project_relative_path(const ProjectRecord& record, std::string_view relative);

// Stable order by the Unicode lower-case form, compared byte by byte.
void sort_names_folded(std::vector<std::string>& names);
std::string unicode_lower(std::string_view text);
// The text after the last "." of a file name; none for a name whose only dot is its first character.
std::optional<std::string> file_extension(std::string_view name);

Outcome<std::vector<std::string>> list_project_files_for_record(const ProjectRecord& record, std::string_view dir,
                                                               std::optional<std::string_view> extension);
Outcome<std::vector<std::string>> list_project_directories_for_record(const ProjectRecord& record,
                                                                     std::string_view dir);
Outcome<std::string> read_project_text_file(const ProjectRecord& record, std::string_view relative);
VoidOutcome write_project_text_file(const ProjectRecord& record, std::string_view relative, std::string_view content);
Outcome<Json> read_project_file_bundle(const ProjectRecord& record, const std::vector<std::string>& dirs,
                                       const std::vector<std::string>& paths);
// The JSON names of the script folder (as list_project_files gives them) and, in one answer, each
// listed storyboard file ("voice_scenes_out_part<N>.json") whose part is in `parts` (every part
// when none are given): {"scriptFiles": [...], "storyboards": {name: value}, "texts": {name: text}},
// a file that parses as JSON under "storyboards", any other as its text under "texts". With
// `page_shots`, a storyboard of more shots comes with only that many and the rest is held for
// read_storyboard_page: "pages" holds {name: {"token", "rest"}} for each such file.
Outcome<Json> read_storyboard_files(const ProjectRecord& record, const std::optional<std::vector<std::int64_t>>& parts,
                                   std::optional<std::size_t> page_shots = std::nullopt);
Outcome<std::string> copy_local_file_to_project(const ProjectRecord& record, std::string_view source,
                                                std::string_view relative);
Outcome<bool> move_project_file(const ProjectRecord& record, std::string_view source, std::string_view target);
Outcome<std::uint64_t> delete_project_files(const ProjectRecord& record, const std::vector<std::string>& paths);

// Writes a sibling "<name>.tmp.<suffix>" and renames it over the target, keeping the target's mode;
// the temporary file is removed on failure.
std::error_code replace_file_atomically(const fs::path& target, std::string_view bytes);

}  // namespace lumetra::project
