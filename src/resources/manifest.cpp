/*
 * Parses the remote manifest text into per-tool records and answers which address, version and
 * checksum fit a platform key. Parsing runs from parse_resource_manifest through read_manifest to
 * read_tool, and the first error ends it, so a caller gets a whole manifest or none. The address
 * and version lookups share one mapping from key to family, while the checksum lookup uses the key
 * as it stands.
 */
#include "resources/manifest.h"

#include "distribution.h"
#include "util/json.h"
#include "util/unicode.h"

namespace lumetra::resources::manifest {

namespace {

enum class Family { Mac, MacIntel, Win, Other };

// Matching is exact and case-sensitive, so "Mac" or a key with a stray space lands in Other.
Family family_of(std::string_view key) {
  if (key == "mac" || key == "macos" || key == "darwin") return Family::Mac;
  if (key == "mac_intel" || key == "macos_intel" || key == "darwin_x86_64") return Family::MacIntel;
  if (key == "win" || key == "windows") return Family::Win;
  return Family::Other;
}

// Returns a reference to one of its arguments, so the views that platform_url and platform_version
// hand out last only as long as the ToolManifest lives and its strings stay unchanged. Address and
// version fall back separately, each by its own blank fields.
const std::string& choose(Family f, const std::string& mac, const std::string& mac_intel, const std::string& win) {
  switch (f) {
    case Family::Mac: return mac;
    case Family::MacIntel: return is_blank(mac_intel) ? mac : mac_intel;
    case Family::Win: return win;
    // An unlisted key such as "linux" gets the win value, or the mac value when win is blank; if
    // both are blank the callers report an error.
    case Family::Other: return is_blank(win) ? mac : win;
  }
  return mac;
}

std::expected<ToolManifest, std::string> read_tool(const Json& value, const util::StrictJson& strict,
                                                   const std::string& pointer) {
  util::ObjectReader reader(value, &strict, pointer);
  LUMETRA_CHECK(reader.expect_object("struct ToolManifest"));
  ToolManifest tool;
  LUMETRA_TRY(auto vm, reader.with_default<std::string>("version_mac", ""));
  LUMETRA_TRY(auto um, reader.with_default<std::string>("url_mac", ""));
  LUMETRA_TRY(auto vi, reader.with_default<std::string>("version_mac_intel", ""));
  LUMETRA_TRY(auto ui, reader.with_default<std::string>("url_mac_intel", ""));
  LUMETRA_TRY(auto vw, reader.with_default<std::string>("version_win", ""));
  LUMETRA_TRY(auto uw, reader.with_default<std::string>("url_win", ""));
  tool.version_mac = std::move(vm);
  tool.url_mac = std::move(um);
  tool.version_mac_intel = std::move(vi);
  tool.url_mac_intel = std::move(ui);
  tool.version_win = std::move(vw);
  tool.url_win = std::move(uw);
  // Checksums are an addition older readers skip; only string values count.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key().starts_with("sha256_") && it.value().is_string()) {
      // Seven is the length of "sha256_", so "sha256_mac" is stored under "mac".
      tool.sha256[it.key().substr(7)] = it.value().get<std::string>();
    }
  }
  return tool;
}

std::expected<ResourceManifest, std::string> read_manifest(std::string_view text) {
  auto parsed = util::parse_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  const auto& strict = *parsed;
  util::ObjectReader reader(strict.value, &strict, "");
  LUMETRA_CHECK(reader.expect_object("struct ResourceManifest"));
  ResourceManifest out;
  LUMETRA_TRY(auto version, reader.with_default<std::string>("version", ""));
  out.version = std::move(version);
  LUMETRA_TRY(auto tools, reader.with_default<Json>("tools", Json::object()));
  // The tools value is taken as raw JSON, so its shape has to be checked before the loop walks it
  // by key.
  if (!tools.is_object()) return std::unexpected(util::invalid_type(tools, "a map"));
  for (auto it = tools.begin(); it != tools.end(); ++it) {
    // The path passed down, such as "/tools/ffmpeg", tells read_tool where in the document its
    // object sits.
    LUMETRA_TRY(auto tool, read_tool(it.value(), strict, "/tools/" + it.key()));
    out.tools[it.key()] = std::move(tool);
  }
  return out;
}

}  // namespace

bool is_blank(std::string_view s) { return util::trim(s).empty(); }

std::expected<std::string_view, std::string> ToolManifest::platform_url(std::string_view platform) const {
  const std::string& v = choose(family_of(platform), url_mac, url_mac_intel, url_win);
  if (is_blank(v)) {
    return std::unexpected(std::string(distribution::pick("未找到适合以下平台的工具下载地址:",
                                                          "No tool download URL was found for platform")) +
                           " " + std::string(platform));
  }
  return std::string_view(v);
}

std::expected<std::string_view, std::string> ToolManifest::platform_version(std::string_view platform) const {
  const std::string& v = choose(family_of(platform), version_mac, version_mac_intel, version_win);
  if (is_blank(v)) {
    return std::unexpected(std::string(distribution::pick("未找到适合以下平台的工具版本号:",
                                                          "No tool version was found for platform")) +
                           " " + std::string(platform));
  }
  return std::string_view(v);
}

std::optional<std::string> ToolManifest::platform_sha256(std::string_view platform) const {
  // No family mapping applies: for "darwin" the address comes from url_mac, yet only a
  // "sha256_darwin" entry counts as its checksum.
  auto it = sha256.find(std::string(platform));
  if (it == sha256.end() || is_blank(it->second)) return std::nullopt;
  return std::string(util::trim(it->second));
}

std::expected<ResourceManifest, std::string> parse_resource_manifest(std::string_view text) {
  auto r = read_manifest(text);
  if (!r) return std::unexpected(distribution::localized_with_error("解析资源版本清单失败", "Failed to parse the resource manifest", r.error()));
  return r;
}

}  // namespace lumetra::resources::manifest
