/*
 * Sends requests that carry a member token and reads the replies as envelopes. get_with_auth and
 * post_with_auth fetch the saved token first, then both end up in send_and_check_region, which
 * watches for a region mismatch and may clear the saved session. The first also insists on
 * response data, the second drops it. The error of a mismatch still reaches the caller after the
 * session has been cleared.
 */
#include "services/authenticated.h"

#include "services/session.h"
#include "util/unicode.h"

namespace lumetra::services::lumetra {

// Answers true when the body names a known region and the saved state has no session left
// afterwards. A body that isn't JSON, or lacks a string at data.currentRegion, changes nothing and
// gives false.
bool apply_region_mismatch_body(const std::string& body, const std::string& token) {
  auto parsed = util::parse(body);
  if (!parsed || !parsed->is_object()) return false;
  auto data = parsed->find("data");
  if (data == parsed->end() || !data->is_object()) return false;
  auto region = data->find("currentRegion");
  if (region == data->end() || !region->is_string()) return false;
  std::string code = util::trim_copy(region->get_ref<const std::string&>());
  // Folds ASCII letters by hand, independent of the locale: " cn " is trimmed and becomes "CN",
  // which passes the test below.
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (code != "CN" && code != "EN") return false;
  auto remaining = clear_auth_state_if_token_matches(util::trim_copy(token));
  return remaining && !remaining->has_session();
}

asio::awaitable<Result<ApiEnvelope>> send_and_check_region(Method method, std::string path, std::string token,
                                                           std::optional<Json> body, std::chrono::seconds timeout) {
  // The token is copied here, not moved, because the mismatch check below still needs it.
  LUMETRA_CO_TRY(auto reply, co_await send_service_request(method, std::move(path), token, std::move(body), timeout));
  auto result = read_api_envelope(std::move(reply));
  if (!result && result.error().kind() == AppError::Kind::Message &&
      result.error().text().find("RegionMismatch") != std::string::npos) {
    std::string_view text = result.error().text();
    constexpr std::string_view prefix = "RegionMismatch: ";
    // The rest after the prefix should be the JSON body. Text without the prefix is tried whole,
    // and fails to parse harmlessly if it is no JSON.
    if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    apply_region_mismatch_body(std::string(text), token);
  }
  co_return result;
}

asio::awaitable<Result<Json>> request_envelope_data(Method method, std::string path, std::string token,
                                                    std::optional<Json> body, std::chrono::seconds timeout) {
  LUMETRA_CO_TRY(auto envelope,
                 co_await send_and_check_region(method, std::move(path), std::move(token), std::move(body), timeout));
  if (!envelope.data) {
    co_return std::unexpected(AppError::localized("api.response_missing_data", "接口返回成功但缺少 data",
                                                  "The API returned success but response data is missing"));
  }
  co_return std::move(*envelope.data);
}

// Works for whatever method is passed, including Post; what sets it apart from post_with_auth is
// that a reply without data is an error.
asio::awaitable<Result<Json>> get_with_auth(Method method, std::string path, std::optional<Json> body,
                                            std::chrono::seconds timeout) {
  LUMETRA_CO_TRY(auto token, auth_token_required());
  co_return co_await request_envelope_data(method, std::move(path), std::move(token), std::move(body), timeout);
}

asio::awaitable<VoidResult> post_with_auth(Method method, std::string path, std::optional<Json> body,
                                           std::chrono::seconds timeout) {
  LUMETRA_CO_TRY(auto token, auth_token_required());
  LUMETRA_CO_TRY(auto envelope,
                 co_await send_and_check_region(method, std::move(path), std::move(token), std::move(body), timeout));
  (void)envelope;
  co_return VoidResult{};
}

}  // namespace lumetra::services::lumetra
