#include <curl/curl.h>
#include <gtest/gtest.h>

#include "platform/asset_protocol.h"
#include "platform/media_server.h"
#include "support/test_home.h"

using lumetra::platform::MediaServer;
namespace fs = std::filesystem;

namespace {
std::string encoded(const fs::path& p) {
  std::string out;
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

struct Reply {
  long status = 0;
  std::string headers;
  std::string body;
  long new_connections = 0;
  bool has(const std::string& line) const { return headers.find(line + "\r\n") != std::string::npos; }
};

size_t append(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One client handle, so keep-alive can be seen across requests.
class Client {
 public:
  Client() : curl_(curl_easy_init()) {}
  ~Client() { curl_easy_cleanup(curl_); }
  Reply get(const std::string& url, const char* range = nullptr, const char* method = nullptr) {
    Reply r;
    curl_easy_reset(curl_);
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &r.headers);
    if (range) curl_easy_setopt(curl_, CURLOPT_RANGE, range);
    if (method && std::string(method) == "HEAD") curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    else if (method) curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method);
    EXPECT_EQ(curl_easy_perform(curl_), CURLE_OK) << url;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &r.new_connections);
    return r;
  }

 private:
  CURL* curl_;
};
}  // namespace

TEST(MediaServer, ServesFilesAndRangesOverLoopback) {
  lumetra::testing::TestHome home;
  const fs::path dir = home.path() / "项目 a";
  fs::create_directories(dir);
  // Longer than the asset scheme's span, so an open range shows it is not cut here.
  const std::uint64_t size = lumetra::platform::asset_protocol::kMaxRangeSpan + 1000;
  std::string bytes(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7) % 251);
  const fs::path video = dir / "clip 1.webm";
  lumetra::testing::write_file(video, bytes);

  auto server = MediaServer::start({"**"});
  ASSERT_TRUE(server);
  ASSERT_TRUE(server->base_url().starts_with("http://127.0.0.1:" + std::to_string(server->port()) + "/"));
  const std::string url = server->base_url() + encoded(video);
  Client client;

  auto whole = client.get(url);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, bytes);
  EXPECT_TRUE(whole.has("Content-Type: video/webm"));
  EXPECT_TRUE(whole.has("Accept-Ranges: bytes"));

  auto middle = client.get(url, "100-199");
  EXPECT_EQ(middle.status, 206);
  EXPECT_EQ(middle.body, bytes.substr(100, 100));
  EXPECT_TRUE(middle.has("Content-Range: bytes 100-199/" + std::to_string(size)));
  EXPECT_EQ(middle.new_connections, 0) << "the connection is kept alive";

  auto tail = client.get(url, "500-");
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body.size(), size - 500);
  EXPECT_TRUE(tail.body == bytes.substr(500));

  auto head = client.get(url, nullptr, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.has("Content-Length: " + std::to_string(size)));
  EXPECT_TRUE(head.body.empty());

  const std::string secret = server->base_url().substr(server->base_url().rfind('/', server->base_url().size() - 2));
  const std::string origin = server->base_url().substr(0, server->base_url().size() - secret.size());
  struct Case {
    std::string url;
    const char* range;
    const char* method;
    long status;
  } refused[] = {
      {origin + "/" + std::string(secret.size() - 2, '0') + "/" + encoded(video), nullptr, nullptr, 404},
      {origin + "/" + encoded(video), nullptr, nullptr, 404},
      {origin + "/", nullptr, nullptr, 404},
      {server->base_url() + "relative%2Fclip.webm", nullptr, nullptr, 404},
      {server->base_url() + "%zz", nullptr, nullptr, 404},
      {server->base_url() + encoded(dir / "missing.mp4"), nullptr, nullptr, 404},
      {url, "99999999-", nullptr, 416},
      {url, nullptr, "POST", 405},
  };
  for (const auto& c : refused) EXPECT_EQ(client.get(c.url, c.range, c.method).status, c.status) << c.url;

  // Only what the scope allows, also through "..".
  auto narrow = MediaServer::start({dir.generic_string() + "/*"});
  ASSERT_TRUE(narrow);
  EXPECT_NE(narrow->base_url(), server->base_url());
  lumetra::testing::write_file(home.path() / "outside.mp4", "x");
  EXPECT_EQ(client.get(narrow->base_url() + encoded(video), "0-0").status, 206);
  EXPECT_EQ(client.get(narrow->base_url() + encoded(dir / ".." / "outside.mp4")).status, 403);
  EXPECT_EQ(client.get(narrow->base_url() + encoded(home.path() / "outside.mp4")).status, 403);
}
