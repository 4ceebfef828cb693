/*
 * Carries one call to the member service from request to decoded envelope. send_service_request
 * joins the base address and the path, adds the headers and returns either a reply or a mapped
 * transport error. read_api_envelope then takes that reply and turns a broken body, a non-2xx
 * status, unreadable JSON or a non-success code into an AppError, masking tokens in any body it
 * quotes. is_session_invalid_error works on the resulting errors, by status or by wording. The
 * base address and both HTTP clients are created on first use and shared for the life of the
 * process.
 */
#include "services/protocol.h"

#include <cstdlib>

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "distribution.h"
#include "services/config_values.h"
#include "services/strict_record.h"
#include "util/unicode.h"

namespace lumetra::services::lumetra {

namespace {

// Copies the value at once, because the pointer from getenv belongs to the environment and may
// change later.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  // Not valid Unicode counts as unset.
  if (!util::is_valid_utf8(s)) return std::nullopt;
  return s;
}

// A header value may not carry control characters (tab allowed) or line breaks.
bool valid_header_value(std::string_view v) {
  // Reading bytes as unsigned matters: as negative signed chars, UTF-8 bytes above 0x7F would fall
  // below 0x20 and be refused.
  for (unsigned char c : v) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

// An explicit address wins over the local flag, and a blank one counts as unset. Trailing slashes
// go because send_service_request appends the path directly. The flag is compared after trimming
// and lower-casing, so " TRUE " selects the local address while "0" falls through to production.
std::string compute_base_url(const std::optional<std::string>& api_base_url_var,
                             const std::optional<std::string>& local_dev_var) {
  if (api_base_url_var) {
    std::string trimmed = util::trim_copy(*api_base_url_var);
    if (!trimmed.empty()) {
      while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
      return trimmed;
    }
  }
  if (local_dev_var) {
    const std::string flag = util::ascii_lower(util::trim(*local_dev_var));
    if (flag == "1" || flag == "on" || flag == "yes" || flag == "true") return "http://127.0.0.1:8081";
  }
  return std::string(kProductionBaseUrl);
}

const std::string& api_base_url() {
  // Initialised on the first call, so later changes to either variable have no effect until the
  // process restarts.
  static const std::string url = compute_base_url(env_text("LUMETRA_API_BASE_URL"), env_text("LUMETRA_LOCAL_DEV"));
  return url;
}

util::http::Client& http_client() {
  // Never destroyed: requests may still finish while the process exits.
  static auto* client = new util::http::Client({.timeout = std::chrono::seconds(30)});
  return *client;
}

// A separate client because its settings differ: the overall timeout is 0 instead of 30 seconds,
// and connecting has its own 15-second limit.
util::http::Client& notification_sse_client() {
  static auto* client = new util::http::Client({.timeout = std::chrono::milliseconds(0),
                                                .connect_timeout = std::chrono::seconds(15)});
  return *client;
}

// A region or token that cannot stand in a header is left out and the request still goes ahead; a
// token with a line break inside therefore means no Authorization header. Spaces around the token
// are trimmed first, and a blank token adds nothing.
Headers request_headers(const std::optional<std::string>& token) {
  Headers h;
  h.emplace_back("Content-Type", "application/json");
  h.emplace_back("Accept", "application/json");
  h.emplace_back("User-Agent", std::string(kUserAgent));
  h.emplace_back("Lumetra-Client-Version", std::string(distribution::kAppVersion));
  const std::string& region = distribution::profile().region;
  if (valid_header_value(region)) h.emplace_back("X-Region", region);
  if (token) {
    const std::string trimmed = util::trim_copy(*token);
    if (!trimmed.empty()) {
      std::string value = "Bearer " + trimmed;
      if (valid_header_value(value)) h.emplace_back("Authorization", std::move(value));
    }
  }
  return h;
}

AppError map_network_error(const util::http::Error& error) {
  using util::http::ErrorPhase;
  // Tested before the timeout flag, so a connection attempt that timed out is reported as a
  // connection failure.
  if (error.phase == ErrorPhase::Connect) {
    return AppError::localized("network.connect", "无法连接到服务器，请检查网络连接",
                               "Unable to connect to the server. Check your network connection");
  }
  if (error.timed_out || error.phase == ErrorPhase::Timeout) {
    return AppError::localized("network.timeout", "请求超时，请稍后重试", "The request timed out. Try again later");
  }
  return AppError::localized("network.request", fmt::format("网络请求异常: {}", error.text),
                             fmt::format("Network request failed: {}", error.text));
}

// An unexpected result means no usable reply arrived. Once a status is known the result is a
// ServiceReply, even for 4xx and 5xx or a body that broke off, and read_api_envelope does the
// judging.
asio::awaitable<Result<ServiceReply>> send_service_request(Method method, std::string path,
                                                           std::optional<std::string> token,
                                                           std::optional<Json> body, std::chrono::seconds timeout) {
  util::http::Request request;
  request.method = method;
  request.url = api_base_url() + path;
  request.headers = request_headers(token);
  if (body) request.body = util::dump_compact(*body);
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
  // Another host's answer is never taken for the member service's.
  request.same_origin_redirects = true;
  // The status of a reply whose body breaks later.
  auto head = std::make_shared<util::http::Response>();
  // The callback shares ownership of head because it is moved into the client with the request,
  // while this coroutine still reads head after the await.
  request.on_head = [head](const util::http::Response& h) {
    *head = h;
    return true;
  };
  auto outcome = co_await http_client().async_perform(std::move(request), asio::use_awaitable);
  if (!outcome) {
    // The head had arrived before the body failed, so its status and headers are kept and the
    // failure travels in body_error.
    if (outcome.error().phase == util::http::ErrorPhase::Read) {
      ServiceReply reply;
      reply.status = head->status;
      reply.headers = head->headers;
      reply.body_error = outcome.error().text;
      co_return reply;
    }
    co_return std::unexpected(map_network_error(outcome.error()));
  }
  ServiceReply reply;
  reply.status = outcome->status;
  reply.headers = std::move(outcome->headers);
  reply.body = std::move(outcome->body);
  co_return reply;
}

// Copies the body to out, replacing the value after each listed key: {"token":"abc","x":1} becomes
// {"token":"***","x":1}. This is a text scan rather than a JSON parse, so it also works on bodies
// that are cut off or malformed.
std::string redact_reply_body(std::string_view body, std::size_t limit) {
  static constexpr std::string_view kKeys[] = {"\"token\"", "\"accessToken\"", "\"refreshToken\""};
  const auto blank = [&](std::size_t j) {
    return j < body.size() && (body[j] == ' ' || body[j] == '\t' || body[j] == '\n' || body[j] == '\r');
  };
  // One pass, and only as far as the message shows: a large body costs no more than its kept head.
  const std::size_t keep = limit == 0 ? std::string::npos : limit + 1;
  std::string out;
  out.reserve(std::min(body.size(), limit ? limit + 32 : body.size()));
  std::size_t i = 0;
  while (i < body.size() && out.size() < keep) {
    std::size_t value_at = std::string_view::npos;
    if (body[i] == '"') {
      for (std::string_view key : kKeys) {
        if (body.substr(i, key.size()) != key) continue;
        std::size_t j = i + key.size();
        while (blank(j)) ++j;
        // Without a colon the word is not a key, so value_at stays unset and the quote is copied
        // like any other character.
        if (j >= body.size() || body[j] != ':') break;
        ++j;
        while (blank(j)) ++j;
        value_at = j;
        break;
      }
    }
    if (value_at == std::string_view::npos) {
      out += body[i++];
      continue;
    }
    out.append(body.substr(i, value_at - i));
    // Skip the value: a string (escapes honoured, maybe cut off) or a bare word.
    std::size_t end = value_at;
    if (end < body.size() && body[end] == '"') {
      ++end;
      while (end < body.size() && body[end] != '"') end += body[end] == '\\' ? 2 : 1;
      // Steps past the closing quote. The min also covers a missing quote and a trailing
      // backslash, whose two-byte step can overshoot the end.
      end = std::min(end + 1, body.size());
    } else {
      while (end < body.size() && body[end] != ',' && body[end] != '}' && body[end] != ']') ++end;
    }
    out += "\"***\"";
    i = end;
  }
  // With limit 0 the loop ran to the end of the body, so this returns the whole masked text.
  if (i >= body.size() && (limit == 0 || out.size() <= limit)) return out;
  // The cut moves back over UTF-8 continuation bytes so that no character is split.
  std::size_t cut = std::min(limit, out.size());
  while (cut > 0 && cut < out.size() && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  // Adds what is trimmed from out to what was never scanned. For 300 plain ASCII bytes and limit
  // 200, the loop stops at 201, so the count is 1 + 99 = 100.
  const std::size_t more = (out.size() - cut) + (body.size() - i);
  out.resize(cut);
  out += fmt::format("…({} bytes more)", more);
  return out;
}

std::expected<ApiEnvelope, std::string> parse_api_envelope(std::string_view text) {
  auto strict = util::parse_strict(text);
  if (!strict) return std::unexpected(strict.error());
  LUMETRA_TRY(auto fields, read_record_fields(strict->value, &*strict, "ApiEnvelope",
                                               {{"code", false}, {"msg", false}, {"data", false}}));
  ApiEnvelope env;
  // A null code or data is treated as absent, so later checks need only look at the optional.
  if (fields[0] && !fields[0]->is_null()) env.code = *fields[0];
  LUMETRA_TRY(env.msg, optional_text(fields[1]));
  if (fields[2] && !fields[2]->is_null()) env.data = *fields[2];
  return env;
}

// The order of checks decides which error is seen: a broken body is reported before its status,
// and the status before any parsing. A 2xx reply succeeds only if its envelope code also says so;
// a missing code is a failure.
Result<ApiEnvelope> read_api_envelope(ServiceReply reply) {
  if (reply.body_error) {
    return std::unexpected(AppError::localized("api.read_response", fmt::format("读取响应失败: {}", *reply.body_error),
                                               fmt::format("Failed to read response: {}", *reply.body_error)));
  }
  // Bodies are taken as UTF-8; undecodable bytes are replaced.
  const std::string text = util::to_valid_utf8(reply.body);
  if (reply.status < 200 || reply.status > 299) {
    return std::unexpected(map_status_error(static_cast<std::uint16_t>(reply.status), text));
  }
  auto env = parse_api_envelope(text);
  if (!env) {
    const std::string shown = redact_reply_body(text);
    // The reader's own text quotes what it last read, which may be a piece of a token.
    std::string reason = env.error();
    if (const auto quote = reason.find("; last read: "); quote != std::string::npos) reason.resize(quote);
    return std::unexpected(AppError::localized("api.parse_response",
                                               fmt::format("解析响应失败: {}; body={}", reason, shown),
                                               fmt::format("Failed to parse response: {}; body={}", reason, shown)));
  }
  if (is_success_code(env->code)) return std::move(*env);
  const std::string message = env->msg ? *env->msg : std::string(distribution::pick("请求失败", "Request failed"));
  // A 401 or 403 inside a 2xx reply becomes a status error, so is_session_invalid_error recognises
  // it without depending on the message wording.
  if (auto code = envelope_status_code(env->code); code && (*code == 401 || *code == 403)) {
    return std::unexpected(AppError::http_status(*code, message));
  }
  return std::unexpected(AppError::message(message));
}

AppError map_status_error(std::uint16_t status, const std::string& body) {
  if (status == 409 && body.find("RegionMismatch") != std::string::npos) {
    clear_config_cache();
    // Read back by the caller for the current region: masked but whole.
    return AppError::message("RegionMismatch: " + redact_reply_body(body, 0));
  }
  return AppError::http_status(status, redact_reply_body(body));
}

// Accepts the integer 200 or the text "200" with spaces around it. A fractional number such as
// 200.0 is not an integer here and does not count.
bool is_success_code(const std::optional<Json>& code) {
  if (!code) return false;
  if (code->is_number_integer()) {
    if (code->is_number_unsigned()) return code->get<std::uint64_t>() == 200;
    return code->get<std::int64_t>() == 200;
  }
  if (code->is_string()) return util::trim(code->get_ref<const std::string&>()) == "200";
  return false;
}

// Gives a value only when the code fits 16 bits: 401, "401" and " +401 " all yield 401, while
// negative numbers, fractions and other text yield nothing.
std::optional<std::uint16_t> envelope_status_code(const std::optional<Json>& code) {
  if (!code) return std::nullopt;
  if (code->is_number_unsigned()) {
    const auto v = code->get<std::uint64_t>();
    if (v <= 65535) return static_cast<std::uint16_t>(v);
    return std::nullopt;
  }
  if (code->is_number_integer()) {
    const auto v = code->get<std::int64_t>();
    if (v >= 0 && v <= 65535) return static_cast<std::uint16_t>(v);
    return std::nullopt;
  }
  if (code->is_string()) {
    std::string_view s = util::trim(code->get_ref<const std::string&>());
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Checking after each digit keeps value far from 32-bit overflow: "65536" is refused at its
      // last digit, when 6553 * 10 + 6 exceeds 65535.
      if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
  }
  return std::nullopt;
}

// Status errors are decided by number alone. Message errors are searched for phrases, the English
// ones in lower case so that "Invalid Token" matches. Other kinds, such as network failures, do
// not end the session.
bool is_session_invalid_error(const AppError& error) {
  if (error.kind() == AppError::Kind::HttpStatus) return error.status() == 401 || error.status() == 403;
  if (error.kind() != AppError::Kind::Message) return false;
  const std::string& text = error.text();
  for (std::string_view phrase : {"token 无效", "token 失效", "token 过期", "令牌无效", "令牌失效", "令牌过期"}) {
    if (text.find(phrase) != std::string::npos) return true;
  }
  const std::string lower = util::ascii_lower(text);
  for (std::string_view phrase :
       {"token invalid", "invalid token", "token expired", "expired token", "unauthorized", "forbidden"}) {
    if (lower.find(phrase) != std::string::npos) return true;
  }
  return false;
}

}  // namespace lumetra::services::lumetra
