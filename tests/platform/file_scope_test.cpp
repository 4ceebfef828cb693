/*
 * Checks which files a page may read or write. The first test lays out files in a test home,
 * starts a media server on the application's shared scope and asks for each path twice, by asset
 * URL in process and by HTTP, expecting the same status from both. It then adds files to the scope
 * while the server runs and asks again. The second test builds a scope by hand and calls readable
 * and writable directly, without a server.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "commands/table.h"
#include "platform/asset_protocol.h"
#include "platform/file_scope.h"
#include "platform/media_server.h"
#include "project/list.h"
#include "support/test_home.h"

namespace fs = std::filesystem;
using lumetra::platform::FileScope;

namespace {
// Percent-encodes each byte outside the unreserved set, slashes included, so a whole path becomes
// one URL segment: "/a b" gives "%2Fa%20b". The loop variable is unsigned because isalnum must not
// get a negative value, and because a negative byte would print as more than two hex digits. Four
// chars hold the percent sign, two digits and the terminator.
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

// curl calls this for body and header data alike; returning anything but the full byte count would
// make it abort the transfer.
size_t append(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

struct Got {
  long status = 0;
  std::string headers;
  std::string body;
};

Got fetch(const std::string& url) {
  Got g;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps a proxy set in the environment from taking the loopback request.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &g.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, append);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &g.headers);
  EXPECT_EQ(curl_easy_perform(c), CURLE_OK) << url;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &g.status);
  curl_easy_cleanup(c);
  return g;
}
}  // namespace

// The application's own scope: projects and style pictures; never the session, never a file
// outside, never through a link; a picked file is served for the rest of the run.
TEST(FileScope, PageReadsOnlyProjectsStylesAndPickedFiles) {
  lumetra::testing::TestHome home;
  (void)lumetra::commands::build_command_table();
  // This is a reference to a scope that outlives the test, so picked files are cleared here and
  // again at the end; otherwise one test's picks would change the answers in another.
  auto& scope = lumetra::platform::file_scope();
  scope.clear_files();
  const fs::path project = lumetra::project::projects_root_dir() / "项目 一";
  const fs::path clip = project / "assets" / "clip.mp4";
  lumetra::testing::write_file(clip, "video bytes");
  lumetra::testing::write_file(project / "page.html", "<script>alert(1)</script>");
  const fs::path session = home.config_dir() / "lumetra_auth.json";
  lumetra::testing::write_file(session, R"({"token":"secret-token"})");
  const fs::path style = home.config_dir() / "assets" / "imgs" / "style.png";
  lumetra::testing::write_file(style, "png");
  const fs::path outside = home.path() / "outside" / "notes.txt";
  lumetra::testing::write_file(outside, "private");
  // Both links sit inside the allowed project but lead out of it, so a check on the path text
  // alone would let them through.
  fs::create_symlink(outside, project / "link.txt");
  fs::create_symlink(home.config_dir(), project / "config-link");
  const fs::path picked = home.path() / "Downloads" / "picked.png";
  lumetra::testing::write_file(picked, "picked");

  auto server = lumetra::platform::MediaServer::start(scope);
  ASSERT_TRUE(server);
  struct Case {
    fs::path path;
    int status;
  } cases[] = {
      {clip, 200},
      {style, 200},
      {session, 403},
      {project / "config-link" / "lumetra_auth.json", 403},
      {project / ".." / ".." / ".config" / "Lumetra" / "lumetra_auth.json", 403},
      {outside, 403},
      {project / "link.txt", 403},
      {picked, 403},
      {project / "missing.mp4", 404},
  };
  for (const auto& c : cases) {
    auto asset = lumetra::platform::asset_protocol::serve("asset://localhost/" + encoded(c.path), std::nullopt, scope,
                                                          "app://localhost");
    EXPECT_EQ(asset.status, c.status) << "asset " << c.path;
    auto media = fetch(server->base_url() + encoded(c.path));
    EXPECT_EQ(media.status, c.status) << "media " << c.path;
    // A refusal must not carry the file's content in its body either, so the status alone is not
    // enough.
    EXPECT_EQ(media.body.find("secret-token"), std::string::npos);
    EXPECT_EQ(media.headers.find("Access-Control-Allow-Origin: *"), std::string::npos);
  }

  // The same path got 403 in the table above. The running server now serves it, so it consults the
  // scope at request time and not just once at start.
  scope.add_file(picked);
  EXPECT_EQ(fetch(server->base_url() + encoded(picked)).body, "picked");
  scope.add_file(session);  // even picked, the session stays out
  EXPECT_EQ(fetch(server->base_url() + encoded(session)).status, 403);
  // What the application made for the page to upload is served from the configuration folder.
  const fs::path archive = home.config_dir() / "logs" / "Lumetra-error-log-1.zip";
  lumetra::testing::write_file(archive, "zip");
  EXPECT_EQ(fetch(server->base_url() + encoded(archive)).status, 403);
  // The archive lies in the configuration folder and was refused a moment ago. Unlike add_file,
  // which could not open up the session file, add_own_file makes a file from that folder readable.
  scope.add_own_file(archive);
  EXPECT_EQ(fetch(server->base_url() + encoded(archive)).body, "zip");

  // Active content is never run as a page of ours.
  auto page = fetch(server->base_url() + encoded(project / "page.html"));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.headers.find("Content-Security-Policy: sandbox"), std::string::npos);
  EXPECT_NE(page.headers.find("Access-Control-Allow-Origin: app://localhost"), std::string::npos);
  scope.clear_files();
}

// A projects folder that holds the configuration folder (a storage folder set to the home) keeps
// the configuration out, except for an allowed folder inside it.
TEST(FileScope, ExcludedFolderWinsOverAWiderOne) {
  lumetra::testing::TestHome home;
  // Resolved first, because the folder for test homes may itself be reached through a link, and
  // the paths compared below should share one spelling.
  const fs::path root = fs::canonical(home.path());
  const fs::path config = root / ".config" / "Lumetra";
  FileScope scope;
  // The first callback lists the allowed folders, the second the excluded ones. The innermost
  // folder decides: lumetra_auth.json is under root but also under the excluded config, so it is
  // refused, while a.png is under config/assets, which is allowed again inside config. Both
  // callbacks capture locals by reference, so root and config must live as long as the scope is
  // used.
  scope.set_folders([&] { return std::vector<fs::path>{root, config / "assets"}; },
                    [&] { return std::vector<fs::path>{config}; });
  lumetra::testing::write_file(config / "lumetra_auth.json", "{}");
  lumetra::testing::write_file(config / "assets" / "imgs" / "a.png", "x");
  lumetra::testing::write_file(root / "projects" / "p" / "a.png", "x");
  EXPECT_FALSE(scope.readable(config / "lumetra_auth.json"));
  EXPECT_TRUE(scope.readable(config / "assets" / "imgs" / "a.png"));
  EXPECT_TRUE(scope.readable(root / "projects" / "p" / "a.png"));
  // The folder "new" does not exist yet; a target may be writable before its parent is created.
  EXPECT_TRUE(scope.writable(root / "projects" / "p" / "new" / "b.wav"));
  EXPECT_FALSE(scope.writable(config / "settings.json"));
  // The two ".." steps climb from projects/p back to root, so the path ends in the excluded folder
  // although it starts in an allowed one.
  EXPECT_FALSE(scope.writable(root / "projects" / "p" / ".." / ".." / ".config" / "Lumetra" / "x"));
  EXPECT_FALSE(scope.writable("relative/out.wav"));
}
