#pragma once
// The embedded front-end build: every file Brotli-compressed, keyed by its path, with the script
// hashes the pages' security policy needs.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::manifest {

struct EmbeddedAsset {
  std::string_view path;        // begins with "/"
  std::string_view compressed;  // Brotli
};

struct PageHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> records;
  std::span<const std::string_view> global_script_hashes;
  std::span<const PageHashes> page_script_hashes;

  const EmbeddedAsset* find(std::string_view path) const;
  // Lookup by the serving rules: exact, + ".html", + "/index.html", then "/index.html".
  const EmbeddedAsset* resolve(std::string_view request_path) const;
  std::vector<std::string> script_hashes_for(std::string_view page) const;
};

// The table generated from the front-end build (a placeholder page when there was none).
const EmbeddedAssetTable& embedded_assets();

std::optional<std::string> decompress(std::string_view compressed);

std::string_view content_type_for(std::string_view path);

struct ServedAsset {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> security_policy;  // pages only
};

// Answers one request of our own origin (the path part of app://localhost/...); empty: not found.
std::optional<ServedAsset> serve(const EmbeddedAssetTable& table, std::string_view request_path,
                                 std::string_view configured_policy);

}  // namespace lumetra::manifest
