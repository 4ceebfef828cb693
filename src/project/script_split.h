/*
 * Declares the steps of a script import, from measuring and splitting text to naming and writing
 * the files. The last function runs the whole import; the others serve it or can be called alone,
 * and the splitting functions touch no files.
 */
#pragma once
// Splitting a script into part files in assets/pre_clipped, replacing or appending.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/record.h"

namespace lumetra::project {

struct SplitScript {
  // Unset when the text has no background marker, or when nothing but blanks and markers surrounds
  // it.
  std::optional<std::string> background;
  std::vector<std::string> episodes;
};

std::uint64_t measure_script_text(std::string_view text);
bool has_episode_marker(std::string_view text);
SplitScript split_script_background_and_episodes(std::string_view text);
// Each chunk stays within the limit unless a single paragraph alone exceeds it or the text has
// episode markers.
std::vector<std::string> chunk_script_by_length(std::string_view text, std::uint64_t limit);
std::string background_info_file_name(const ProjectRecord& record, const std::optional<std::string>& ui_language);
std::string script_part_file_name(std::string_view name, std::uint64_t number);
// Returns the file name without dir; the text is trimmed before it is written.
Outcome<std::string> write_script_part_file(const ProjectRecord& record, const fs::path& dir, std::uint64_t number,
                                            std::string_view text);
// Answers the ScriptImportResult {savedFiles, savedCount, appendMode}.
Outcome<Json> process_script_content_with_split_options(const ProjectRecord& record, std::string_view content,
                                                        bool append_mode,
                                                        const std::optional<std::string>& ui_language,
                                                        const std::optional<std::string>& split_mode,
                                                        std::optional<std::uint64_t> split_length);

}  // namespace lumetra::project
