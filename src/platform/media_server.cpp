/*
 * Serves files over HTTP on the loopback address, to requests whose path starts with a secret made
 * at start. One thread runs the io_context: accept_loop spawns a session coroutine for each
 * connection, and a session reads requests, gets its answers from answer_for and sends files in
 * chunks. As the connection list belongs to that thread, it needs no lock; other threads see only
 * an atomic count. make_room closes a connection when the limit is reached, and the destructor
 * stops the context and joins the thread.
 */
#include "platform/media_server.h"

#include <sodium.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <filesystem>
#include <fstream>
#include <thread>

#include "log.h"
#include "platform/asset_protocol.h"

namespace lumetra::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

// Entry for one running session. stream points into that session's coroutine frame, so the entry
// must be erased before the session ends. closing marks a connection that make_room has shut but
// whose session has not yet removed its entry.
struct Connection {
  beast::tcp_stream* stream;
  bool idle;
  bool closing = false;
};

struct MediaServer::Impl {
  // Declared before the acceptor, which is built on it and must be destroyed first. The 1 is a
  // hint that a single thread runs it.
  asio::io_context io{1};
  Limits limits;
  // Touched only on the server's thread.
  std::list<Connection> connections;
  // Copy of connections.size() for open_connections, which may be called from other threads.
  std::atomic<std::size_t> open{0};
  tcp::acceptor acceptor{io};
  // Not owned: the scope passed to start must outlive the server.
  const FileScope* scope = nullptr;
  std::string origin;
  std::string secret;
  std::string base_url;
  unsigned short port = 0;
  std::thread thread;
};

namespace {
constexpr std::string_view kTarget = "lumetra_lib::protocol";
constexpr std::size_t kChunk = 256 * 1024;

std::optional<std::string> random_secret() {
  unsigned char bytes[24];
  // A negative result is the only failure; sodium_init returns 1 when the library was already set
  // up.
  if (sodium_init() < 0) return std::nullopt;
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // Two hex digits per byte, 48 in all: 0x5e gives '5' from the high half and 'e' from 14. Such
    // text needs no escaping in a URL.
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

asset_protocol::AssetResponse plain(int status, std::string reason) {
  asset_protocol::AssetResponse r;
  r.status = status;
  // Copied here because the same text is moved into the body below; the length is taken after that
  // move.
  r.reason = reason;
  r.headers["Content-Type"] = "text/plain;charset=utf-8";
  r.body = std::move(reason);
  r.length = r.body.size();
  return r;
}

// The file a request target names, or nothing when the secret is wrong or the path is not absolute.
std::optional<fs::path> path_of(std::string_view target, std::string_view secret) {
  // With the secret "abc", the target "/abc//home/a.png?t=1" leaves "/home/a.png".
  // "/abc/home/a.png" leaves "home/a.png", which is not absolute, so it names no file.
  if (!target.starts_with('/')) return std::nullopt;
  target.remove_prefix(1);
  const auto slash = target.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view given = target.substr(0, slash);
  // The sizes must match first, since sodium_memcmp reads secret.size() bytes from both sides. Its
  // running time does not depend on where the bytes differ.
  if (given.size() != secret.size() || sodium_memcmp(given.data(), secret.data(), secret.size()) != 0)
    return std::nullopt;
  std::string_view rest = target.substr(slash + 1);
  // Cut before decoding, so that an encoded '?' or '#' in a file name stays part of the name.
  if (auto q = rest.find_first_of("?#"); q != std::string_view::npos) rest = rest.substr(0, q);
  bool ok = false;
  std::string decoded = asset_protocol::percent_decode(rest, &ok);
  // A NUL is refused because system calls would take the path to end there.
  if (!ok || decoded.empty() || decoded.find('\0') != std::string::npos) return std::nullopt;
  fs::path p(decoded);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

asset_protocol::AssetResponse answer_for(const http::request<http::empty_body>& req, const MediaServer::Impl& s) {
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    auto r = plain(405, "Method Not Allowed");
    r.headers["Allow"] = "GET, HEAD";
    return r;
  }
  auto path = path_of(req.target(), s.secret);
  // A wrong secret and a malformed path get the same answer.
  if (!path) return plain(404, "Not Found");
  std::optional<std::string_view> range;
  if (auto it = req.find(http::field::range); it != req.end()) range = it->value();
  auto r = asset_protocol::serve_streamed(*path, range, *s.scope, s.origin);
  log::debug(kTarget, "media {} {} range {} answered {}", std::string(req.method_string()), path->string(),
             range ? std::string(*range) : std::string("-"), r.status);
  return r;
}

// The stream lives in the coroutine frame, so its address stays valid while the session is
// suspended. The list iterator stays valid too while other sessions come and go. Errors leave the
// loop by break, not co_return, so that the entry is removed at the end.
asio::awaitable<void> session(beast::tcp_stream stream, MediaServer::Impl& s) {
  auto self = s.connections.insert(s.connections.end(), Connection{&stream, true, false});
  s.open = s.connections.size();
  beast::flat_buffer buffer(16 * 1024);
  std::vector<char> chunk;  // taken on the first file answer, not for every connection
  for (;;) {
    // A parser handles one message, so each request gets a new one. The buffer is kept outside the
    // loop because it may already hold the start of the next request.
    http::request_parser<http::empty_body> parser;
    parser.header_limit(16 * 1024);
    self->idle = true;
    stream.expires_after(s.limits.idle);
    auto [read_error, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    if (read_error) break;
    self->idle = false;
    // Each write gets its own time-out: a paused player that stops reading loses the connection
    // and asks again with a range when it plays on.
    stream.expires_after(s.limits.write);
    const auto& req = parser.get();
    auto answer = answer_for(req, s);

    http::response<http::empty_body> res{static_cast<http::status>(answer.status), req.version()};
    res.reason(answer.reason);
    for (const auto& [k, v] : answer.headers) res.set(k, v);
    // Sent for HEAD as well, which learns the length but gets no body.
    res.content_length(answer.length);
    res.keep_alive(req.keep_alive());
    http::response_serializer<http::empty_body> serializer{res};
    auto [header_error, h] = co_await http::async_write_header(stream, serializer, asio::as_tuple(asio::use_awaitable));
    if (header_error) break;

    if (req.method() != http::verb::head && answer.length > 0) {
      if (!answer.file) {
        auto [e, w] = co_await asio::async_write(stream, asio::buffer(answer.body), asio::as_tuple(asio::use_awaitable));
        if (e) break;
      } else {
        if (chunk.empty()) chunk.resize(kChunk);
        std::ifstream in(*answer.file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(answer.offset));
        std::uint64_t left = answer.length;
        while (left > 0 && in) {
          // For 300000 bytes, the first read takes 262144 and the second the remaining 37856.
          in.read(chunk.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, chunk.size())));
          const auto got = static_cast<std::size_t>(in.gcount());
          if (got == 0) break;
          stream.expires_after(s.limits.write);
          auto [e, w] = co_await asio::async_write(stream, asio::buffer(chunk.data(), got),
                                                   asio::as_tuple(asio::use_awaitable));
          // Leaves only the inner loop. left has not been reduced yet, so the check after the loop
          // ends the connection.
          if (e) break;
          left -= got;
        }
        // The length was promised in the header: a file that shrank ends the connection.
        if (left > 0) break;
      }
    }
    if (!res.keep_alive()) break;
  }
  beast::error_code ignored;
  // The error is ignored, as make_room may have closed the socket already.
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  s.connections.erase(self);
  s.open = s.connections.size();
}

// Makes room for one more connection: the oldest idle one goes, else the oldest.
void make_room(MediaServer::Impl& s) {
  // Entries being closed stay in the list until their session resumes. Counting them would close
  // more connections than needed: with a limit of 2 and two entries, one of them closing, there is
  // still room.
  const auto live = std::count_if(s.connections.begin(), s.connections.end(), [](const Connection& c) { return !c.closing; });
  if (static_cast<std::size_t>(live) < s.limits.max_connections) return;
  // Sessions append themselves, so the first match from the front is the oldest.
  auto victim = std::find_if(s.connections.begin(), s.connections.end(),
                             [](const Connection& c) { return c.idle && !c.closing; });
  if (victim == s.connections.end())
    victim = std::find_if(s.connections.begin(), s.connections.end(), [](const Connection& c) { return !c.closing; });
  if (victim == s.connections.end()) return;
  victim->closing = true;
  beast::error_code ignored;
  victim->stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
  // Closing makes the session's pending operation fail, and the session then erases its own entry.
  // It is not erased here because the session still holds an iterator to it.
  victim->stream->socket().close(ignored);
}

asio::awaitable<void> accept_loop(MediaServer::Impl& s) {
  for (;;) {
    auto [e, socket] = co_await s.acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (e) {
      if (e == asio::error::operation_aborted || !s.acceptor.is_open()) co_return;
      continue;
    }
    make_room(s);
    asio::co_spawn(s.io, session(beast::tcp_stream(std::move(socket)), s), asio::detached);
  }
}
}  // namespace

// Returns null, after logging the reason, when no secret can be made or the socket cannot listen.
std::unique_ptr<MediaServer> MediaServer::start(const FileScope& scope, std::string origin, Limits limits) {
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  if (impl->limits.max_connections == 0) impl->limits.max_connections = 1;
  auto secret = random_secret();
  if (!secret) {
    log::error(kTarget, "media server: no random secret");
    return nullptr;
  }
  impl->secret = std::move(*secret);
  impl->scope = &scope;
  impl->origin = std::move(origin);
  beast::error_code ec;
  // Port 0 lets the system choose a free port, so the real number is read from the acceptor after
  // binding.
  const tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl->acceptor.open(loopback.protocol(), ec);
  // Each step runs only if the one before succeeded, which keeps the first error in ec.
  if (!ec) impl->acceptor.bind(loopback, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    log::error(kTarget, "media server: cannot listen on 127.0.0.1: {}", ec.message());
    return nullptr;
  }
  impl->port = impl->acceptor.local_endpoint().port();
  impl->base_url = "http://127.0.0.1:" + std::to_string(impl->port) + "/" + impl->secret + "/";
  // Queued before the thread starts, because run returns at once when there is no work.
  asio::co_spawn(impl->io, accept_loop(*impl), asio::detached);
  // The raw pointer stays good when impl is moved below: the move hands over ownership, not the
  // object.
  impl->thread = std::thread([io = &impl->io] { io->run(); });
  log::info(kTarget, "media server listening on 127.0.0.1:{}", impl->port);
  return std::unique_ptr<MediaServer>(new MediaServer(std::move(impl)));
}

std::unique_ptr<MediaServer> MediaServer::start(const FileScope& scope, std::string origin) {
  return start(scope, std::move(origin), Limits{});
}

MediaServer::MediaServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MediaServer::~MediaServer() {
  // stop makes run return without waiting for open sessions. The join must come before Impl is
  // freed, as the thread works on it until then.
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

const std::string& MediaServer::base_url() const { return impl_->base_url; }
unsigned short MediaServer::port() const { return impl_->port; }
// A momentary value that includes connections still being closed.
std::size_t MediaServer::open_connections() const { return impl_->open.load(); }

}  // namespace lumetra::platform
