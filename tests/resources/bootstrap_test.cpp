// The media-tool bootstrap against the development object store, and the status command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "platform/headless/headless_host.h"
#include "resources/archive.h"
#include "resources/bootstrap.h"
#include "resources/zip_fixture.h"
#include "runtime.h"
#include "services/support/dev_service.h"
#include "support/test_home.h"

using namespace lumetra;
using namespace lumetra::resources;
using lumetra::testing::read_file;
namespace fs = std::filesystem;

namespace {

using BootResult = std::expected<bootstrap::ResourceBootstrapResult, std::string>;

// Turns the coroutine into a blocking call: the body runs on the async pool and hands its result
// over through the promise. Call it from a test thread, since waiting on a pool thread could hold
// up the very thread the coroutine needs.
BootResult run_bootstrap(bootstrap::UiLanguage ui = std::nullopt) {
  auto promise = std::make_shared<std::promise<BootResult>>();
  auto future = promise->get_future();
  auto body = [promise, ui]() -> boost::asio::awaitable<void> {
    auto r = co_await bootstrap::start_bootstrap(ui);
    promise->set_value(std::move(r));
  };
  // The callable itself is passed, not the awaitable it returns, so co_spawn keeps the lambda and
  // its captures alive until the coroutine ends. Invoking a temporary lambda here would leave
  // promise and ui dangling after the first suspension.
  boost::asio::co_spawn(runtime::async_pool(), std::move(body), boost::asio::detached);
  return future.get();
}

// Payloads come back in the order they were recorded, and the host's other records are skipped.
// The list covers everything since the last clear_records().
std::vector<Json> progress_events() {
  std::vector<Json> out;
  for (const auto& r : platform::headless::records()) {
    if (r.kind == "event" && r.detail.value("event", "") == "resource://progress") out.push_back(r.detail["payload"]);
  }
  return out;
}

// "phase progress" per event, downloading chunks folded into one "downloading+" entry.
std::vector<std::string> outline(const std::vector<Json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    std::string s = e["phase"].get<std::string>() + " " + std::to_string(e["progress"].get<int>());
    // How many chunk events arrive depends on how the network delivers the body, so an exact list
    // would be unstable. Progress 50 is kept apart because it is also sent when no chunk events
    // follow.
    if (e["phase"] == "downloading" && e["progress"] != 50) s = "downloading+";
    if (s == "downloading+" && !out.empty() && out.back() == s) continue;
    out.push_back(s);
  }
  return out;
}

// Manifest requests have another path and are not counted, so 0 means that no archive was asked
// for.
int archive_requests(lumetra::testing::DevService& svc) {
  int n = 0;
  for (const auto& r : svc.requests()) n += r["path"].get<std::string>().starts_with("/lumetra/ffmpeg/") ? 1 : 0;
  return n;
}

// Points the bootstrap at a local object store through environment variables and gives each test
// its own home. Tests first set up the store's answer or fault, then run the bootstrap, then look
// at the result, the events and the tool folder.
class BootstrapTest : public ::testing::Test {
 protected:
  lumetra::testing::TestHome home;
  lumetra::testing::DevService svc;
  // Initialised from home, so it must stay declared after it.
  fs::path tool_dir = home.config_dir() / "tools" / "ffmpeg";

  void SetUp() override {
    ::unsetenv("LUMETRA_FFMPEG_DIR");
    ::setenv("LUMETRA_MEDIA_PROCESS_START_GAP_MS", "0", 1);
    ::setenv("LUMETRA_RESOURCE_MANIFEST_URL", (svc.base_url() + "/lumetra/version.json").c_str(), 1);
    ::setenv("LUMETRA_RESOURCE_PLATFORM", "mac_intel", 1);
    ::setenv("LUMETRA_RESOURCE_STALL_SECONDS", "1", 1);
    // The records are shared by the whole process, so events of an earlier test would otherwise
    // show up in this one.
    platform::headless::clear_records();
  }
  void TearDown() override {
    ::unsetenv("LUMETRA_RESOURCE_MANIFEST_URL");
    ::unsetenv("LUMETRA_RESOURCE_PLATFORM");
    ::unsetenv("LUMETRA_RESOURCE_STALL_SECONDS");
  }

  // Merges the changes into the current settings before writing them back, so keys that are not
  // named keep their values.
  void store(const Json& changes) {
    Json s = svc.state()["objectStore"];
    for (auto it = changes.begin(); it != changes.end(); ++it) s[it.key()] = it.value();
    svc.set_state(Json{{"objectStore", s}});
  }

  // A working 6.0 install, put there directly.
  void preinstall() {
    // Installs straight from a local archive, so it causes no progress events and no requests, and
    // the address in the manifest is only recorded. A failed ASSERT here leaves this helper but
    // not the calling test.
    const fs::path zip = home.path() / "old.zip";
    lumetra::testing::write_zip(zip, {{"ffmpeg", lumetra::testing::stub_tool("ffmpeg")},
                                      {"ffprobe", lumetra::testing::stub_tool("ffprobe")}});
    manifest::ToolManifest m;
    m.version_mac_intel = "6.0";
    m.url_mac_intel = "https://example.invalid/old.zip";
    ASSERT_TRUE(archive::install_tool_from_archive(zip, tool_dir, m, "mac_intel"));
  }

  // Shared check for failed downloads; the caller sets up the fault first. The run must end with
  // one error event carrying the returned text and progress -1, while the older install stays
  // usable with an unchanged version record and the temp folder is left empty.
  void expect_download_failure(const std::string& prefix) {
    preinstall();
    const std::string before = read_file(tool_dir / ".version.json");
    auto r = run_bootstrap();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(prefix)) << r.error();
    const auto events = progress_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["phase"], "error");
    EXPECT_EQ(events.back()["progress"], -1);
    EXPECT_EQ(events.back()["message"], r.error());
    EXPECT_EQ(read_file(tool_dir / ".version.json"), before);
    EXPECT_TRUE(bootstrap::tool_dir_has_usable_media_tools(tool_dir));
    EXPECT_TRUE(fs::is_empty(home.config_dir() / "temp"));
  }
};

TEST_F(BootstrapTest, FreshInstallThenCachedAnswer) {
  auto r = run_bootstrap();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->updated);
  EXPECT_EQ(r->ffmpeg, (tool_dir / "ffmpeg").string());
  EXPECT_EQ(r->ffprobe, (tool_dir / "ffprobe").string());
  const auto events = progress_events();
  EXPECT_EQ(outline(events), (std::vector<std::string>{"checking 0", "checking 30", "downloading 50", "downloading+",
                                                       "extracting 95", "verifying 98", "done 100"}));
  EXPECT_EQ(events.front()["name"], "资源更新器");
  EXPECT_EQ(events[1]["name"], "tools.ffmpeg");
  EXPECT_EQ(events.back()["message"], "资源检查完成");
  const Json version = Json::parse(read_file(tool_dir / ".version.json"));
  EXPECT_EQ(version.size(), 11u);
  EXPECT_EQ(version["platformVersion"], "6.1");
  EXPECT_TRUE(fs::is_empty(home.config_dir() / "temp"));

  // From here on only the second call is observed. It must repeat the first answer, including
  // updated = true, without an event or a request, even though it asks for another language.
  platform::headless::clear_records();
  const auto seen = svc.requests().size();
  auto again = run_bootstrap(std::string("en"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->updated);
  EXPECT_EQ(again->ffmpeg, r->ffmpeg);
  EXPECT_TRUE(progress_events().empty());
  EXPECT_EQ(svc.requests().size(), seen);
}

TEST_F(BootstrapTest, UpToDateInstallVerifiesWithoutDownload) {
  preinstall();
  // The store now offers the installed version, 6.0, so the download is skipped. "done 90" closes
  // the tool's own step and "done 100" the whole run. The padded upper-case language still selects
  // English messages.
  store({{"toolVersion", "6.0"}});
  auto r = run_bootstrap(std::string(" EN "));
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->updated);
  const auto events = progress_events();
  EXPECT_EQ(outline(events),
            (std::vector<std::string>{"checking 0", "done 90", "verifying 98", "verifying 98", "done 100"}));
  EXPECT_EQ(events.front()["name"], "Resource Updater");
  EXPECT_EQ(events[1]["message"], "FFmpeg is already up to date");
  EXPECT_EQ(archive_requests(svc), 0);
}

TEST_F(BootstrapTest, NonZipArchiveKeepsThePreviousInstall) {
  preinstall();
  const std::string before = read_file(tool_dir / ".version.json");
  // The download itself succeeds and unpacking fails, so the error has the installer's prefix
  // instead of a download one.
  store({{"kind", "notzip"}});
  auto r = run_bootstrap();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("读取工具压缩包失败: ")) << r.error();
  EXPECT_EQ(read_file(tool_dir / ".version.json"), before);
  EXPECT_TRUE(bootstrap::tool_dir_has_usable_media_tools(tool_dir));
  EXPECT_TRUE(fs::is_empty(home.config_dir() / "temp"));
}

TEST_F(BootstrapTest, ChecksumMismatchIsADownloadFailure) {
  store({{"checksum", "wrong"}});
  expect_download_failure("FFmpeg 下载文件校验失败: 期望 SHA-256 ");
}

TEST_F(BootstrapTest, ConnectionDroppedMidwayIsAReadFailure) {
  // The padding makes the body far longer than 1000 bytes, so the connection ends with headers
  // received and data still missing.
  store({{"padBytes", 200000}, {"dropAfterBytes", 1000}});
  expect_download_failure("读取 FFmpeg 下载数据失败: ");
}

TEST_F(BootstrapTest, StalledBodyEndsWithReadFailure) {
  // Here the connection stays open but silent. The one-second stall limit from SetUp ends the
  // wait, with the same prefix as a dropped connection.
  store({{"padBytes", 200000}, {"stallAfterBytes", 1000}});
  expect_download_failure("读取 FFmpeg 下载数据失败: ");
}

TEST_F(BootstrapTest, StalledBeforeHeadersEndsWithDownloadFailure) {
  // The 5000 ms delay outlasts the one-second limit before a response begins, so this counts as a
  // failed request and not as a failed read.
  svc.script(Json::array({Json{{"pathPrefix", "/lumetra/ffmpeg/"}, {"delayMs", 5000}}}));
  expect_download_failure("下载 FFmpeg 失败: ");
}

TEST_F(BootstrapTest, ArchiveHttpStatusFails) {
  svc.script(Json::array({Json{{"pathPrefix", "/lumetra/ffmpeg/"}, {"status", 404}, {"body", "no"}}}));
  expect_download_failure("下载 FFmpeg 失败: HTTP 404 Not Found");
}

// Without a manifest the run settles for the tools the resolver finds (the system's here).
TEST_F(BootstrapTest, StalledManifestFallsBackToLocalTools) {
  // A missing manifest is not an error, unlike a failed archive download: the run succeeds with
  // updated = false and does not create the tool folder.
  svc.script(Json::array({Json{{"path", "/lumetra/version.json"}, {"delayMs", 5000}}}));
  auto r = run_bootstrap();
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->updated);
  EXPECT_EQ(outline(progress_events()), (std::vector<std::string>{"checking 0", "verifying 98"}));
  EXPECT_FALSE(fs::exists(tool_dir));
}

TEST_F(BootstrapTest, PlainHttpOutsideLoopbackIsRefused) {
  EXPECT_TRUE(bootstrap::url_allowed("https://objects.example.com/a.zip"));
  EXPECT_TRUE(bootstrap::url_allowed("http://127.0.0.1:8081/lumetra/version.json"));
  EXPECT_TRUE(bootstrap::url_allowed("http://[::1]:80/x"));
  EXPECT_FALSE(bootstrap::url_allowed("http://example.com/a.zip"));
  // Everything before the @ is user information, so the real host is example.com. A check that
  // only compared the start of the address would let it through.
  EXPECT_FALSE(bootstrap::url_allowed("http://127.0.0.1@example.com/a.zip"));
  EXPECT_FALSE(bootstrap::url_allowed("ftp://127.0.0.1/a.zip"));
  ::unsetenv("LUMETRA_RESOURCE_MANIFEST_URL");
  // Plain HTTP to loopback is accepted only while the manifest address is overridden; without the
  // variable the address accepted above is refused.
  EXPECT_FALSE(bootstrap::url_allowed("http://127.0.0.1:8081/lumetra/version.json"));
}

TEST_F(BootstrapTest, PackageWithoutProbeFallsBackToSystemProbe) {
  store({{"kind", "noprobe"}});
  auto r = run_bootstrap();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->updated);
  EXPECT_EQ(r->ffmpeg, (tool_dir / "ffmpeg").string());
  // The system's path differs between machines, so only the tool name is checked. ffmpeg comes
  // from the package, yet no version record is left for a package that lacks the probe.
  EXPECT_NE(r->ffprobe.find("ffprobe"), std::string::npos);
  EXPECT_FALSE(fs::exists(tool_dir / ".version.json"));
}

TEST_F(BootstrapTest, WithoutContentLengthNoChunkEvents) {
  // Without a total size there is no share to compute, so the start at 50 is followed directly by
  // extracting.
  store({{"noLength", true}});
  auto r = run_bootstrap();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(outline(progress_events()), (std::vector<std::string>{"checking 0", "checking 30", "downloading 50",
                                                                  "extracting 95", "verifying 98", "done 100"}));
}

TEST_F(BootstrapTest, ManifestWithoutFfmpegEntryUsesLocalTools) {
  // A readable manifest that lacks the tool leads to the same local fallback as an unreachable
  // one.
  store({{"manifest", Json{{"version", "2"}, {"tools", Json::object()}}}});
  auto r = run_bootstrap();
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->updated);
  EXPECT_EQ(outline(progress_events()), (std::vector<std::string>{"checking 0", "verifying 98"}));
  EXPECT_EQ(archive_requests(svc), 0);
}

TEST_F(BootstrapTest, PlainHttpArchiveAddressIsNeverFetched) {
  // The address rule also covers links inside the manifest. A refused link ends the run with an
  // error and does not fall back to local tools.
  Json entry = {{"version_mac_intel", "6.1"}, {"url_mac_intel", "http://example.com/ffmpeg.zip"}};
  store({{"manifest", Json{{"version", "1"}, {"tools", Json{{"ffmpeg", entry}}}}}});
  auto r = run_bootstrap(std::string("en"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to download FFmpeg: refusing a non-HTTPS address http://example.com/ffmpeg.zip");
  EXPECT_EQ(progress_events().back()["phase"], "error");
}

// The second call waits for the first and answers its cached result without events.
TEST_F(BootstrapTest, ConcurrentCallsShareOneRun) {
  // launch::async forces two real threads, and either may get in first. The checks hold both ways:
  // one archive request, one opening event, and the same updated = true for both callers.
  auto first = std::async(std::launch::async, [] { return run_bootstrap(); });
  auto second = std::async(std::launch::async, [] { return run_bootstrap(); });
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->updated);
  EXPECT_TRUE(b->updated);
  EXPECT_EQ(archive_requests(svc), 1);
  int runs = 0;
  for (const auto& e : progress_events()) runs += e["phase"] == "checking" && e["progress"] == 0 ? 1 : 0;
  EXPECT_EQ(runs, 1);
}

TEST(DownloadProgress, PercentAndText) {
  const std::uint64_t mib = 1024 * 1024;
  // Downloading occupies 50 to 94 of the whole run, so half the bytes gives the midpoint, 72. More
  // bytes than announced stay at 94, below the 95 of extracting.
  EXPECT_EQ(bootstrap::download_progress(5 * mib, 10 * mib), 72);
  EXPECT_EQ(bootstrap::download_progress(0, 10 * mib), 50);
  EXPECT_EQ(bootstrap::download_progress(10 * mib, 10 * mib), 94);
  EXPECT_EQ(bootstrap::download_progress(20 * mib, 10 * mib), 94);
  // The text shows the share of bytes, 50%, and not the overall progress of 72.
  EXPECT_EQ(bootstrap::download_progress_text(std::nullopt, 5 * mib, 10 * mib), "下载中... 50% (5.0/10.0MB)");
  EXPECT_EQ(bootstrap::download_progress_text(std::string("en-US"), 5 * mib, 10 * mib), "Downloading... 50% (5.0/10.0 MB)");
}

TEST(UiLanguage, Choice) {
  // Case and surrounding spaces are ignored and a region suffix is allowed, but "e" alone is too
  // short. No language at all means Chinese.
  for (const auto& [ui, english] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {std::nullopt, false}, {"en-US", true}, {" EN ", true}, {"english", true}, {"e", false}, {"zh-CN", false}}) {
    EXPECT_EQ(bootstrap::is_english_ui_language(ui), english) << ui.value_or("(none)");
  }
}

// This platform has no archive on the object store: local tools only, nothing downloaded or cached.
TEST(BootstrapCommands, WithoutPlatformKeyUsesLocalTools) {
  lumetra::testing::TestHome home;
  const fs::path record = home.path() / "record.jsonl";
  // The command's events are read back from this file, one JSON object per line, instead of from
  // the in-process records the other tests use.
  std::vector<std::pair<std::string, std::string>> env = {{"LUMETRA_HEADLESS_RECORD", record.string()},
                                                          {"LUMETRA_RESOURCE_MANIFEST_URL", "http://127.0.0.1:9/none"}};
  ::unsetenv("LUMETRA_RESOURCE_PLATFORM");
  auto r = lumetra::testing::invoke("resource_start_bootstrap", R"({"uiLanguage":"en"})", env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json answer = Json::parse(r.out);
  EXPECT_EQ(answer["updated"], false);
  EXPECT_FALSE(answer["ffmpeg"].get<std::string>().empty());
  std::vector<std::string> phases;
  std::istringstream lines(read_file(record));
  for (std::string line; std::getline(lines, line);) {
    const Json j = Json::parse(line);
    // Records without an event field fall back to an empty name and are skipped.
    if (j["detail"].value("event", "") == "resource://progress") {
      phases.push_back(j["detail"]["payload"]["phase"].get<std::string>() + " " +
                       std::to_string(j["detail"]["payload"]["progress"].get<int>()));
    }
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"checking 0", "verifying 98"}));
  EXPECT_FALSE(fs::exists(home.config_dir() / "tools" / "ffmpeg"));

  auto status = lumetra::testing::invoke("resource_get_status", "{}", env);
  ASSERT_EQ(status.exit_code, 0) << status.err;
  const Json s = Json::parse(status.out);
  EXPECT_EQ(s["ready"], true);
  EXPECT_EQ(s["message"], "媒体工具已就绪");
  // The keys are compared in output order, which is not alphabetical, so this also fixes the order
  // in which the fields are written.
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ready", "ffmpeg", "ffprobe", "message"}));
}

}  // namespace
