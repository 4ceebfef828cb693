#pragma once
// One small HTTP client over libcurl's multi interface. A client owns one worker thread that drives
// every transfer of that client (sharing its connection pool); callers get the outcome through a
// callback, a blocking wait or an awaitable.
//
// Failures carry the phase they happened in, so callers can tell "could not connect" from "timed out
// waiting for the status" from "broke while reading the body".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

namespace lumetra::util::http {

enum class Method { Get, Post, Put, Delete, Head };

using Headers = std::vector<std::pair<std::string, std::string>>;

enum class ErrorPhase {
  Connect,    // before the connection (TLS included) was up: refused, DNS, connect time-out
  Timeout,    // connected, but the time-out ran out before the status arrived
  Read,       // the status had arrived; the body failed (time-out included)
  Cancelled,  // the cancel flag was set, or a callback asked to stop
  Request,    // anything else before the status (bad URL, protocol error, ...)
};

struct Error {
  ErrorPhase phase = ErrorPhase::Request;
  std::string text;  // libcurl's wording, with its detail buffer when there is one
  int curl_code = 0;
  bool timed_out = false;
  bool too_large = false;  // the body (or its announced length) went past max_body_bytes
};

struct Response {
  long status = 0;
  Headers headers;   // the final response's headers, in arrival order
  std::string body;  // empty when the body went to on_data or output_file
  std::string effective_url;
  // First value of a header, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

using Outcome = std::expected<Response, Error>;

// Cancelling is cooperative: the worker notices the flag within a few tens of milliseconds.
struct CancelFlag {
  std::atomic<bool> cancelled{false};
  void cancel() { cancelled.store(true); }
  bool is_cancelled() const { return cancelled.load(); }
};

struct Request {
  Method method = Method::Get;
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  // Whole request, from start until the body is read; zero: the client's default.
  std::chrono::milliseconds timeout{0};
  // Zero: the client's default.
  std::chrono::milliseconds connect_timeout{0};
  // Aborts (as a time-out) when fewer than low_speed_bytes per second arrive for low_speed_time;
  // bounds a stalled transfer without limiting a slow but moving one. Zero time: off.
  long low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
  bool follow_redirects = true;
  // Follows a redirect only to the same scheme, host and port; a redirect elsewhere is answered as
  // it came (its status and headers, no body), never with the other host's reply.
  bool same_origin_redirects = false;
  std::shared_ptr<CancelFlag> cancel;
  // Called on the worker thread once the final status and headers are in. False aborts (Cancelled).
  std::function<bool(const Response& head)> on_head;
  // Called on the worker thread for each body piece instead of collecting the body. False aborts.
  std::function<bool(std::string_view chunk)> on_data;
  // Body bytes go to this file instead (created or truncated; removed again on failure).
  std::optional<std::filesystem::path> output_file;
  // A final body longer than this (announced or received) ends the transfer; zero: no bound.
  std::uint64_t max_body_bytes = 0;
  // Bytes received so far and the announced total, on the worker thread.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
};

struct ClientOptions {
  std::chrono::milliseconds timeout{0};          // zero: none
  std::chrono::milliseconds connect_timeout{0};  // zero: libcurl's default
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Starts the transfer; `done` runs exactly once on the worker thread.
  void start(Request request, std::function<void(Outcome)> done);
  // Blocks the calling thread until the outcome is known.
  Outcome perform(Request request);

  // Completes on the handler's executor (co_await client.async_perform(req, asio::use_awaitable)).
  template <class Token>
  auto async_perform(Request request, Token&& token) {
    return boost::asio::async_initiate<Token, void(Outcome)>(
        [this](auto handler, Request req) {
          auto executor = boost::asio::get_associated_executor(handler);
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          start(std::move(req), [shared, executor](Outcome outcome) mutable {
            boost::asio::post(executor, [shared, outcome = std::move(outcome)]() mutable {
              (*shared)(std::move(outcome));
            });
          });
        },
        token, std::move(request));
  }

  const ClientOptions& options() const { return options_; }

 private:
  struct Impl;
  ClientOptions options_;
  std::unique_ptr<Impl> impl_;
};

// The standard reason phrase of a status code ("Unauthorized"); empty for unknown codes.
std::string_view reason_phrase(long status);

std::string_view method_name(Method method);

// An http:// address whose host is this machine (127.0.0.1, localhost, [::1]), with no user part:
// the only plain-http addresses the client fetches from, for development services.
bool is_loopback_http_url(std::string_view url);

}  // namespace lumetra::util::http
