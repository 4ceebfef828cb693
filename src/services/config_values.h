#pragma once
// Remote configuration values under /client/config/{key}, cached for 300 seconds.
#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "error.h"
#include "util/json.h"

namespace lumetra::services::lumetra {

inline constexpr std::chrono::seconds kConfigCacheTtl{300};

boost::asio::awaitable<Result<Json>> fetch_config(std::string key, bool use_cache, bool force_refresh);
Result<std::optional<Json>> get_cached_config(const std::string& key);
VoidResult cache_config(const std::string& key, const Json& value);
Result<Json> parse_config_value(const Json& raw);
// Empties the whole cache (a region-mismatch reply).
void clear_config_cache();
// Ages every entry by `by` (tests of the expiry rule).
void age_config_cache_for_testing(std::chrono::nanoseconds by);

}  // namespace lumetra::services::lumetra
