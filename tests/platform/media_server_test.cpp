/*
 * Runs the media server on loopback and checks its answers and its limits. The first test uses one
 * curl client for whole files, ranges, HEAD, refused requests and a second server with a narrower
 * scope. The second test opens raw sockets, because it needs clients that send nothing or never
 * read their answer, which curl would not do. It sets short limits, fills the server beyond its
 * cap and waits for the server to end the connections by itself.
 */
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include "platform/asset_protocol.h"
#include "platform/media_server.h"
#include "support/test_home.h"

using lumetra::platform::MediaServer;
namespace fs = std::filesystem;

namespace {
// Slashes are escaped too, so the absolute path travels as a single segment after the base URL:
// "/v/a 1.webm" becomes "%2Fv%2Fa%201.webm". The UTF-8 bytes of a name such as 项目 are escaped one
// by one.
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
  // Connections curl had to open for this transfer; 0 means that an earlier one was reused.
  long new_connections = 0;
  // Looks for the text followed by the line end, so "bytes 100-199/20" does not pass for a header
  // that says "bytes 100-199/200".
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
    // Clears the options of the last request, so a range or method does not leak into the next
    // one, yet keeps the open connections. A new handle per request would hide whether keep-alive
    // works.
    curl_easy_reset(curl_);
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &r.headers);
    if (range) curl_easy_setopt(curl_, CURLOPT_RANGE, range);
    // HEAD needs NOBODY: a custom method would change only the word sent, and curl would go on
    // waiting for the body announced by Content-Length.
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
  // The pattern repeats only after 251 bytes, so a range that starts a few bytes off does not
  // match. Offset 36 holds 252 % 251 = 1, for example, and offset 37 holds 8.
  for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7) % 251);
  const fs::path video = dir / "clip 1.webm";
  lumetra::testing::write_file(video, bytes);

  lumetra::platform::FileScope scope;
  // The root is captured by value, so the callback does not depend on a local variable. No
  // callback for excluded folders is given.
  scope.set_folders([root = fs::canonical(home.path())] { return std::vector<fs::path>{root}; }, nullptr);
  auto server = MediaServer::start(scope);
  ASSERT_TRUE(server);
  ASSERT_TRUE(server->base_url().starts_with("http://127.0.0.1:" + std::to_string(server->port()) + "/"));
  const std::string url = server->base_url() + encoded(video);
  Client client;

  auto whole = client.get(url);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, bytes);
  EXPECT_TRUE(whole.has("Content-Type: video/webm"));
  EXPECT_TRUE(whole.has("Accept-Ranges: bytes"));

  // Both ends of a byte range are included, so 100-199 is 100 bytes.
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
  // The first row uses zeros of the same length as the real segment, hence size - 2, so the value
  // is refused and not its length. Paths that cannot be decoded or are not absolute get 404, a
  // range that starts past the end gets 416, and a method that is not served gets 405.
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
  lumetra::platform::FileScope narrow_scope;
  narrow_scope.set_folders([d = fs::canonical(dir)] { return std::vector<fs::path>{d}; }, nullptr);
  auto narrow = MediaServer::start(narrow_scope);
  ASSERT_TRUE(narrow);
  EXPECT_NE(narrow->base_url(), server->base_url());
  lumetra::testing::write_file(home.path() / "outside.mp4", "x");
  // The same video is still served under the narrower scope, which shows that the 403 answers
  // below come from the location and not from the server. The file outside exists, so 404 would be
  // the wrong reason.
  EXPECT_EQ(client.get(narrow->base_url() + encoded(video), "0-0").status, 206);
  EXPECT_EQ(client.get(narrow->base_url() + encoded(dir / ".." / "outside.mp4")).status, 403);
  EXPECT_EQ(client.get(narrow->base_url() + encoded(home.path() / "outside.mp4")).status, 403);
}

namespace {
// Opens a plain TCP connection and hands the descriptor to the caller, who must close it. The
// receive buffer is set before connect, since the window offered to the peer is settled from then
// on.
int connect_raw(unsigned short port, int receive_buffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// Reads until the server closes the connection; false when it is still open after `limit`.
bool closed_by_server(int fd, std::chrono::milliseconds limit) {
  // Waits in steps of 50 ms so that the limit is still checked on a silent connection. Received
  // bytes are thrown away; a result of 0 is an orderly close and a negative one an error such as a
  // reset, and both count as closed.
  const auto end = std::chrono::steady_clock::now() + limit;
  char buf[65536];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look after the deadline, so a condition that came true during the final sleep is not
  // reported as a failure.
  return condition();
}
}  // namespace

TEST(MediaServer, BoundsItsConnectionsAndTheirTime) {
  lumetra::testing::TestHome home;
  const fs::path big = fs::canonical(home.path()) / "big.mp4";
  // 24 MiB is far more than the small receive buffers below take in, so an answer nobody reads
  // leaves the server stuck in writing until its write limit ends it.
  lumetra::testing::write_file(big, std::string(24u << 20, 'v'));
  lumetra::platform::FileScope scope;
  scope.set_folders([root = fs::canonical(home.path())] { return std::vector<fs::path>{root}; }, nullptr);
  MediaServer::Limits limits;
  limits.max_connections = 8;
  limits.idle = std::chrono::milliseconds(300);
  limits.write = std::chrono::milliseconds(300);
  auto server = MediaServer::start(scope, "app://localhost", limits);
  ASSERT_TRUE(server);
  const std::string target = server->base_url().substr(server->base_url().find('/', 7)) + encoded(big);
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-9\r\n\r\n";

  // Idle and unread connections beyond the cap: a fresh request is still answered.
  std::vector<int> held;
  // These 20 silent connections and the 4 unread ones below make 24, three times the cap of 8.
  for (int i = 0; i < 20; ++i) held.push_back(connect_raw(server->port()));
  for (int i = 0; i < 4; ++i) {
    const int fd = connect_raw(server->port(), 4096);
    const std::string whole = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(fd, whole.data(), whole.size(), 0), static_cast<ssize_t>(whole.size()));
    held.push_back(fd);
  }
  Client client;
  EXPECT_EQ(client.get(server->base_url() + encoded(big), "0-9").status, 206);
  // One connection above the cap is tolerated, so up to 9 pass here.
  EXPECT_LE(server->open_connections(), limits.max_connections + 1);

  // Idle connections, unread answers and a connection after its answer all end in time.
  EXPECT_TRUE(eventually([&] { return server->open_connections() == 0; }, std::chrono::seconds(10)))
      << server->open_connections();
  // Closed only now: the count above had to reach 0 while these descriptors were still open, so it
  // was the server that ended the connections and not the test.
  for (int fd : held) ::close(fd);

  const int fd = connect_raw(server->port());
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  EXPECT_TRUE(closed_by_server(fd, std::chrono::seconds(10))) << "a kept-alive connection is closed once idle";
  ::close(fd);
}
