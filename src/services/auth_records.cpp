/*
 * Turns JSON into typed login and registration records, and records into request bodies. The
 * readers settle which members are present and of what type; for logins, the payload builders then
 * apply the blank, trimming and either-or rules. Registration records go out through to_json with
 * their values unchanged. The functions share no state between calls.
 */
#include "services/auth_records.h"

#include "services/strict_record.h"
#include "util/unicode.h"

namespace lumetra::services::lumetra {

namespace {

// A missing member and an explicit null both give an empty optional; a value that does not read as
// an unsigned 64-bit number is an error and is not treated as absent.
std::expected<std::optional<std::uint64_t>, std::string> optional_u64(const Json* v) {
  if (!v || v->is_null()) return std::optional<std::uint64_t>{};
  auto r = util::read_as<std::uint64_t>(*v);
  if (!r) return std::unexpected(r.error());
  return std::optional<std::uint64_t>(*r);
}

// Blank text counts as absent, so " " gives no value and " bob " gives "bob".
std::optional<std::string> trimmed_present(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  std::string t = util::trim_copy(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

std::expected<LumetraPasswordLoginRequest, std::string> read_password_login_request(const Json& value,
                                                                                    const util::StrictJson* strict) {
  // The fields come back in the order of this list, so f[0] is username; the indexes and the list
  // must change together. The flag marks the required members, which are then read with
  // required_text.
  LUMETRA_TRY(auto f, read_record_fields(value, strict, "LumetraPasswordLoginRequest",
                                         {{"username", false}, {"email", false}, {"password", true}}));
  LumetraPasswordLoginRequest r;
  LUMETRA_TRY(r.username, optional_text(f[0]));
  LUMETRA_TRY(r.email, optional_text(f[1]));
  LUMETRA_TRY(r.password, required_text(f[2], "password"));
  return r;
}

std::expected<LumetraPhoneLoginRequest, std::string> read_phone_login_request(const Json& value,
                                                                              const util::StrictJson* strict) {
  LUMETRA_TRY(auto f, read_record_fields(value, strict, "LumetraPhoneLoginRequest", {{"phone", true}, {"smsCode", true}}));
  LumetraPhoneLoginRequest r;
  LUMETRA_TRY(r.phone, required_text(f[0], "phone"));
  LUMETRA_TRY(r.smsCode, required_text(f[1], "smsCode"));
  return r;
}

std::expected<LumetraPhoneRegisterInput, std::string> read_phone_register_input(const Json& value,
                                                                                const util::StrictJson* strict) {
  LUMETRA_TRY(auto f, read_record_fields(value, strict, "LumetraPhoneRegisterInput",
                                         {{"subjectType", true},
                                          {"username", true},
                                          {"phone", true},
                                          {"smsCode", true},
                                          {"password", true},
                                          {"nickname", false},
                                          {"organizationName", false},
                                          {"teamSize", false}}));
  LumetraPhoneRegisterInput r;
  LUMETRA_TRY(r.subjectType, required_text(f[0], "subjectType"));
  LUMETRA_TRY(r.username, required_text(f[1], "username"));
  LUMETRA_TRY(r.phone, required_text(f[2], "phone"));
  LUMETRA_TRY(r.smsCode, required_text(f[3], "smsCode"));
  LUMETRA_TRY(r.password, required_text(f[4], "password"));
  LUMETRA_TRY(r.nickname, optional_text(f[5]));
  LUMETRA_TRY(r.organizationName, optional_text(f[6]));
  LUMETRA_TRY(r.teamSize, optional_u64(f[7]));
  return r;
}

std::expected<LumetraEmailRegisterInput, std::string> read_email_register_input(const Json& value,
                                                                                const util::StrictJson* strict) {
  LUMETRA_TRY(auto f, read_record_fields(value, strict, "LumetraEmailRegisterInput",
                                         {{"email", true}, {"password", true}, {"appUrl", true}}));
  LumetraEmailRegisterInput r;
  LUMETRA_TRY(r.email, required_text(f[0], "email"));
  LUMETRA_TRY(r.password, required_text(f[1], "password"));
  LUMETRA_TRY(r.appUrl, required_text(f[2], "appUrl"));
  return r;
}

// The optional members are tested for presence, not content: an absent nickname leaves out its
// key, while an empty nickname or a team size of 0 is still written.
Json LumetraPhoneRegisterInput::to_json() const {
  Json out = Json::object();
  out["subjectType"] = subjectType;
  out["username"] = username;
  out["phone"] = phone;
  out["smsCode"] = smsCode;
  out["password"] = password;
  if (nickname) out["nickname"] = *nickname;
  if (organizationName) out["organizationName"] = *organizationName;
  if (teamSize) out["teamSize"] = *teamSize;
  return out;
}

Json LumetraEmailRegisterInput::to_json() const {
  Json out = Json::object();
  out["email"] = email;
  out["password"] = password;
  out["appUrl"] = appUrl;
  return out;
}

Result<Json> password_login_payload(LumetraPasswordLoginRequest request) {
  // Both names are trimmed before they are counted, so an email of spaces beside a username does
  // not make the request ambiguous.
  const auto username = trimmed_present(request.username);
  const auto email = trimmed_present(request.email);
  // Checked before the account, so a request lacking both reports the password.
  if (util::is_blank(request.password)) {
    return std::unexpected(AppError::localized("auth.password_required", "密码不能为空", "Password is required"));
  }
  // Equal flags mean that both or neither was given. Username " bob " with email "" compares true
  // with false, passes and sends "bob"; with a real email as well it compares true with true and
  // is refused.
  if (username.has_value() == email.has_value()) {
    return std::unexpected(AppError::localized("auth.account_required", "请提供用户名或邮箱",
                                               "Provide either a username or an email address"));
  }
  Json body = Json::object();
  if (username) body["username"] = *username;
  else body["email"] = *email;
  // The password goes out untrimmed, as leading and trailing spaces may be part of it.
  body["password"] = request.password;
  return body;
}

// Both values are checked for blanks first and trimmed only when written, so phone " 123 " is sent
// as "123". A request with both blank reports the phone.
Result<Json> phone_login_payload(LumetraPhoneLoginRequest request) {
  if (util::is_blank(request.phone)) {
    return std::unexpected(AppError::localized("auth.phone_required", "手机号不能为空", "Phone number is required"));
  }
  if (util::is_blank(request.smsCode)) {
    return std::unexpected(
        AppError::localized("auth.sms_code_required", "短信验证码不能为空", "SMS verification code is required"));
  }
  Json body = Json::object();
  body["phone"] = util::trim_copy(request.phone);
  body["smsCode"] = util::trim_copy(request.smsCode);
  return body;
}

}  // namespace lumetra::services::lumetra
