#pragma once
// The remote tool manifest ("version.json" on the object store) and the per-platform choice of
// download address and version.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra::resources::manifest {

struct ToolManifest {
  std::string version_mac;
  std::string url_mac;
  std::string version_mac_intel;
  std::string url_mac_intel;
  std::string version_win;
  std::string url_win;
  // Optional "sha256_<platform>" keys (lower-case hex), checked against the downloaded archive.
  std::map<std::string, std::string> sha256;

  std::expected<std::string_view, std::string> platform_url(std::string_view platform) const;
  std::expected<std::string_view, std::string> platform_version(std::string_view platform) const;
  // The checksum published for exactly this platform key, when there is a non-blank one.
  std::optional<std::string> platform_sha256(std::string_view platform) const;
};

struct ResourceManifest {
  std::string version;
  std::map<std::string, ToolManifest> tools;
};

std::expected<ResourceManifest, std::string> parse_resource_manifest(std::string_view text);

// Empty or white space only.
bool is_blank(std::string_view s);

}  // namespace lumetra::resources::manifest
