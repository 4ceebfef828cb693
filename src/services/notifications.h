#pragma once
// The notification event stream (one task at a time, with generations and a stop signal), its frame
// handling, and the paged notification lists.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "error.h"
#include "util/json.h"

namespace lumetra::services::lumetra {

inline constexpr std::size_t kMaxSseBuffer = 16384;

// Starts a new stream (stopping the current one) and answers its generation.
Result<std::uint64_t> start_notification_stream();
// Stops whatever stream runs (sign-out).
void stop_notification_stream();
// Stops the stream only when `generation` is still the current one.
void stop_notification_stream_if_current(std::uint64_t generation);
std::uint64_t current_notification_stream_generation();

// Cuts received text into frames; drops everything when the buffer grows past the bound.
class SseFrameBuffer {
 public:
  std::vector<std::string> feed(std::string_view chunk);

 private:
  std::string buffer_;
};

void emit_notification_sse_frame(std::string_view frame);
void emit_notification_stream_status(std::uint64_t generation, bool connected);

boost::asio::awaitable<Result<Json>> list_notifications(std::string path, std::string client, std::string lang,
                                                        std::uint32_t page_num, std::uint32_t page_size);
Json normalize_announcement_response(Json value);

}  // namespace lumetra::services::lumetra
