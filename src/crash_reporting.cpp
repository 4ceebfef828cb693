#include "crash_reporting.h"

namespace lumetra::crash_reporting {

void set_sentry_user_from_auth_info(const std::optional<Json>& user_info) {}

}  // namespace lumetra::crash_reporting
