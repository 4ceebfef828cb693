#pragma once
// Subtitle lines cut to a character limit and numbered SRT entries timed by line length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "media/types.h"

namespace lumetra::media::subtitles {

std::string clean_subtitle_text(std::string_view text);
std::vector<std::string> split_subtitle_text(std::string_view text, std::uint64_t max_chars);
std::vector<std::string> split_subtitle_text_at_breaks(std::string_view text, std::uint64_t limit, bool mostly_ascii);
// The cleaned piece before `byte_index` (clamped) and the rest from it.
std::pair<std::string, std::string_view> split_subtitle_text_at(std::string_view text, std::size_t byte_index);
std::string seconds_to_srt_time(double seconds);
types::SrtEntriesResult generate_srt_entries(const std::vector<std::string>& segments, std::uint32_t start_index,
                                             double total_duration, double start_offset);

}  // namespace lumetra::media::subtitles
