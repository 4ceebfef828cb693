/*
 * Checks the saved session against the server and builds or validates the inputs of other account
 * requests. refresh_session reads the saved state, tests it locally, fetches the profile and then
 * clears or reconciles the state. The token read at the start goes into those last calls, because
 * the file may change while the request is under way. The remaining functions are plain
 * conversions and checks without shared state.
 */
#include "services/account.h"

#include <array>
#include <chrono>

#include "distribution.h"
#include "services/authenticated.h"
#include "services/percent_encoding.h"
#include "services/protocol.h"
#include "util/unicode.h"

namespace lumetra::services::lumetra {

namespace {

// A failed profile request that means the token is no longer accepted.
bool signs_out(const AppError& error) {
  if (error.kind() == AppError::Kind::Message && error.text().find("RegionMismatch") != std::string::npos) return true;
  if (error.kind() == AppError::Kind::HttpStatus && (error.status() == 401 || error.status() == 403)) return true;
  return is_session_invalid_error(error);
}

}  // namespace

boost::asio::awaitable<Result<LumetraAuthState>> refresh_session() {
  // The first read takes no lock: the file is always replaced whole.
  LUMETRA_CO_TRY(auto saved, read_auth_state_file());
  // Without a token there is no session to clear, so the answer is an empty state and the file
  // stays as it is.
  if (!saved.token || util::is_blank(*saved.token)) co_return LumetraAuthState{};
  const std::string token = util::trim_copy(*saved.token);
  if (!saved.userInfo) co_return clear_auth_state_if_token_matches(token);
  if (!validate_existing_account_region(*saved.userInfo)) co_return clear_auth_state_if_token_matches(token);
  if (!is_valid_jwt_token(token)) co_return clear_auth_state_if_token_matches(token);

  auto profile = co_await request_envelope_data(Method::Get, "/member/center/profile", token, std::nullopt,
                                                std::chrono::seconds(10));
  if (!profile) {
    if (signs_out(profile.error())) co_return clear_auth_state_if_token_matches(token);
    // A failure that signs_out does not recognise, such as a plain 500, does not prove the token
    // bad, so the session is reconciled without new profile data instead of cleared.
    co_return reconcile_refresh_auth_state(token, std::nullopt);
  }
  Json merged = merge_user_info(saved.userInfo, *profile);
  // The region is checked again because the fresh profile may have changed the account fields that
  // passed before the request.
  if (!validate_account_region(merged, std::nullopt)) co_return clear_auth_state_if_token_matches(token);
  co_return reconcile_refresh_auth_state(token, LumetraAuthState{token, std::move(merged)});
}

Json transaction_query_body(const TransactionQuery& query) {
  Json body = Json::object();
  // Defaults apply only to absent numbers; an explicit 0 is sent as it is.
  body["pageNum"] = query.pageNum.value_or(1);
  body["pageSize"] = query.pageSize.value_or(10);
  const std::array<std::pair<const char*, const std::optional<std::string>*>, 4> texts = {{
      {"keyword", &query.keyword},
      {"type", &query.type},
      {"startTime", &query.startTime},
      {"endTime", &query.endTime},
  }};
  for (const auto& [key, value] : texts) {
    if (!*value) continue;
    std::string trimmed = util::trim_copy(**value);
    if (!trimmed.empty()) body[key] = std::move(trimmed);
  }
  // An explicit false is sent, since only an absent flag is left out.
  if (query.includeRecharge) body["includeRecharge"] = *query.includeRecharge;
  return body;
}

std::string voice_list_path(const std::optional<std::string>& language_code) {
  std::string code = language_code ? util::trim_copy(*language_code) : std::string();
  if (code.empty()) code = distribution::profile().uiLanguage;
  return "/member/voice/list?languageCode=" + percent_encode(code);
}

VoidResult check_voice_payload(const Json& payload) {
  if (!payload.is_object()) {
    return std::unexpected(
        AppError::localized("voice.invalid_payload", "音色参数格式不正确", "The voice payload format is invalid"));
  }
  for (const char* key : {"voiceName", "gender", "voiceGroup", "style", "description", "voiceUrl"}) {
    auto it = payload.find(key);
    // Absent, non-string and blank members give the same error, and the first one in list order is
    // reported: a valid voiceName with gender " " answers "gender is required".
    if (it == payload.end() || !it->is_string() || util::is_blank(it->get_ref<const std::string&>())) {
      const std::string k(key);
      return std::unexpected(AppError::localized("voice.required_field", k + " 不能为空", k + " is required"));
    }
  }
  return {};
}

}  // namespace lumetra::services::lumetra
