#pragma once
// The media-tool bootstrap: compares the remote manifest with the installed toolset, downloads and
// installs the archive when needed, verifies the tools and reports progress as "resource://progress".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "resources/manifest.h"
#include "util/json.h"

namespace lumetra::resources::bootstrap {

namespace fs = std::filesystem;

inline constexpr const char* kProgressEvent = "resource://progress";
inline constexpr const char* kLogTarget = "lumetra_lib::resources::bootstrap";

struct ResourceProgressEvent {
  std::string name;
  std::string phase;
  std::int32_t progress = 0;
  std::string message;
  Json to_json() const;
};

struct ResourceBootstrapResult {
  bool updated = false;
  std::string ffmpeg;
  std::string ffprobe;
  Json to_json() const;
};

struct ResourceStatus {
  bool ready = false;
  std::optional<std::string> ffmpeg;
  std::optional<std::string> ffprobe;
  std::string message;
  Json to_json() const;
};

using UiLanguage = std::optional<std::string>;

bool is_english_ui_language(const UiLanguage& ui);
std::string localized_resource_text(const UiLanguage& ui, std::string_view zh, std::string_view en);
void emit_progress(std::string_view name, std::string_view phase, std::int32_t progress, std::string_view message);

// Download progress between 50 and 94, and its text.
std::int32_t download_progress(std::uint64_t received, std::uint64_t total);
std::string download_progress_text(const UiLanguage& ui, std::uint64_t received, std::uint64_t total);

// Settings. The manifest address (LUMETRA_RESOURCE_MANIFEST_URL; plain http only to a loopback host
// when it is set), the platform key (LUMETRA_RESOURCE_PLATFORM; this build's own key otherwise,
// none on platforms the object store has no archive for) and how long a transfer may stall
// (LUMETRA_RESOURCE_STALL_SECONDS, 30 by default).
std::string manifest_url();
std::optional<std::string> platform_key();
bool url_allowed(std::string_view url);

bool executable_works(const fs::path& path);
std::expected<void, std::string> verify_tool_version(const fs::path& path, std::string_view label, const UiLanguage& ui);
bool tool_in_dir_runs(const fs::path& dir, std::string_view name);
bool tool_dir_has_usable_media_tools(const fs::path& dir);
std::expected<ResourceBootstrapResult, std::string> verify_media_tools(const UiLanguage& ui);

// Blocking: finds both tools and runs them.
ResourceStatus check_status(const UiLanguage& ui);

boost::asio::awaitable<std::expected<void, std::string>> download_and_install_ffmpeg(
    const fs::path& config_dir, const fs::path& tool_dir, const manifest::ToolManifest& entry,
    const std::string& platform, const UiLanguage& ui);

// One run at a time; the first successful run's result answers every later call.
boost::asio::awaitable<std::expected<ResourceBootstrapResult, std::string>> start_bootstrap(UiLanguage ui);

}  // namespace lumetra::resources::bootstrap
