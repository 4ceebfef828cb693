#pragma once
// Start-up's claim on the configuration directory: the optional override and the ownership marker.
#include <filesystem>
#include <optional>

#include "distribution.h"
#include "error.h"

namespace lumetra::data_dir_claim {

// app_paths.json lives in the framework's per-application data directory.
std::filesystem::path app_paths_file();
// Reads "app_config_dir_override" and publishes it (or none) for get_app_config_dir. Never fails.
void read_config_dir_override();
// Creates the directory and checks or writes its ".distribution" marker.
VoidResult claim_config_dir(const std::filesystem::path& dir, const distribution::DistributionProfile& profile);

}  // namespace lumetra::data_dir_claim
