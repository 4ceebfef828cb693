#pragma once
// Still images combined into one 4K PNG: two side by side, or three to four in a grid.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "media/types.h"

namespace lumetra::media::image {

namespace fs = std::filesystem;

std::string build_side_by_side_filter();
MediaResult<std::string> build_contact_sheet_filter(std::size_t count);
MediaResult<fs::path> merge_images_side_by_side(const fs::path& left, const fs::path& right, const fs::path& output);
MediaResult<fs::path> merge_images_contact_sheet(const std::vector<fs::path>& images, const fs::path& output);

}  // namespace lumetra::media::image
