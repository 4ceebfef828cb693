#pragma once
// Downloads into a project, the local video scan and opening paths with the system.
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "project/record.h"

namespace lumetra::project {

boost::asio::awaitable<Outcome<std::string>> download_project_file(std::string project_id, std::string relative_path,
                                                                    std::string url);
VoidOutcome collect_local_video_files(const fs::path& folder, std::vector<std::string>& out);
// The scan after the blank check: runs on the blocking pool.
Outcome<std::vector<std::string>> scan_local_video_folder(const std::string& trimmed);
VoidOutcome open_local_path(std::string_view path);

}  // namespace lumetra::project
