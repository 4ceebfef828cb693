/*
 * Keeps one server-sent event stream alive and passes its notifications to the host's event
 * emitter; it also fetches notification lists. Starting a stream raises a global generation,
 * signals the previous task and spawns a coroutine. HTTP callbacks post head, chunk and done items
 * into that task's mailbox, and the coroutine cuts the chunks into frames and emits them. After a
 * disconnect it waits with a growing delay and connects again. A task ends when its stop signal
 * arrives, its generation is outdated or no token is available.
 */
#include "services/notifications.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "log.h"
#include "platform/host.h"
#include "runtime.h"
#include "services/authenticated.h"
#include "services/percent_encoding.h"
#include "services/protocol.h"
#include "services/session.h"
#include "util/unicode.h"

namespace lumetra::services::lumetra {

namespace {

using namespace std::chrono_literals;

// What the stream task waits for: transfer events of its current connection, or the stop signal.
struct HeadItem {
  long status = 0;
};
struct ChunkItem {
  std::string bytes;
};
struct DoneItem {
  // Empty when the transfer finished without an error.
  std::optional<util::http::Error> error;
};
struct MailItem {
  // Number of the connection that produced the item, so that leftovers of an earlier transfer can
  // be told from those of the present one.
  std::uint64_t connection = 0;
  std::variant<HeadItem, ChunkItem, DoneItem> what;
};

// The task's single receiver. The coroutine runs on `strand`; wake-ups cancel its timer on the same
// strand, so a wake-up between "nothing queued" and "start waiting" is never lost.
class StreamMailbox : public std::enable_shared_from_this<StreamMailbox> {
 public:
  using Strand = boost::asio::strand<runtime::Pool::executor_type>;
  StreamMailbox() : strand_(boost::asio::make_strand(runtime::async_pool().get_executor())), timer_(strand_) {}

  Strand& strand() { return strand_; }

  // Callable from a thread outside the strand: the queue has its own mutex, and the timer is
  // touched through wake() alone. The mutex is released before waking.
  void push(MailItem item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    wake();
  }

  void stop() {
    // The flag must be set before the wake-up, otherwise the task could wake, see no stop and go
    // back to sleep.
    stopped_.store(true);
    wake();
  }
  bool stopped() const { return stopped_.load(); }

  enum class Wait { Stop, Item, Elapsed };

  // The stop signal is tested first on every wake-up. Items of other connections are dropped.
  boost::asio::awaitable<Wait> next(std::uint64_t connection, MailItem& out,
                                    std::optional<std::chrono::steady_clock::time_point> deadline) {
    // Each pass rechecks stop, queue and deadline, so a spurious or repeated wake-up costs just
    // one more turn. Queued items win over an elapsed deadline.
    for (;;) {
      if (stopped()) co_return Wait::Stop;
      {
        std::lock_guard lock(mutex_);
        while (!items_.empty()) {
          MailItem item = std::move(items_.front());
          items_.pop_front();
          if (item.connection == connection) {
            out = std::move(item);
            co_return Wait::Item;
          }
        }
      }
      if (deadline && std::chrono::steady_clock::now() >= *deadline) co_return Wait::Elapsed;
      // Without a deadline the timer merely has to be far away; if the 24 hours do run out, the
      // loop finds nothing and waits again.
      timer_.expires_at(deadline ? *deadline : std::chrono::steady_clock::now() + 24h);
      boost::system::error_code ec;
      // A wake-up cancels the wait, which completes with an error code. The redirect captures that
      // code; without it the co_await would throw.
      co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    }
  }

  void drop_items() {
    std::lock_guard lock(mutex_);
    items_.clear();
  }

 private:
  void wake() {
    // The posted handler holds a shared pointer, so the timer still exists when the handler runs,
    // even if the task has ended meanwhile.
    boost::asio::post(strand_, [self = shared_from_this()] { self->timer_.cancel(); });
  }

  // Must be declared before timer_, which is constructed from it.
  Strand strand_;
  boost::asio::steady_timer timer_;
  std::mutex mutex_;
  std::deque<MailItem> items_;
  std::atomic<bool> stopped_{false};
};

// The sending side: setting it, or destroying it, wakes the task.
class StopSender {
 public:
  // Holds the mailbox weakly, so the sender in the global slot doesn't keep a finished task's
  // mailbox alive, and signalling after the end does nothing.
  explicit StopSender(std::weak_ptr<StreamMailbox> receiver) : receiver_(std::move(receiver)) {}
  ~StopSender() { signal(); }
  void signal() {
    if (auto r = receiver_.lock()) r->stop();
  }

 private:
  std::weak_ptr<StreamMailbox> receiver_;
};

// Raised by each start and by each effective stop. A task compares it with the number it was
// given, so work of a replaced stream goes quiet even before its stop signal is seen.
std::atomic<std::uint64_t> NOTIFICATION_STREAM_GENERATION{0};

struct StopSlot {
  std::mutex mutex;
  // Sender for the latest started stream, or null after a stop. The mutex also covers the
  // generation change that goes with a swap.
  std::unique_ptr<StopSender> sender;
};

StopSlot& stop_slot() {
  static auto* slot = new StopSlot();
  return *slot;
}

void emit(const std::string& name, const Json& payload) {
  auto* events = platform::host().events;
  if (!events) {
    log::warn(kLogTarget, "Failed to emit Lumetra notification SSE event: {}", "no event emitter");
    return;
  }
  events->emit(name, payload);
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// Each turn of the outer loop is one connection: connect, read until it ends, report the
// disconnect, wait, retry. The mailbox is shared with the caller's copy at first and then kept
// alive by this coroutine's parameter.
boost::asio::awaitable<void> run_notification_stream(std::uint64_t generation, std::shared_ptr<StreamMailbox> mailbox) {
  auto backoff = std::chrono::seconds(1);
  std::uint64_t connection = 0;
  for (;;) {
    if (NOTIFICATION_STREAM_GENERATION.load() != generation) co_return;
    // The token is read anew for each connection, so a reconnect uses the one saved by then. With
    // none saved the task ends without a retry.
    auto token = auth_token_required();
    if (!token) co_return;

    // Numbers start at 1, which leaves 0 free for the waiting phase below.
    ++connection;
    mailbox->drop_items();
    auto cancel = std::make_shared<util::http::CancelFlag>();
    util::http::Request request;
    request.method = Method::Get;
    request.url = api_base_url() + "/resource/sse";
    request.headers = request_headers(*token);
    for (auto& [k, v] : request.headers) {
      // Replaces the value of the Accept header already in the list; the other headers stay as
      // built.
      if (k == "Accept") v = "text/event-stream";
    }
    request.cancel = cancel;
    request.same_origin_redirects = true;
    // The callbacks hold the mailbox weakly: once the task has gone, the lock fails and they
    // refuse further data instead of extending its life.
    std::weak_ptr<StreamMailbox> weak = mailbox;
    const std::uint64_t id = connection;
    request.on_head = [weak, id](const util::http::Response& head) {
      auto box = weak.lock();
      if (!box) return false;
      // Pushed for a failing status too, so that the task can put the code into its error text.
      box->push({id, HeadItem{head.status}});
      return is_success(head.status);
    };
    request.on_data = [weak, id](std::string_view chunk) {
      auto box = weak.lock();
      if (!box || box->stopped()) return false;
      box->push({id, ChunkItem{std::string(chunk)}});
      return true;
    };
    notification_sse_client().start(std::move(request), [weak, id](util::http::Outcome outcome) {
      if (auto box = weak.lock()) {
        DoneItem done;
        if (!outcome) done.error = outcome.error();
        box->push({id, std::move(done)});
      }
    });

    std::optional<AppError> error;
    bool ended = false;
    // Connect arm.
    MailItem item;
    // The first item decides: a done item means no reply came, a head item with a bad status is a
    // refusal, and a good head opens the read phase.
    auto w = co_await mailbox->next(connection, item, std::nullopt);
    if (w == StreamMailbox::Wait::Stop) {
      cancel->cancel();
      co_return;
    }
    if (auto* done = std::get_if<DoneItem>(&item.what)) {
      error = done->error ? map_network_error(*done->error)
                          : AppError::message("通知 SSE 连接失败: connection closed before a reply");
    } else if (auto* head = std::get_if<HeadItem>(&item.what); head && !is_success(head->status)) {
      error = AppError::message(fmt::format("通知 SSE 连接失败: {} {}", head->status, util::http::reason_phrase(head->status)));
    } else {
      // A good reply resets the delay, so a long-lived stream that drops is retried after 1
      // second, whatever the failures before it.
      backoff = std::chrono::seconds(1);
      emit_notification_stream_status(generation, true);
      // Created per connection, so half a frame from a broken stream can't be joined to the first
      // text of the next one.
      SseFrameBuffer buffer;
      // Read arm.
      while (!ended && !error) {
        if (NOTIFICATION_STREAM_GENERATION.load() != generation) {
          cancel->cancel();
          co_return;
        }
        w = co_await mailbox->next(connection, item, std::nullopt);
        // Leaves for the shared disconnect path, where the changed generation normally ends the
        // task.
        if (w == StreamMailbox::Wait::Stop) break;
        if (auto* chunk = std::get_if<ChunkItem>(&item.what)) {
          for (const auto& frame : buffer.feed(chunk->bytes)) emit_notification_sse_frame(frame);
        } else if (auto* done = std::get_if<DoneItem>(&item.what)) {
          // A cancelled transfer counts as an end without an error. A Read error is relabelled as
          // Request before mapping, with its text, curl code and timeout flag kept.
          if (done->error && done->error->phase != util::http::ErrorPhase::Cancelled) {
            error = map_network_error(done->error->phase == util::http::ErrorPhase::Read
                                          ? util::http::Error{util::http::ErrorPhase::Request, done->error->text,
                                                              done->error->curl_code, done->error->timed_out}
                                          : *done->error);
          }
          ended = true;
        }
      }
    }
    // Disconnected.
    cancel->cancel();
    if (error) log::warn(kLogTarget, "Lumetra notification SSE disconnected: {}", error->user_message());
    // A replaced stream must not announce a disconnect, because the newer one may already have
    // reported that it is connected.
    if (NOTIFICATION_STREAM_GENERATION.load() != generation) co_return;
    emit_notification_stream_status(generation, false);
    // Wait arm.
    const auto deadline = std::chrono::steady_clock::now() + backoff;
    for (;;) {
      // No connection has number 0, so late items of the closed transfer are discarded here and
      // the wait ends by stop or deadline alone.
      w = co_await mailbox->next(0, item, deadline);
      if (w == StreamMailbox::Wait::Stop) co_return;
      if (w == StreamMailbox::Wait::Elapsed) break;
    }
    // Doubled after the wait: repeated failures wait 1, 2, 4, 8, 16, 32 and then 60 seconds, as 64
    // is capped.
    backoff = std::min(backoff * 2, std::chrono::seconds(60));
  }
}

}  // namespace

std::uint64_t current_notification_stream_generation() { return NOTIFICATION_STREAM_GENERATION.load(); }

Result<std::uint64_t> start_notification_stream() {
  // Checked before anything changes, so a call without a token returns the error and leaves a
  // running stream untouched.
  LUMETRA_TRY(auto token, auth_token_required());
  (void)token;
  auto mailbox = std::make_shared<StreamMailbox>();
  std::uint64_t generation = 0;
  std::unique_ptr<StopSender> old;
  {
    // The same lock as the generation-checked stop: a stop of an older generation can never land
    // between this increment and the swap.
    auto& slot = stop_slot();
    std::lock_guard lock(slot.mutex);
    // The generation rises before the old task is signalled, so that task already finds itself
    // outdated when it wakes.
    generation = ++NOTIFICATION_STREAM_GENERATION;
    old = std::move(slot.sender);
    if (old) old->signal();
    slot.sender = std::make_unique<StopSender>(mailbox);
  }
  // Destroying the sender signals the old mailbox a second time, which is harmless because stop()
  // just sets the flag again.
  old.reset();
  // Spawned on the mailbox's own strand, as the timer handling in next() relies on it. Exceptions
  // and results are discarded by detached.
  boost::asio::co_spawn(mailbox->strand(), run_notification_stream(generation, mailbox), boost::asio::detached);
  return generation;
}

void stop_notification_stream() {
  std::unique_ptr<StopSender> old;
  {
    auto& slot = stop_slot();
    std::lock_guard lock(slot.mutex);
    // Raised even when no stream runs, so a generation number handed out earlier is outdated after
    // this call.
    ++NOTIFICATION_STREAM_GENERATION;
    old = std::move(slot.sender);
    if (old) old->signal();
  }
}

void stop_notification_stream_if_current(std::uint64_t generation) {
  std::unique_ptr<StopSender> old;
  {
    auto& slot = stop_slot();
    std::lock_guard lock(slot.mutex);
    // Compared under the slot lock, so a late stop from an old holder can't end a stream started
    // since.
    if (NOTIFICATION_STREAM_GENERATION.load() != generation) return;
    ++NOTIFICATION_STREAM_GENERATION;
    old = std::move(slot.sender);
    if (old) old->signal();
  }
}

// Returns the frames completed by this chunk and keeps the rest: "a\n\nb" yields "a" and leaves
// "b" for the next call.
std::vector<std::string> SseFrameBuffer::feed(std::string_view chunk) {
  std::vector<std::string> frames;
  std::string text = util::to_valid_utf8(chunk);
  // With carriage returns gone, a "\r\n\r\n" separator becomes the "\n\n" searched for below, even
  // when it was split between chunks.
  std::erase(text, '\r');
  buffer_ += text;
  // Measured before frames are cut, so it counts the kept rest plus the whole new chunk; exactly
  // 16384 bytes still pass.
  if (buffer_.size() > kMaxSseBuffer) {
    log::warn(kLogTarget, "Dropping oversized Lumetra notification SSE frame");
    buffer_.clear();
    return frames;
  }
  for (;;) {
    const auto at = buffer_.find("\n\n");
    if (at == std::string::npos) break;
    frames.push_back(buffer_.substr(0, at));
    buffer_.erase(0, at + 2);
  }
  return frames;
}

// Turns one frame into a host event. The lines "event: notification", "id: 7" and "data:
// {"notificationId":42}" emit notificationId "42" with eventId "7".
void emit_notification_sse_frame(std::string_view frame) {
  // The default for frames without an event line; they are therefore ignored further down.
  std::string event = "message";
  std::vector<std::string> data;
  std::optional<std::string> id;
  std::size_t pos = 0;
  while (pos <= frame.size()) {
    auto nl = frame.find('\n', pos);
    std::string_view line = frame.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("event:")) {
      event = util::trim_copy(line.substr(6));
    } else if (line.starts_with("id:")) {
      id = util::trim_copy(line.substr(3));
    } else if (line.starts_with("data:")) {
      std::string_view rest = line.substr(5);
      // Leading white space only; trailing white space stays.
      std::size_t p = 0;
      while (p < rest.size()) {
        std::size_t q = p;
        const char32_t cp = util::next_code_point(rest, q);
        if (!util::is_unicode_whitespace(cp)) break;
        p = q;
      }
      data.emplace_back(rest.substr(p));
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  if (event != "notification") return;
  std::string joined;
  // Several data lines form one payload joined by line breaks, so JSON spread over lines parses as
  // a whole.
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i) joined += '\n';
    joined += data[i];
  }
  auto payload = data.empty() ? std::expected<Json, std::string>(std::unexpected(std::string("no data")))
                              : util::parse(joined);
  if (!payload) {
    log::warn(kLogTarget, "Ignoring malformed Lumetra notification SSE payload");
    return;
  }
  std::optional<std::string> notification_id;
  if (payload->is_object()) {
    auto it = payload->find("notificationId");
    if (it != payload->end()) {
      // Numbers and strings both end up as a string. A negative or fractional number, or another
      // type, leaves the id unset and the frame is dropped with a warning.
      if (it->is_number_unsigned()) notification_id = std::to_string(it->get<std::uint64_t>());
      else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) notification_id = std::to_string(it->get<std::int64_t>());
      else if (it->is_string()) notification_id = it->get<std::string>();
    }
  }
  if (!notification_id) {
    log::warn(kLogTarget, "Ignoring Lumetra notification SSE payload without notificationId");
    return;
  }
  Json out = Json::object();
  out["notificationId"] = *notification_id;
  out["eventId"] = id ? Json(*id) : Json(nullptr);
  emit("lumetra:notification", out);
}

void emit_notification_stream_status(std::uint64_t generation, bool connected) {
  // Silences reports from a stream that has been stopped or replaced.
  if (NOTIFICATION_STREAM_GENERATION.load() != generation) return;
  Json out = Json::object();
  out["generation"] = generation;
  out["connected"] = connected;
  emit("lumetra:notification-status", out);
}

boost::asio::awaitable<Result<Json>> list_notifications(std::string path, std::string client, std::string lang,
                                                        std::uint32_t page_num, std::uint32_t page_size) {
  // Client and lang are encoded as query values; the path goes in as given, so it must not bring a
  // query of its own.
  std::string full = fmt::format("{}?client={}&lang={}&pageNum={}&pageSize={}", path, percent_encode(client),
                                 percent_encode(lang), page_num, page_size);
  LUMETRA_CO_TRY(auto data, co_await get_with_auth(Method::Get, std::move(full), std::nullopt, std::chrono::seconds(10)));
  co_return normalize_announcement_response(std::move(data));
}

// Accepts a bare array or an object with a "rows" array and rewrites integer announcementId values
// as strings, 15 to "15". Other values, rows that are no objects and other shapes come back
// unchanged.
Json normalize_announcement_response(Json value) {
  Json* rows = nullptr;
  if (value.is_array()) rows = &value;
  else if (value.is_object()) {
    auto it = value.find("rows");
    if (it != value.end() && it->is_array()) rows = &*it;
  }
  if (!rows) return value;
  for (auto& row : *rows) {
    if (!row.is_object()) continue;
    auto it = row.find("announcementId");
    if (it == row.end()) continue;
    if (it->is_number_unsigned()) *it = std::to_string(it->get<std::uint64_t>());
    else if (it->is_number_integer()) *it = std::to_string(it->get<std::int64_t>());
  }
  return value;
}

}  // namespace lumetra::services::lumetra
