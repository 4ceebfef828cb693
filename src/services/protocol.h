#pragma once
// The member service's HTTP protocol: base address, request headers, the reply envelope and the
// mapping of transport, status and envelope failures onto AppError.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "error.h"
#include "util/http_client.h"
#include "util/json.h"

namespace lumetra::services::lumetra {

namespace asio = boost::asio;
using util::http::Headers;
using util::http::Method;

inline constexpr std::string_view kLogTarget = "lumetra_lib::services::lumetra";
inline constexpr std::string_view kProductionBaseUrl = "https://api.lumetra.cn";
inline constexpr std::string_view kUserAgent = "Lumetra/1.0.0";

// The base address, computed once from LUMETRA_API_BASE_URL / LUMETRA_LOCAL_DEV.
const std::string& api_base_url();
// The rule itself, for any pair of variable values (absent: unset).
std::string compute_base_url(const std::optional<std::string>& api_base_url_var,
                             const std::optional<std::string>& local_dev_var);

util::http::Client& http_client();
util::http::Client& notification_sse_client();

Headers request_headers(const std::optional<std::string>& token);

// A reply whose status and headers arrived; the body is held here, or the failure that cut it.
struct ServiceReply {
  long status = 0;
  Headers headers;
  std::string body;
  std::optional<std::string> body_error;
};

struct ApiEnvelope {
  std::optional<Json> code;
  std::optional<std::string> msg;
  std::optional<Json> data;
};

asio::awaitable<Result<ServiceReply>> send_service_request(Method method, std::string path,
                                                           std::optional<std::string> token,
                                                           std::optional<Json> body, std::chrono::seconds timeout);
Result<ApiEnvelope> read_api_envelope(ServiceReply reply);

AppError map_network_error(const util::http::Error& error);
AppError map_status_error(std::uint16_t status, const std::string& body);
// A reply body as error texts may show it: the values of "token", "accessToken" and "refreshToken"
// masked, then cut to `limit` bytes (0: not cut). Error texts reach the page and the log.
std::string redact_reply_body(std::string_view body, std::size_t limit = 200);
bool is_success_code(const std::optional<Json>& code);
std::optional<std::uint16_t> envelope_status_code(const std::optional<Json>& code);
bool is_session_invalid_error(const AppError& error);

// The strict reader of the envelope: object or [code, msg, data], duplicate keys refused.
std::expected<ApiEnvelope, std::string> parse_api_envelope(std::string_view text);

}  // namespace lumetra::services::lumetra
