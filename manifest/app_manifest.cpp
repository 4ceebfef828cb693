/*
 * Builds the application's fixed configuration and works out two values that depend on input: a
 * page's security policy and the update check address. build_app_context joins the result of
 * app_manifest to the asset table, the window icon and the window command policy. It keeps
 * pointers to the table and the policy, so both must outlive the context.
 */
#include "app_manifest.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "build_config.h"
#include "manifest_build_config.h"

namespace lumetra::manifest {

namespace {

// The separator is exactly "; ", which page_security_policy splits on. script-src names no inline
// source, so an inline script runs only once its hash is added; types without their own directive,
// such as fonts, fall back to default-src.
constexpr std::string_view kPolicy =
    "default-src 'self'; img-src 'self' data: https: http: asset: blob:; media-src 'self' data: https: http: asset: "
    "blob:; script-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: http://ipc.localhost https: "
    "http: asset:";

std::vector<std::string> split(std::string_view text, std::string_view sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto pos = text.find(sep, start);
    // For the last piece pos is npos, and substr clamps the oversized length to the rest of the
    // text. Empty text gives one empty piece. sep must not be empty, or start would never advance.
    out.emplace_back(text.substr(start, pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + sep.size();
  }
  return out;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view t) {
  if (t.starts_with('v') || t.starts_with('V')) t.remove_prefix(1);
  SemVer v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = t.data();
  const char* end = t.data() + t.size();
  for (int i = 0; i < 3; ++i) {
    auto r = std::from_chars(p, end, *parts[i]);
    // from_chars reports missing digits and overflow through ec but accepts a minus sign, hence
    // the separate test for negatives.
    if (r.ec != std::errc() || *parts[i] < 0) return std::nullopt;
    p = r.ptr;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  if (p != end && *p != '-' && *p != '+') return std::nullopt;
  return v;
}

std::string page_security_policy(std::string_view configured, const std::vector<std::string>& script_hashes,
                                 const std::vector<std::string>& style_hashes) {
  auto directives = split(configured, "; ");
  auto extend = [&directives](std::string_view name, const std::vector<std::string>& sources) {
    if (sources.empty()) return;
    std::string* found = nullptr;
    // The name must be the whole directive or be followed by a space, so "script-src" does not
    // catch "script-src-elem".
    for (auto& d : directives)
      if (d == name || d.starts_with(std::string(name) + " ")) found = &d;
    if (!found) {
      directives.emplace_back(name);
      // Taken after the insertion, which may move the vector's elements.
      found = &directives.back();
    }
    // A directive of its own replaces the default-src fallback, so a newly added one must name
    // 'self' again. Sources are appended as they stand and must bring their own quotes.
    if (found->find(" 'self'") == std::string::npos) *found += " 'self'";
    for (const auto& s : sources) *found += " " + s;
  };
  extend("script-src", script_hashes);
  extend("style-src", style_hashes);
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

std::vector<std::string> updater_endpoints() { return {LUMETRA_UPDATER_ENDPOINT}; }
std::string updater_pubkey() { return LUMETRA_UPDATER_PUBKEY; }

std::string update_check_endpoint_for(std::optional<std::string_view> setting, bool development_build) {
  if (development_build && setting) {
    std::string_view v = *setting;
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
    if (!v.empty()) return std::string(v);
  }
  const auto endpoints = updater_endpoints();
  return endpoints.empty() ? std::string() : endpoints.front();
}

std::string update_check_endpoint() {
  // The quoted name is the environment variable; the macro of the same name, used by
  // updater_endpoints, is not expanded inside quotes.
  const char* setting = std::getenv("LUMETRA_UPDATER_ENDPOINT");
  return update_check_endpoint_for(setting ? std::optional<std::string_view>(setting) : std::nullopt,
                                   LUMETRA_DEVELOPMENT_BUILD != 0);
}

AppManifest app_manifest() {
  AppManifest m;
  m.product_name = "Lumetra Studio";
  m.version = LUMETRA_APP_VERSION;
  m.identifier = LUMETRA_IDENTIFIER;
  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "";
  w.width = 1440;
  w.height = 680;
  w.min_width = 1000;
  w.min_height = 680;
  w.center = true;
  w.visible = false;
  w.title_bar_style = "overlay";
  m.windows.push_back(w);
  m.content_security_policy = std::string(kPolicy);
  m.dev_url = "http://localhost:4000/";
  m.frontend_dist = "../dist";
  m.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  m.plugins = Json::object();
  m.plugins["deep-link"] = {{"desktop", {{"schemes", Json::array({"lumetra"})}}}};
  // Holds the built-in endpoints only; the development setting changes update_check_endpoint, not
  // this entry.
  m.plugins["updater"] = {{"endpoints", Json(updater_endpoints())}, {"pubkey", updater_pubkey()}};
  m.plugins["distribution"] = {
      {"authFile", "lumetra_auth.json"},
      {"channel", "cn"},
      {"dataNamespace", "Lumetra"},
      {"databaseFile", "Lumetra.db"},
      {"deepLinkScheme", "lumetra"},
      {"legacyAutoLaunchNames", Json::array({"Lumetra Studio"})},
      {"logFile", "Lumetra.log"},
      {"macOSBundleName", "Lumetra Studio"},
      {"ossAssetBaseUrl", LUMETRA_OSS_ASSET_BASE_URL},
      {"ossPackageTarget", LUMETRA_OSS_PACKAGE_TARGET},
      {"ossUpdaterTarget", LUMETRA_OSS_UPDATER_TARGET},
      {"region", "CN"},
      {"regionStorageKey", "lumetra.region"},
      {"registerUrl", LUMETRA_REGISTER_URL},
      {"releaseNotesUrl", LUMETRA_RELEASE_NOTES_URL},
      {"themeStorageKey", "Lumetra-theme"},
      {"uiLanguage", "zh-CN"},
      {"uiLanguageStorageKey", "lumetra.uiLanguage"},
      {"updateDismissedKey", "Lumetra:update:dismissedVersion"},
  };
  return m;
}

AppContext build_app_context(const EmbeddedAssetTable& assets) {
  AppContext c;
  c.config = app_manifest();
  c.assets = &assets;
  c.default_window_icon = WindowIcon{default_window_icon_rgba(), 32, 32};
  c.package = PackageInfo{"Lumetra Studio", SemVer{3, 3, 2}, LUMETRA_PUBLISHER, "Lumetra Studio desktop client", "lumetra"};
  c.policy = &window_command_policy();
  return c;
}

}  // namespace lumetra::manifest
