#pragma once
// Shared by the account command tests: one fixture, the in-process dispatcher and a few readers of
// what the development service saw.
#include <gtest/gtest.h>

#include <future>

#include "commands/table.h"
#include "services/config_values.h"
#include "services/support/service_env.h"

namespace lumetra::testing::account {

class AccountTest : public lumetra::testing::ServiceTest {
 protected:
  std::filesystem::path auth_file() const { return home.config_dir() / "lumetra_auth.json"; }
  Json saved_session() const { return Json::parse(read_file(auth_file())); }
};

// The body the service saw, parsed (null when there was none).
inline Json body_of(const Json& request) {
  const std::string text = request["body"];
  return text.empty() ? Json(nullptr) : Json::parse(text);
}

// Script one reply of `path` with an envelope.
inline void reply_once(DevService& svc, const std::string& method, const std::string& path, const Json& body,
                       int status = 200) {
  svc.script(Json{{"method", method}, {"path", path}, {"status", status}, {"body", body}});
}

}  // namespace lumetra::testing::account
