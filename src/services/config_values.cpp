/*
 * Fetches remote configuration values and keeps them in a process-wide map guarded by a
 * reader-writer lock. A fetch looks in the cache first, then asks the server, decodes the value
 * and stores the decoded form, so a hit needs no second parse. Failed fetches are not stored. Both
 * lookup and store use the trimmed key.
 */
#include "services/config_values.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "services/percent_encoding.h"
#include "services/protocol.h"
#include "services/session.h"
#include "util/unicode.h"

namespace lumetra::services::lumetra {

namespace {

struct ConfigCacheEntry {
  Json value;
  // Taken from the steady clock, so a change of the system time neither expires an entry nor
  // prolongs it.
  std::chrono::steady_clock::time_point stored_at;
};

struct ConfigCache {
  std::shared_mutex lock;
  std::unordered_map<std::string, ConfigCacheEntry> map;
};

ConfigCache& config_cache() {
  // Allocated once and not destroyed, so code still running during process exit can use the lock
  // and the map.
  static auto* cache = new ConfigCache();
  return *cache;
}

}  // namespace

// An empty optional means absent or expired; the caller can't tell which. An entry aged exactly
// 300 seconds still counts. Expired entries stay in the map, since a shared lock forbids erasing,
// until a store replaces them or the cache is cleared.
Result<std::optional<Json>> get_cached_config(const std::string& key) {
  auto& cache = config_cache();
  std::shared_lock lock(cache.lock);
  auto it = cache.map.find(key);
  if (it == cache.map.end()) return std::optional<Json>{};
  if (std::chrono::steady_clock::now() - it->second.stored_at <= kConfigCacheTtl) {
    return std::optional<Json>(it->second.value);
  }
  return std::optional<Json>{};
}

VoidResult cache_config(const std::string& key, const Json& value) {
  auto& cache = config_cache();
  std::unique_lock lock(cache.lock);
  cache.map.insert_or_assign(key, ConfigCacheEntry{value, std::chrono::steady_clock::now()});
  return {};
}

void clear_config_cache() {
  auto& cache = config_cache();
  std::unique_lock lock(cache.lock);
  cache.map.clear();
}

void age_config_cache_for_testing(std::chrono::nanoseconds by) {
  auto& cache = config_cache();
  std::unique_lock lock(cache.lock);
  for (auto& [k, e] : cache.map) e.stored_at -= by;
}

// Decodes values that arrive as JSON inside a string: "12" becomes the number 12 and "[1]" an
// array, while "hello" fails to parse and comes back as the untrimmed string. A blank string gives
// an empty string, null is an error, and other types pass unchanged.
Result<Json> parse_config_value(const Json& raw) {
  if (raw.is_null()) {
    return std::unexpected(AppError::localized("config.value_empty", "配置获取失败：configValue 为空",
                                               "Failed to get configuration: configValue is empty"));
  }
  if (raw.is_string()) {
    const std::string& text = raw.get_ref<const std::string&>();
    const std::string_view trimmed = util::trim(text);
    if (trimmed.empty()) return Json("");
    auto parsed = util::parse(trimmed);
    if (parsed) return std::move(*parsed);
    return raw;
  }
  return raw;
}

boost::asio::awaitable<Result<Json>> fetch_config(std::string key, bool use_cache, bool force_refresh) {
  const std::string trimmed = util::trim_copy(key);
  if (trimmed.empty() || is_dot_segment(trimmed)) {
    co_return std::unexpected(AppError::localized("config.key_required", "config_key 不能为空", "config_key is required"));
  }
  // A forced refresh skips this lookup but still stores its result below, so later cached reads
  // see the new value.
  if (use_cache && !force_refresh) {
    LUMETRA_CO_TRY(auto cached, get_cached_config(trimmed));
    if (cached) co_return std::move(*cached);
  }
  // The key is one path segment: a "/", "?" or ".." in it must not change the request.
  const std::string path = "/client/config/" + percent_encode(trimmed);
  LUMETRA_CO_TRY(auto token, auth_token());
  LUMETRA_CO_TRY(auto reply, co_await send_service_request(Method::Get, path, token, std::nullopt, std::chrono::seconds(30)));
  LUMETRA_CO_TRY(auto envelope, read_api_envelope(std::move(reply)));
  if (!envelope.data) {
    co_return std::unexpected(AppError::localized("config.response_missing_data", "配置获取失败：响应中缺少 data",
                                                  "Failed to get configuration: response data is missing"));
  }
  // Stays null when data is no object or has no configValue, which parse_config_value then reports
  // as an empty value.
  Json raw = nullptr;
  if (envelope.data->is_object()) {
    auto it = envelope.data->find("configValue");
    if (it != envelope.data->end()) raw = *it;
  }
  LUMETRA_CO_TRY(auto value, parse_config_value(raw));
  if (use_cache) LUMETRA_CO_CHECK(cache_config(trimmed, value));
  co_return value;
}

}  // namespace lumetra::services::lumetra
