#pragma once
// Style presets of the member service, the member's local custom styles (assets/custom_style.json with
// pictures in assets/imgs) and the style-selection reply that merges them.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "error.h"
#include "util/json.h"

namespace lumetra::services::lumetra {

boost::asio::awaitable<Result<std::vector<Json>>> list_styles(std::optional<std::string> region);

std::filesystem::path styles_assets_dir();
std::filesystem::path custom_styles_file_path();
// Held around every read-modify-write of custom_style.json (never across a request).
std::mutex& custom_styles_lock();

std::vector<Json> load_custom_styles_lossy();
Result<Json> save_custom_style_locally(const std::string& name, const std::string& description,
                                       const std::optional<std::string>& image_source,
                                       std::optional<std::uint64_t> remote_id,
                                       const std::optional<std::string>& original_name);
VoidResult delete_custom_style_locally(const std::optional<std::string>& name);
// Like remove_local_override, but leaves the file alone and answers false when no record matches.
Result<bool> remove_local_override_if_present(std::uint64_t remote_id, const std::optional<std::string>& original_name);
VoidResult remove_local_override(std::uint64_t remote_id, const std::optional<std::string>& original_name);

Json normalize_custom_style_value(Json value);
Json normalize_style_keys(Json value);
bool is_local_override_style(const Json& value);
bool style_matches_identity(const Json& style, std::optional<std::uint64_t> remote_id,
                            const std::optional<std::string>& name);
std::optional<std::string> json_value_to_id_string(const Json& value);
Json default_resolutions();
Json build_select_style_response(const std::vector<Json>& custom, const std::vector<Json>& presets,
                                 const std::optional<Json>& config_value);

}  // namespace lumetra::services::lumetra
