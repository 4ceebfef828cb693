#include <gtest/gtest.h>

#include "platform/asset_protocol.h"
#include "support/test_home.h"

using namespace lumetra::platform::asset_protocol;
namespace fs = std::filesystem;

namespace {
std::string url_of(const fs::path& p) {
  std::string out = "asset://localhost/";
  // Slashes are encoded too, so the whole path becomes one URL segment. The bytes are read as
  // unsigned because isalnum must not be given a negative value, and so that %02X yields two
  // digits.
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}
}  // namespace

TEST(AssetProtocol, RangeHeaders) {
  // Both ends are inclusive, so 100 bytes end at 99. A suffix counts from the end: -10 gives 90 to
  // 99, and -500 is cut to the whole file. Only the first of several ranges is used. A start at or
  // past the end is unsatisfiable, whereas reversed ends, other units and non-numbers count as no
  // range.
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeParse result;
    std::uint64_t first, last;
  } cases[] = {
      {"bytes=0-9", 100, RangeParse::Ok, 0, 9},
      {"bytes=10-", 100, RangeParse::Ok, 10, 99},
      {"bytes=-10", 100, RangeParse::Ok, 90, 99},
      {"bytes=-500", 100, RangeParse::Ok, 0, 99},
      {"bytes=50-500", 100, RangeParse::Ok, 50, 99},
      {"bytes=5-6, 9-10", 100, RangeParse::Ok, 5, 6},
      {"bytes=100-", 100, RangeParse::Unsatisfiable, 0, 0},
      {"bytes=-0", 100, RangeParse::Unsatisfiable, 0, 0},
      {"bytes=9-5", 100, RangeParse::None, 0, 0},
      {"items=0-1", 100, RangeParse::None, 0, 0},
      {"bytes=a-b", 100, RangeParse::None, 0, 0},
  };
  for (const auto& c : cases) {
    ByteRange r;
    // A span of 0 sets no limit on an open range: "bytes=10-" runs on to 99.
    EXPECT_EQ(parse_range(c.header, c.size, 0, r), c.result) << c.header;
    if (c.result == RangeParse::Ok) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
    }
  }
  ByteRange r;
  ASSERT_EQ(parse_range("bytes=0-", 1000, 100, r), RangeParse::Ok);  // open ranges are cut to the span
  EXPECT_EQ(r.last, 99u);
}

TEST(AssetProtocol, ServesRangesWholeFilesAndErrors) {
  lumetra::testing::TestHome home;
  // Links are resolved first, so that the allowed folder and the paths compared later have the
  // same form. The space in the name has to survive the URL encoding.
  const fs::path dir = fs::canonical(home.path()) / "media dir";
  fs::create_directories(dir);
  lumetra::platform::FileScope scope;
  scope.set_folders([dir] { return std::vector<fs::path>{dir}; }, nullptr);
  std::string bytes;
  // The pattern repeats every 251 bytes, so a slice taken from an offset wrong by 100 or 256 would
  // not match.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i % 251);
  const fs::path video = dir / "clip 1.mp4";
  lumetra::testing::write_file(video, bytes);

  auto partial = serve(url_of(video), "bytes=100-199", scope, "app://localhost");
  EXPECT_EQ(partial.status, 206);
  EXPECT_EQ(partial.body, bytes.substr(100, 100));
  EXPECT_EQ(partial.headers["Content-Range"], "bytes 100-199/1000");
  EXPECT_EQ(partial.headers["Content-Type"], "video/mp4");
  EXPECT_EQ(partial.headers["Accept-Ranges"], "bytes");
  EXPECT_EQ(partial.headers["Access-Control-Allow-Origin"], "app://localhost");
  EXPECT_EQ(partial.headers["Content-Security-Policy"], "sandbox");
  EXPECT_EQ(partial.headers["X-Content-Type-Options"], "nosniff");

  // Without a Range header the answer names the file and its length, which is what is checked here
  // in place of a body.
  auto whole = serve(url_of(video), std::nullopt, scope, "");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.file, video);
  EXPECT_EQ(whole.length, 1000u);

  EXPECT_EQ(serve(url_of(video), "bytes=5000-", scope, "").status, 416);
  // This path lies inside the scope, so the missing file gives 404 and not 403.
  EXPECT_EQ(serve(url_of(dir / "missing.png"), std::nullopt, scope, "").status, 404);
  EXPECT_EQ(serve("asset://localhost/relative%2Fpath", std::nullopt, scope, "").status, 400);
  EXPECT_EQ(serve("asset://localhost/%zz", std::nullopt, scope, "").status, 400);
  EXPECT_EQ(serve("asset://elsewhere/etc/passwd", std::nullopt, scope, "").status, 400);
  // Outside the scope, also through "..".
  lumetra::testing::write_file(dir / ".." / "other.txt", "x");
  // The dots are not encoded, so the path still begins with the allowed folder's text. The file
  // exists, and the 403 therefore comes from the scope and not from a failed lookup.
  EXPECT_EQ(serve(url_of(dir / ".." / "other.txt"), std::nullopt, scope, "").status, 403);
}

TEST(AssetProtocol, PathsAndTypes) {
  EXPECT_EQ(path_from_url("asset://localhost/%2Ftmp%2Fa%20b.png"), fs::path("/tmp/a b.png"));
  // The first slash after the host belongs to the URL and the second starts the absolute path; the
  // query is dropped.
  EXPECT_EQ(path_from_url("asset://localhost//tmp/x.png?t=1"), fs::path("/tmp/x.png"));
  // A zero byte would end the path early in system calls that take C strings, so such a URL gives
  // no path.
  EXPECT_FALSE(path_from_url("asset://localhost/%00"));
  EXPECT_FALSE(path_from_url("file:///tmp/x"));
  EXPECT_EQ(mime_type_for("/a/B.PNG"), "image/png");
  EXPECT_EQ(mime_type_for("/a/b.webm"), "video/webm");
  EXPECT_EQ(mime_type_for("/a/b.wav"), "audio/wav");
  EXPECT_EQ(mime_type_for("/a/b"), "application/octet-stream");
}
