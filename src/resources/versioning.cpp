/*
 * Decides whether a tool directory needs a fresh install by comparing the version record stored in
 * it with the remote manifest entry. should_update_tool checks the directory, the record file, its
 * text and its parsed fields in turn, then compares. An absent directory or record means install,
 * while a record that exists but cannot be read or parsed is an error for the caller.
 */
#include "resources/versioning.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "distribution.h"
#include "error.h"
#include "util/unicode.h"

namespace lumetra::resources::versioning {

namespace fs = std::filesystem;

Json ToolVersionFile::to_json() const {
  return Json{{"version", version},         {"platform", platform},         {"platformVersion", platformVersion},
              {"url", url},                 {"urlMac", urlMac},             {"urlMacIntel", urlMacIntel},
              {"urlWin", urlWin},           {"versionMac", versionMac},     {"versionMacIntel", versionMacIntel},
              {"versionWin", versionWin},   {"updatedAt", updatedAt}};
}

std::expected<ToolVersionFile, std::string> parse_tool_version_file(std::string_view text) {
  auto parsed = util::parse_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  util::ObjectReader reader(parsed->value, &*parsed, "");
  LUMETRA_CHECK(reader.expect_object("struct ToolVersionFile"));
  ToolVersionFile f;
  // The two arrays are matched by position, so a new field must go into both at the same index,
  // and into to_json as well. Missing members become empty strings.
  std::string* fields[] = {&f.version,     &f.platform,   &f.platformVersion, &f.url,
                           &f.urlMac,      &f.urlMacIntel, &f.urlWin,         &f.versionMac,
                           &f.versionMacIntel, &f.versionWin, &f.updatedAt};
  const char* names[] = {"version", "platform", "platformVersion", "url", "urlMac", "urlMacIntel",
                         "urlWin", "versionMac", "versionMacIntel", "versionWin", "updatedAt"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    LUMETRA_TRY(auto v, reader.with_default<std::string>(names[i], ""));
    *fields[i] = std::move(v);
  }
  return f;
}

std::expected<bool, std::string> should_update_tool(std::string_view tool_name, const manifest::ToolManifest& entry,
                                                    std::string_view platform, const fs::path& tool_dir) {
  std::error_code ec;
  // A failed status query counts as absent too, so it leads to an install instead of an error.
  if (const auto st = fs::status(tool_dir, ec); ec || !fs::exists(st)) return true;
  const fs::path file = tool_dir / kVersionFileName;
  const auto st = fs::status(file, ec);
  if (ec || !fs::exists(st)) return true;

  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream buf;
    if (in) buf << in.rdbuf();
    // The stream gives no cause of its own, so errno supplies it; EIO stands in when errno is
    // zero, since code zero would read as success.
    if (!in || in.bad()) {
      const std::error_code err(errno ? errno : EIO, std::generic_category());
      return std::unexpected(distribution::localized_with_error(
          fmt::format("读取 {} 本地版本文件失败", tool_name), fmt::format("Failed to read the local {} version file", tool_name),
          fmt::format("{}: {}", display_path(file), os_error_text(err))));
    }
    text = buf.str();
  }
  if (!util::is_valid_utf8(text)) {
    return std::unexpected(distribution::localized_with_error(
        fmt::format("读取 {} 本地版本文件失败", tool_name), fmt::format("Failed to read the local {} version file", tool_name),
        fmt::format("{}: {}", display_path(file), "stream did not contain valid UTF-8")));
  }
  auto record = parse_tool_version_file(text);
  if (!record) {
    return std::unexpected(distribution::localized_with_error(fmt::format("解析 {} 本地版本文件失败", tool_name),
                                                              fmt::format("Failed to parse the local {} version file", tool_name),
                                                              record.error()));
  }
  auto remote = entry.platform_version(platform);
  if (!remote) return std::unexpected(remote.error());
  // A record with a blank platformVersion is compared by its general version.
  const std::string& local = manifest::is_blank(record->platformVersion) ? record->version : record->platformVersion;
  // Versions are compared as exact text, without ordering: local "1.2" against remote "1.2.0"
  // reinstalls, and so does a remote version older than the local one. A changed platform key,
  // even between aliases such as "mac" and "darwin", reinstalls as well.
  return record->platform != platform || local != *remote;
}

}  // namespace lumetra::resources::versioning
