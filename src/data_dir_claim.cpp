/*
 * Settles which configuration directory the program uses and whether this edition may use it.
 * read_config_dir_override finds an optional path in a JSON file outside that directory and passes
 * it to config, while claim_config_dir creates a given directory and compares or writes its marker
 * file. Problems with the override are logged and leave the default in force, whereas a failed
 * claim is returned to the caller as an error.
 */
#include "data_dir_claim.h"

#include <fstream>
#include <sstream>

#include "config.h"
#include "log.h"
#include "util/unicode.h"

namespace lumetra::data_dir_claim {

namespace fs = std::filesystem;
namespace {
constexpr std::string_view kTarget = "lumetra_lib::app_store";

std::string quoted(const fs::path& p) { return util::dump_compact(Json(display_path(p))); }
}  // namespace

fs::path app_paths_file() {
  const auto& id = distribution::profile().identifier;
  auto base = config::platform_data_dir().value_or(config::resolve_home_dir() / ".local" / "share");
  return base / id / "app_paths.json";
}

// The result stays empty on each path that rejects the input, and a missing file is passed over
// without a log line.
void read_config_dir_override() {
  std::optional<fs::path> result;
  const auto file = app_paths_file();
  std::error_code ec;
  if (fs::exists(file, ec)) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    auto parsed = util::parse(buf.str());
    if (!in || !parsed || !parsed->is_object()) {
      log::warn(kTarget, "无法创建 Store: {}", parsed ? std::string("not a JSON object") : parsed.error());
    } else if (auto it = parsed->find("app_config_dir_override"); it != parsed->end()) {
      if (!it->is_string()) {
        log::warn(kTarget, "Store 中的 {} 类型不正确，应为字符串", "app_config_dir_override");
      } else {
        // A value of blanks only trims to nothing and counts as no override, without a warning.
        std::string value = util::trim_copy(it->get<std::string>());
        if (!value.empty()) {
          fs::path path(value);
          if (auto home = config::os_home_dir()) {
            // With a home of /home/u, "~" gives /home/u and "~/data" drops its first two
            // characters to give /home/u/data. A form such as "~bob/data" matches neither test and
            // is used as written.
            if (value == "~") path = *home;
            else if (value.starts_with("~/") || value.starts_with("~\\")) path = *home / value.substr(2);
          }
          if (fs::exists(path, ec)) {
            log::info(kTarget, "使用 Store 中的 app_config_dir: {}", quoted(path));
            result = path;
          } else {
            log::warn(kTarget, "Store 中配置的 app_config_dir 不存在: {}\n将使用默认路径。", quoted(path));
          }
        }
      }
    }
  }
  // Runs on failure too, so an override set earlier is replaced by none when this read finds
  // nothing usable.
  config::set_config_dir_override(std::move(result));
}

VoidResult claim_config_dir(const fs::path& dir, const distribution::DistributionProfile& profile) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    return std::unexpected(AppError::io(dir, ec ? ec : std::make_error_code(std::errc::not_a_directory)));
  }
  const auto marker = dir / ".distribution";
  // symlink_status does not follow links, so a marker that is a dangling link still counts as
  // present. Opening it then fails and is reported, instead of the directory being taken as
  // unmarked.
  if (fs::exists(fs::symlink_status(marker, ec))) {
    // A directory opens as a stream and reads as nothing: that is a read error, not another edition.
    if (fs::is_directory(marker, ec)) {
      return std::unexpected(AppError::io(marker, std::make_error_code(std::errc::is_a_directory)));
    }
    std::ifstream in(marker, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    // An empty marker passes this check, because the failed insertion marks buf and not in. Its
    // empty text then goes on to the channel comparison.
    if (!in && !in.eof()) return std::unexpected(AppError::io(marker, std::error_code(errno, std::generic_category())));
    const std::string text = buf.str();
    if (!util::is_valid_utf8(text)) return std::unexpected(AppError::io(marker, "stream did not contain valid UTF-8"));
    if (util::trim(text) == profile.channel) return {};
    return std::unexpected(AppError::localized("distribution.data_owner_mismatch", "该配置目录属于另一个客户端版本。",
                                               "This configuration directory belongs to another app edition."));
  }
  // Data without a marker is accepted for the "cn" channel only. Other channels need an empty
  // directory.
  const bool legacy = profile.channel == "cn" && config::has_app_data(dir);
  // The scan comes before the marker is written, since the marker itself would make the directory
  // non-empty.
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(AppError::io(dir, ec));
  const bool empty = it == fs::directory_iterator();
  if (legacy || empty) {
    std::ofstream out(marker, std::ios::binary | std::ios::trunc);
    out << profile.channel << '\n';
    // Closing flushes the buffered text, so a write that fails only at that point still shows in
    // the stream state tested next.
    out.close();
    if (!out) return std::unexpected(AppError::io(marker, std::error_code(errno, std::generic_category())));
    return {};
  }
  return std::unexpected(AppError::localized("distribution.unowned_data_directory", "无法确认配置目录归属，请选择空目录。",
                                             "The configuration directory ownership is unknown. Choose an empty directory."));
}

}  // namespace lumetra::data_dir_claim
