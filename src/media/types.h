#pragma once
// Result records of the media engine and its result type: a value or a message already worded
// in the edition's language.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "util/json.h"

namespace lumetra::media {

template <class T>
using MediaResult = std::expected<T, std::string>;
using MediaVoid = std::expected<void, std::string>;

}  // namespace lumetra::media

namespace lumetra::media::types {

struct MediaDuration {
  double duration = 0;
};

struct VideoDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct VideoMetadata {
  std::uint64_t fileSizeBytes = 0;
  double duration = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<double> frameRate;
};

struct MediaToolPaths {
  std::string ffmpeg;
  std::string ffprobe;
};

struct SrtEntriesResult {
  std::string content;
  std::uint32_t nextIndex = 0;
};

// A double that is not finite is written as null.
Json number_json(double value);
Json to_json(const MediaDuration& v);
Json to_json(const VideoDimensions& v);
Json to_json(const VideoMetadata& v);
Json to_json(const MediaToolPaths& v);
Json to_json(const SrtEntriesResult& v);

}  // namespace lumetra::media::types

namespace lumetra::media::types {

// The shortest decimal text that reads back as the same double, never in exponent notation
// (3 → "3", 2.1 − 1.5 → "0.6000000000000001"); "NaN", "inf" and "-inf" for the rest.
std::string format_shortest(double value);

// No real clip runs longer than a day; a longer target would only fill the disk.
inline constexpr double kMaxMediaSeconds = 24 * 60 * 60;
// A whole text read as a decimal floating-point number (an optional sign, "inf", "nan" included).
std::optional<double> parse_decimal(std::string_view text);

}  // namespace lumetra::media::types
