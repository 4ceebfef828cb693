#pragma once
// The local-file scheme ("asset://localhost/<percent-encoded path>"): scope check, MIME types and
// byte ranges. The GTK scheme handler only moves these answers to WebKit.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_scope.h"

namespace lumetra::platform::asset_protocol {

// The path an asset URL names; empty when it is not one or does not decode to an absolute path.
std::optional<std::filesystem::path> path_from_url(std::string_view url);
std::string percent_decode(std::string_view text, bool* ok);

std::string_view mime_type_for(const std::filesystem::path& path);

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};
enum class RangeParse { None, Ok, Unsatisfiable };
// One "bytes=" range; several ranges are answered by their first. Open ranges are cut to `max_span`.
RangeParse parse_range(std::string_view header, std::uint64_t size, std::uint64_t max_span, ByteRange& out);

struct AssetResponse {
  int status = 200;
  std::string reason = "OK";
  std::map<std::string, std::string> headers;
  std::string body;                               // ranges and errors
  std::optional<std::filesystem::path> file;      // streamed from here, `length` bytes from `offset`
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

inline constexpr std::uint64_t kMaxRangeSpan = 8ull << 20;

// `origin` is the one page origin that may read the answer from a script (our own).
AssetResponse serve(std::string_view url, std::optional<std::string_view> range_header, const FileScope& scope,
                    std::string_view origin);

// The same answer for a path already taken from a URL, with every range left in the file to be
// streamed (no span cap, empty body): for servers that write the bytes themselves.
AssetResponse serve_streamed(const std::filesystem::path& path, std::optional<std::string_view> range_header,
                             const FileScope& scope, std::string_view origin);

}  // namespace lumetra::platform::asset_protocol
