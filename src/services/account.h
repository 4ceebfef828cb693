#pragma once
// The signed-in member's account requests: session refresh, transaction query and voice payload checks.
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "error.h"
#include "services/session.h"
#include "util/json.h"

namespace lumetra::services::lumetra {

// Validates the saved session, merges the current profile into it and answers the session in force.
// Only reading, writing or deleting the authentication file can fail it.
boost::asio::awaitable<Result<LumetraAuthState>> refresh_session();

struct TransactionQuery {
  std::optional<std::uint32_t> pageNum;
  std::optional<std::uint32_t> pageSize;
  std::optional<std::string> keyword;
  std::optional<std::string> type;
  std::optional<std::string> startTime;
  std::optional<std::string> endTime;
  std::optional<bool> includeRecharge;
};

// {pageNum, pageSize, keyword?, type?, startTime?, endTime?, includeRecharge?}; blank texts left out.
Json transaction_query_body(const TransactionQuery& query);

// "/member/voice/list?languageCode=..." with the trimmed code (the edition's language when blank),
// percent-encoded so the code can never reshape the request.
std::string voice_list_path(const std::optional<std::string>& language_code);

// The payload must be an object whose six voice members are non-blank texts.
VoidResult check_voice_payload(const Json& payload);

}  // namespace lumetra::services::lumetra
