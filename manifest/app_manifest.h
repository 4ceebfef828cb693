#pragma once
// The application's built-in configuration and the context the window framework is built from.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets.h"
#include "capabilities.h"

namespace lumetra::manifest {

using Json = nlohmann::ordered_json;

struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;
  std::string title;
  double width = 0, height = 0;
  double min_width = 0, min_height = 0;
  std::optional<double> max_width, max_height;
  bool center = true;
  bool visible = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true;
  bool focus = true;
  std::string title_bar_style;  // "overlay"
  bool drag_drop_enabled = true;
};

struct SemVer {
  int major = 0, minor = 0, patch = 0;
  bool operator==(const SemVer&) const = default;
  auto operator<=>(const SemVer&) const = default;
};
std::optional<SemVer> parse_semver(std::string_view text);  // "v" prefix and pre-release tails tolerated

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppManifest {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  Json plugins;  // "deep-link", "updater", "distribution"
};

struct WindowIcon {
  std::string_view rgba;  // 32 x 32 x 4 bytes, row by row
  std::uint32_t width = 32;
  std::uint32_t height = 32;
};

struct AppContext {
  AppManifest config;
  const EmbeddedAssetTable* assets = nullptr;
  WindowIcon default_window_icon;
  PackageInfo package;
  const WindowCommandPolicy* policy = nullptr;
};

AppManifest app_manifest();
AppContext build_app_context(const EmbeddedAssetTable& assets);

// The built-in pictures of the tray (72 x 72 grey and alpha) and the Dock (512 x 512).
std::string_view tray_icon_png();
std::string_view dock_icon_png();
std::string_view default_window_icon_png();
std::string_view default_window_icon_rgba();

// The updater's settings.
std::vector<std::string> updater_endpoints();
std::string updater_pubkey();

// The update manifest address the update check asks: the built-in endpoint, or in a development
// build the run-time setting LUMETRA_UPDATER_ENDPOINT when it is not blank (scripts/run points it at
// the development member service). Empty when there is none.
std::string update_check_endpoint();
std::string update_check_endpoint_for(std::optional<std::string_view> setting, bool development_build);

// The content security policy of a served page: the configured policy plus the page's hashes.
std::string page_security_policy(std::string_view configured, const std::vector<std::string>& script_hashes,
                                 const std::vector<std::string>& style_hashes);

}  // namespace lumetra::manifest
