#pragma once
// Requests of a signed-in member: the saved token on the request, data required where needed, and
// the sign-out of a region-mismatch reply when the saved session still holds the token sent.
#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "services/protocol.h"

namespace lumetra::services::lumetra {

asio::awaitable<Result<ApiEnvelope>> send_and_check_region(Method method, std::string path, std::string token,
                                                           std::optional<Json> body, std::chrono::seconds timeout);
asio::awaitable<Result<Json>> request_envelope_data(Method method, std::string path, std::string token,
                                                    std::optional<Json> body, std::chrono::seconds timeout);
asio::awaitable<Result<Json>> get_with_auth(Method method, std::string path, std::optional<Json> body,
                                            std::chrono::seconds timeout);
asio::awaitable<VoidResult> post_with_auth(Method method, std::string path, std::optional<Json> body,
                                           std::chrono::seconds timeout);
bool apply_region_mismatch_body(const std::string& body, const std::string& token);

}  // namespace lumetra::services::lumetra
