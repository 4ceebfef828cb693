/*
 * Holds the typed form of sign-in and registration input. The readers turn a Json value into one
 * of these records or an error string. From there the two login records go by value into their
 * payload functions, which give back Json or an error, while the two registration records produce
 * their Json through their own to_json.
 */
#pragma once
// The sign-in and registration records of the front end's payloads and the sign-in bodies.
#include <cstdint>
#include <optional>
#include <string>

#include "error.h"
#include "util/json.h"

namespace lumetra::services::lumetra {

struct LumetraPasswordLoginRequest {
  // Both names are optional, so the type itself admits neither or both; the password has no such
  // absent state.
  std::optional<std::string> username;
  std::optional<std::string> email;
  std::string password;
};

struct LumetraPhoneLoginRequest {
  std::string phone;
  std::string smsCode;
};

struct LumetraPhoneRegisterInput {
  std::string subjectType;
  std::string username;
  std::string phone;
  std::string smsCode;
  std::string password;
  std::optional<std::string> nickname;
  std::optional<std::string> organizationName;
  // An unset size stays distinct from a size of 0, and likewise an unset nickname or
  // organizationName from an empty string.
  std::optional<std::uint64_t> teamSize;
  Json to_json() const;
};

struct LumetraEmailRegisterInput {
  std::string email;
  std::string password;
  std::string appUrl;
  Json to_json() const;
};

// Each reader takes the payload's source text when it has one (duplicate keys are then refused).
std::expected<LumetraPasswordLoginRequest, std::string> read_password_login_request(const Json& value,
                                                                                    const util::StrictJson* strict = nullptr);
std::expected<LumetraPhoneLoginRequest, std::string> read_phone_login_request(const Json& value,
                                                                              const util::StrictJson* strict = nullptr);
std::expected<LumetraPhoneRegisterInput, std::string> read_phone_register_input(const Json& value,
                                                                                const util::StrictJson* strict = nullptr);
std::expected<LumetraEmailRegisterInput, std::string> read_email_register_input(const Json& value,
                                                                                const util::StrictJson* strict = nullptr);

// The record is taken by value, so a caller that is done with it can move it in and spare a copy
// of its strings.
Result<Json> password_login_payload(LumetraPasswordLoginRequest request);
Result<Json> phone_login_payload(LumetraPhoneLoginRequest request);

}  // namespace lumetra::services::lumetra
