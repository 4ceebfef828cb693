#pragma once
// The saved session: the authentication file, its region rules, sign-in and the local token check.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "error.h"
#include "util/json.h"

namespace lumetra::services::lumetra {

struct LumetraAuthState {
  std::optional<std::string> token;
  std::optional<Json> userInfo;

  bool has_session() const;
  Json to_json() const;  // {"token", "userInfo"}, null when absent
};

struct LumetraAuthSession {
  std::string token;
  Json userInfo;
  std::optional<std::string> memberId;
  std::optional<std::uint64_t> expiresIn;
  std::optional<std::string> region;
  std::optional<std::string> uiLanguage;

  Json to_json() const;
};

// Strict reader of the file's content: object or [token, userInfo]; a repeated key fails.
std::expected<LumetraAuthState, std::string> parse_auth_state(std::string_view text);

std::mutex& auth_state_lock();

std::filesystem::path auth_state_file_path();
Result<LumetraAuthState> read_auth_state_file();
VoidResult write_auth_state_file(const LumetraAuthState& state);
VoidResult delete_auth_state_file();
VoidResult save_auth_state(const LumetraAuthState& state);
Result<LumetraAuthState> load_auth_state();
Result<std::optional<std::string>> auth_token();
Result<std::string> auth_token_required();
Result<LumetraAuthState> clear_auth_state_if_token_matches(const std::string& token);
Result<LumetraAuthState> reconcile_refresh_auth_state(const std::string& used_token,
                                                     const std::optional<LumetraAuthState>& refreshed);
LumetraAuthState retain_valid_auth_state(const LumetraAuthState& state);

std::optional<std::string> normalize_region_code(std::string_view text);
VoidResult validate_account_region(const Json& user_info, const std::optional<std::string>& account_region);
VoidResult validate_existing_account_region(const Json& user_info);
bool is_legacy_cn_user_info(const Json& user_info);

boost::asio::awaitable<Result<LumetraAuthSession>> login_with_payload(std::string path, Json payload);
std::optional<std::string> extract_auth_user_id(const Json& user_info);
Json normalize_auth_user_info_ids(Json user_info);
Json merge_user_info(const std::optional<Json>& saved, const Json& refreshed);
bool is_valid_jwt_token(const std::optional<std::string>& token);
// The same check at a given time (seconds since 1970).
bool is_valid_jwt_token_at(const std::optional<std::string>& token, std::uint64_t now_seconds);

// Log-out: delete the file, stop the stream, clear the crash-report user.
VoidResult logout();

// Paging and similar numeric command arguments: absent/null/blank text none; a number or digit text.
std::expected<std::optional<std::uint64_t>, std::string> parse_optional_u64_arg(const std::optional<Json>& value,
                                                                                std::string_view name);

}  // namespace lumetra::services::lumetra
