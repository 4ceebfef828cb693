/*
 * Turns an asset URL, or a path already taken from one, plus an optional Range header into a
 * complete response. Both entry points end in serve_path, which asks the scope, takes the file
 * size and then picks the whole file, a range or an error. Whole files are handed over by path; a
 * range is read into the body, or stays in the file as offset and length when streamed. No state
 * is kept between calls.
 */
#include "platform/asset_protocol.h"

#include <charconv>
#include <fstream>

#include "util/unicode.h"

namespace lumetra::platform::asset_protocol {

namespace fs = std::filesystem;

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

AssetResponse error(int status, std::string reason, std::string text) {
  AssetResponse r;
  r.status = status;
  r.reason = std::move(reason);
  r.headers["Content-Type"] = "text/plain;charset=utf-8";
  r.body = std::move(text);
  r.length = r.body.size();
  return r;
}

// Succeeds only when the whole text is one number: "12x" stops early, and a sign or a value beyond
// 64 bits makes from_chars fail.
bool parse_u64(std::string_view s, std::uint64_t& v) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string percent_decode(std::string_view text, bool* ok) {
  std::string out;
  *ok = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both hex digits must lie inside the text: "%4" has size 2, so at i = 0 it is refused
      // instead of read past the end.
      if (i + 2 >= text.size()) {
        *ok = false;
        return {};
      }
      const int h = hex(text[i + 1]), l = hex(text[i + 2]);
      if (h < 0 || l < 0) {
        *ok = false;
        return {};
      }
      out += static_cast<char>(h * 16 + l);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<fs::path> path_from_url(std::string_view url) {
  constexpr std::string_view prefix = "asset://localhost/";
  if (!url.starts_with(prefix)) return std::nullopt;
  // The prefix takes the slash with it, so the path must bring its own, usually encoded:
  // "%2Ftmp%2Fa.png" becomes "/tmp/a.png", while "tmp/a.png" stays relative and is refused below.
  std::string_view rest = url.substr(prefix.size());
  // Cut before decoding, so that a "?" or "#" in a file name survives when it is sent as %3F or
  // %23.
  if (auto q = rest.find_first_of("?#"); q != std::string_view::npos) rest = rest.substr(0, q);
  bool ok = false;
  std::string decoded = percent_decode(rest, &ok);
  // A decoded NUL would end the path early in system calls that take C strings.
  if (!ok || decoded.empty() || decoded.find('\0') != std::string::npos) return std::nullopt;
  fs::path p(decoded);
  if (!p.is_absolute()) return std::nullopt;
  // Resolves "." and ".." by text alone; symlinks are not looked at here.
  return p.lexically_normal();
}

std::string_view mime_type_for(const fs::path& path) {
  std::string ext = util::ascii_lower(path.extension().string());
  if (!ext.empty()) ext.erase(0, 1);
  static const std::pair<std::string_view, std::string_view> table[] = {
      {"png", "image/png"},        {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},  {"gif", "image/gif"},
      {"webp", "image/webp"},      {"bmp", "image/bmp"},       {"svg", "image/svg+xml"}, {"ico", "image/x-icon"},
      {"avif", "image/avif"},      {"mp4", "video/mp4"},       {"m4v", "video/mp4"},    {"mov", "video/quicktime"},
      {"webm", "video/webm"},      {"mkv", "video/x-matroska"}, {"avi", "video/x-msvideo"},
      {"mp3", "audio/mpeg"},       {"wav", "audio/wav"},       {"m4a", "audio/mp4"},    {"aac", "audio/aac"},
      {"ogg", "audio/ogg"},        {"flac", "audio/flac"},     {"txt", "text/plain"},   {"srt", "text/plain"},
      {"json", "application/json"}, {"html", "text/html"},     {"css", "text/css"},     {"js", "text/javascript"},
      {"pdf", "application/pdf"},
  };
  for (const auto& [e, m] : table)
    if (e == ext) return m;
  return "application/octet-stream";
}

// None makes the caller ignore the header and send the whole file; Unsatisfiable becomes a 416.
// `out` is written only on Ok, and then first <= last < size holds. A `max_span` of 0 means no
// cap.
RangeParse parse_range(std::string_view header, std::uint64_t size, std::uint64_t max_span, ByteRange& out) {
  header = trim_ascii(header);
  if (!header.starts_with("bytes=")) return RangeParse::None;
  std::string_view spec = header.substr(6);
  if (auto comma = spec.find(','); comma != std::string_view::npos) spec = spec.substr(0, comma);
  spec = trim_ascii(spec);
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeParse::None;
  std::string_view a = trim_ascii(spec.substr(0, dash)), b = trim_ascii(spec.substr(dash + 1));
  std::uint64_t first = 0, last = 0;
  if (a.empty()) {  // suffix: the last N bytes
    std::uint64_t n = 0;
    if (!parse_u64(b, n)) return RangeParse::None;
    if (n == 0 || size == 0) return RangeParse::Unsatisfiable;
    // With size 1000, "bytes=-200" gives 800 to 999; a suffix of 5000 is longer than the file and
    // starts at 0. The zero checks above keep size - 1 from wrapping.
    first = n >= size ? 0 : size - n;
    last = size - 1;
  } else {
    if (!parse_u64(a, first)) return RangeParse::None;
    if (first >= size) return RangeParse::Unsatisfiable;
    if (b.empty()) {
      last = size - 1;
      if (max_span > 0 && last - first + 1 > max_span) last = first + max_span - 1;
    } else {
      if (!parse_u64(b, last) || last < first) return RangeParse::None;
      // An end beyond the file is clipped, not refused: "bytes=900-5000" of 1000 bytes gives 900
      // to 999.
      if (last >= size) last = size - 1;
    }
  }
  // Closed and suffix ranges are capped too, keeping their front: with a span of 100,
  // "bytes=0-499" ends at 99. The client learns the real end from Content-Range.
  if (max_span > 0 && last - first + 1 > max_span) last = first + max_span - 1;
  out = ByteRange{first, last};
  return RangeParse::Ok;
}

namespace {
AssetResponse serve_path(const fs::path& asked, std::optional<std::string_view> range_header, const FileScope& scope,
                         std::string_view origin, bool streamed) {
  bool missing = false;
  const auto resolved = scope.readable(asked, &missing);
  if (!resolved) {
    return missing ? error(404, "Not Found", "file not found")
                   : error(403, "Forbidden", "asset path not allowed by the scope");
  }
  // From here on the path the scope returned is used, not the one asked for.
  const fs::path& path = *resolved;
  std::error_code ec;
  const std::uint64_t size = fs::file_size(path, ec);
  if (ec) return error(500, "Internal Server Error", ec.message());

  AssetResponse r;
  r.headers["Content-Type"] = std::string(mime_type_for(path));
  r.headers["Accept-Ranges"] = "bytes";
  // A project file is data, never a page of ours: no script of an .html or .svg opened directly
  // runs with our origin, and no type is guessed from the bytes.
  r.headers["Content-Security-Policy"] = "sandbox";
  r.headers["X-Content-Type-Options"] = "nosniff";
  if (!origin.empty()) {
    r.headers["Access-Control-Allow-Origin"] = std::string(origin);
    // The answer depends on the requesting origin, so a cache must not reuse it for another one.
    r.headers["Vary"] = "Origin";
  }
  r.headers["Access-Control-Expose-Headers"] = "Content-Range, Accept-Ranges, Content-Length";
  ByteRange range;
  // Streamed answers hold no bytes in memory, so their span is left uncapped.
  const RangeParse parsed =
      range_header ? parse_range(*range_header, size, streamed ? 0 : kMaxRangeSpan, range) : RangeParse::None;
  if (parsed == RangeParse::Unsatisfiable) {
    auto e = error(416, "Range Not Satisfiable", "");
    // The star form carries no range, only the size, from which the client can form a valid
    // request.
    e.headers["Content-Range"] = "bytes */" + std::to_string(size);
    return e;
  }
  // Status 200 and offset 0 come from the defaults of AssetResponse.
  if (parsed == RangeParse::None) {
    r.file = path;
    r.length = size;
    return r;
  }
  const std::uint64_t len = range.last - range.first + 1;
  if (streamed) {
    r.file = path;
    r.offset = range.first;
  } else {
    std::ifstream in(path, std::ios::binary);
    r.body.resize(len);
    in.seekg(static_cast<std::streamoff>(range.first));
    in.read(r.body.data(), static_cast<std::streamsize>(len));
    // The file can shrink after its size was taken; without this check the zero bytes left by
    // resize would go out as content.
    if (static_cast<std::uint64_t>(in.gcount()) != len) return error(500, "Internal Server Error", "short read");
  }
  r.status = 206;
  r.reason = "Partial Content";
  r.length = len;
  r.headers["Content-Range"] =
      "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + std::to_string(size);
  return r;
}
}  // namespace

AssetResponse serve(std::string_view url, std::optional<std::string_view> range_header, const FileScope& scope,
                    std::string_view origin) {
  auto path = path_from_url(url);
  if (!path) return error(400, "Bad Request", "invalid asset URL");
  return serve_path(*path, range_header, scope, origin, false);
}

AssetResponse serve_streamed(const fs::path& path, std::optional<std::string_view> range_header,
                             const FileScope& scope, std::string_view origin) {
  if (!path.is_absolute()) return error(400, "Bad Request", "invalid asset path");
  return serve_path(path, range_header, scope, origin, true);
}

}  // namespace lumetra::platform::asset_protocol
