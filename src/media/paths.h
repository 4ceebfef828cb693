#pragma once
// Small helpers for the input and output files of media operations.
#include <filesystem>
#include <string>
#include <string_view>

#include "media/types.h"

namespace lumetra::media::paths {

namespace fs = std::filesystem;

// Creates the output's parent folder (and above); a bare file name needs nothing.
MediaVoid ensure_parent_dir(const fs::path& path);
// A path beside `path` named by a random UUID (32 hex digits) plus the original extension.
fs::path sibling_uuid_path(const fs::path& path);
// A regular file (links followed), else "<label>不存在: <path>".
MediaVoid ensure_file_exists(const fs::path& path, std::string_view label);
// Removes whatever is at the path; every error is ignored.
void cleanup_partial_file(const fs::path& path);
// How a local path is handed to ffmpeg and ffprobe: with the "file:" protocol named, so no text of
// a path can make them open an address or another protocol.
std::string tool_path(const fs::path& path);
// An absolute local path without NUL, else "路径非法: <path>" (a text with a scheme is not one).
MediaVoid ensure_local_path(const fs::path& path);
// As ensure_local_path, and inside the file scope: the only places media commands write to.
MediaVoid ensure_writable_output(const fs::path& path);
// For a quoted "file '...'" line of a concat list.
std::string escape_concat_file_path(const fs::path& path);

// Equal as text, or equal component by component (doubled and trailing separators ignored).
bool same_path(const fs::path& a, const fs::path& b);
// Refuses an output that names the same file as the input once both are made absolute and
// canonical (links resolved), so ffmpeg never truncates the file it reads.
MediaVoid ensure_output_differs(const fs::path& input, const fs::path& output);
// Absolute, links resolved as far as the path exists.
fs::path canonical_or_absolute(const fs::path& path);

// The extension without the dot when it is valid UTF-8, else empty.
std::string extension_text(const fs::path& path);

}  // namespace lumetra::media::paths
