#pragma once
// Crash hook and crash reporting: crash.log blocks and Sentry-protocol events.
#include <optional>

#include "util/json.h"

namespace lumetra::crash_reporting {

// Sets (or clears) the crash-report user and the accountRegion tag from a saved session's userInfo.
void set_sentry_user_from_auth_info(const std::optional<Json>& user_info);

}  // namespace lumetra::crash_reporting
