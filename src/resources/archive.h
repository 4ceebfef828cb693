#pragma once
// Installs a downloaded zip of the ffmpeg toolset into the tool directory.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "resources/manifest.h"

namespace lumetra::resources::archive {

// Extracts into a hidden staging folder beside `tool_dir`, prepares the complete install there
// (execute bits, ".version.json") and only then swaps it in, so a failure keeps the previous install.
std::expected<void, std::string> install_tool_from_archive(const std::filesystem::path& archive_path,
                                                           const std::filesystem::path& tool_dir,
                                                           const manifest::ToolManifest& entry,
                                                           std::string_view platform);

// The entry name as a path below the archive's top, or nothing for a name that is absolute, holds a
// NUL or climbs above the top.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

// ffmpeg, ffprobe and names without an extension (a leading "." does not count).
bool wants_execute_bits(const std::filesystem::path& file);

// "." + 32 hex digits of a fresh UUID + suffix.
std::string random_hidden_name(std::string_view suffix);

}  // namespace lumetra::resources::archive
