/*
 * Writes the media records as JSON objects and converts doubles to and from plain decimal text.
 * Durations and frame rates pass through number_json, so a value JSON cannot express becomes null
 * and its key stays present. For finite values parse_decimal reads back exactly what
 * format_shortest wrote.
 */
#include "media/types.h"

#include <cmath>

namespace lumetra::media::types {

Json number_json(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json to_json(const MediaDuration& v) {
  Json out = Json::object();
  out["duration"] = number_json(v.duration);
  return out;
}

Json to_json(const VideoDimensions& v) {
  Json out = Json::object();
  out["width"] = v.width;
  out["height"] = v.height;
  return out;
}

Json to_json(const VideoMetadata& v) {
  Json out = Json::object();
  out["fileSizeBytes"] = v.fileSizeBytes;
  out["duration"] = number_json(v.duration);
  out["width"] = v.width;
  out["height"] = v.height;
  // Null stands both for an absent rate and for one that is not finite.
  out["frameRate"] = v.frameRate ? number_json(*v.frameRate) : Json(nullptr);
  return out;
}

Json to_json(const MediaToolPaths& v) {
  Json out = Json::object();
  out["ffmpeg"] = v.ffmpeg;
  out["ffprobe"] = v.ffprobe;
  return out;
}

Json to_json(const SrtEntriesResult& v) {
  Json out = Json::object();
  out["content"] = v.content;
  out["nextIndex"] = v.nextIndex;
  return out;
}

}  // namespace lumetra::media::types

#include <charconv>
#include <cstdlib>

namespace lumetra::media::types {

std::string format_shortest(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Fixed notation of a double can need over 300 characters, for very large and very small values
  // alike; 512 holds the longest.
  char buf[512];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "NaN";
  std::string out(buf, ptr);
  return out;
}

std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view body = text;
  // from_chars accepts a leading minus but no plus, so one plus is removed here. Without the
  // second test "+-5" would then read as -5.
  if (body.front() == '+') {
    body.remove_prefix(1);
    if (body.empty() || body.front() == '-' || body.front() == '+') return std::nullopt;
  }
  double out = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), out, std::chars_format::general);
  // Rejects trailing text such as "1.5s", and does so before the range case, so "1e999x" fails
  // too.
  if (ptr != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as a decimal parser rounds.
    return std::strtod(std::string(body).c_str(), nullptr);
  }
  if (ec != std::errc()) return std::nullopt;
  return out;
}

}  // namespace lumetra::media::types
