// Installing a tool archive: unwrapping, execute bits, the version record, unsafe names, and a
// failed install that keeps the previous one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "resources/archive.h"
#include "resources/versioning.h"
#include "resources/zip_fixture.h"
#include "support/test_home.h"
#include "util/json.h"

using namespace lumetra;
using namespace lumetra::resources;
using lumetra::testing::read_file;
using lumetra::testing::stub_tool;
using lumetra::testing::write_file;
using lumetra::testing::write_zip;
namespace fs = std::filesystem;

namespace {

// Only the mac_intel version varies. The platforms have different addresses, so a record built
// from the wrong one is noticed.
manifest::ToolManifest entry_for(const std::string& version) {
  manifest::ToolManifest m;
  m.version_mac = "5.0";
  m.url_mac = "https://example.invalid/mac.zip";
  m.version_mac_intel = version;
  m.url_mac_intel = "https://example.invalid/intel.zip";
  m.version_win = "6.0";
  m.url_win = "https://example.invalid/win.zip";
  return m;
}

// The mask drops the file type bits and keeps permissions and special bits. The struct starts
// zeroed, so a path that cannot be read matches none of the expected modes.
unsigned mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Keeps the tool folder inside its own parent, so a test can list that parent and notice anything
// an install leaves beside the tool.
class InstallTest : public ::testing::Test {
 protected:
  lumetra::testing::TestHome home;
  fs::path tools = home.path() / "cfg" / "tools";
  fs::path tool_dir = tools / "ffmpeg";
  fs::path zip = home.path() / "archive.zip";

  void SetUp() override {
    // The umask set after this makes the expected 0644 and 0755 independent of the shell that
    // starts the tests.
    fs::create_directories(tools);
    ::umask(022);
  }

  std::vector<std::string> top_level(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a list.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Gives a test a working install to lose. It writes to the shared zip path, which the test then
  // overwrites with its faulty archive.
  void install_working(const std::string& version = "6.1") {
    write_zip(zip, {{"ffmpeg", stub_tool("ffmpeg")}, {"ffprobe", stub_tool("ffprobe")}});
    ASSERT_TRUE(archive::install_tool_from_archive(zip, tool_dir, entry_for(version), "mac_intel"));
  }
};

TEST_F(InstallTest, SingleFolderIsUnwrappedWithExecuteBitsAndVersionRecord) {
  // An install replaces the folder as a whole and does not merge into it, so this file must be
  // gone afterwards.
  write_file(tool_dir / "old-file", "from the previous install");
  // Everything lies under one top-level folder, so that level is dropped and ffmpeg-6.1/ffmpeg
  // ends up as ffmpeg.
  write_zip(zip, {{"ffmpeg-6.1/", ""},
                  {"ffmpeg-6.1/ffmpeg", stub_tool("ffmpeg")},
                  {"ffmpeg-6.1/ffprobe", stub_tool("ffprobe")},
                  {"ffmpeg-6.1/LICENSE", "licence"},
                  {"ffmpeg-6.1/.hidden", "x"},
                  {"ffmpeg-6.1/libav.so.60", "lib"},
                  {"ffmpeg-6.1/doc/README.txt", "readme"}});
  auto r = archive::install_tool_from_archive(zip, tool_dir, entry_for("6.1"), "mac_intel");
  ASSERT_TRUE(r) << r.error();

  EXPECT_EQ(top_level(tool_dir), (std::vector<std::string>{".hidden", ".version.json", "LICENSE", "doc", "ffmpeg",
                                                           "ffprobe", "libav.so.60"}));
  EXPECT_EQ(mode_of(tool_dir / "ffmpeg"), 0755u);
  EXPECT_EQ(mode_of(tool_dir / "ffprobe"), 0755u);
  // Names without an extension get execute bits, whatever they contain. A leading dot does not
  // start an extension, so .hidden counts as having none, while libav.so.60 ends in ".60" and
  // stays at 0644.
  EXPECT_EQ(mode_of(tool_dir / "LICENSE"), 0755u);
  EXPECT_EQ(mode_of(tool_dir / ".hidden"), 0755u);
  EXPECT_EQ(mode_of(tool_dir / "libav.so.60"), 0644u);  // stored 0600 is not applied
  EXPECT_EQ(mode_of(tool_dir / "doc" / "README.txt"), 0644u);

  const std::string text = read_file(tool_dir / ".version.json");
  EXPECT_NE(text.back(), '\n');
  const Json v = Json::parse(text);
  std::vector<std::string> keys;
  // Iteration follows the order in the file, so the comparison fixes the field order as well as
  // the names.
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "platform", "platformVersion", "url", "urlMac", "urlMacIntel",
                                            "urlWin", "versionMac", "versionMacIntel", "versionWin", "updatedAt"}));
  EXPECT_EQ(v["version"], "");
  EXPECT_EQ(v["platform"], "mac_intel");
  EXPECT_EQ(v["platformVersion"], "6.1");
  EXPECT_EQ(v["url"], "https://example.invalid/intel.zip");
  EXPECT_EQ(v["versionWin"], "6.0");
  // Nineteen characters fit a date and time down to the second, without fraction or zone. The
  // value changes with each run, so only its length is checked.
  EXPECT_EQ(v["updatedAt"].get<std::string>().size(), 19u);

  // No staging or backup folder stays behind.
  EXPECT_EQ(top_level(tools), (std::vector<std::string>{"ffmpeg"}));
  // Closes the loop with the update check: the record just written must be read back as the same
  // version, or each start would download again.
  EXPECT_FALSE(versioning::should_update_tool("ffmpeg", entry_for("6.1"), "mac_intel", tool_dir).value());
}

TEST_F(InstallTest, FolderWithSecondTopLevelEntryKeepsItsLevel) {
  // META next to pkg means there is no single wrapping folder, so nothing is unwrapped. The nested
  // ffmpeg still gets its execute bits.
  write_zip(zip, {{"pkg/ffmpeg", stub_tool("ffmpeg")}, {"pkg/ffprobe", stub_tool("ffprobe")}, {"META/info", "m"}});
  ASSERT_TRUE(archive::install_tool_from_archive(zip, tool_dir, entry_for("6.1"), "mac_intel"));
  EXPECT_EQ(top_level(tool_dir), (std::vector<std::string>{".version.json", "META", "pkg"}));
  EXPECT_EQ(mode_of(tool_dir / "pkg" / "ffmpeg"), 0755u);
}

TEST_F(InstallTest, UnsafeEntryNamesWriteNothingOutsideStaging) {
  // Unsafe entries are skipped and the rest of the archive is still installed, so the result is a
  // success with just the two tools.
  write_zip(zip, {{"../escape-up", "x"}, {"/tmp/lumetra-abs-escape", "x"}, {"a/../../escape-deep", "x"},
                  {"ffmpeg", stub_tool("ffmpeg")}, {"ffprobe", stub_tool("ffprobe")}});
  // Removes a leftover from an earlier run, which would otherwise make the last check fail without
  // any fault in this install.
  fs::remove("/tmp/lumetra-abs-escape");
  ASSERT_TRUE(archive::install_tool_from_archive(zip, tool_dir, entry_for("6.1"), "mac_intel"));
  EXPECT_EQ(top_level(tool_dir), (std::vector<std::string>{".version.json", "ffmpeg", "ffprobe"}));
  // Catches entries that land next to the tool folder; the checks below cover one level higher.
  EXPECT_EQ(top_level(tools), (std::vector<std::string>{"ffmpeg"}));
  EXPECT_FALSE(fs::exists(tools.parent_path() / "escape-up"));
  EXPECT_FALSE(fs::exists(tools.parent_path() / "escape-deep"));
  EXPECT_FALSE(fs::exists("/tmp/lumetra-abs-escape"));
}

TEST(SafeEntryPath, Table) {
  // What counts is whether the path climbs above its start at some point, not whether it contains
  // "..": a/../b stays inside and becomes b, while a/../../x leaves and has no result.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"a/b", "a/b"},      {"./a/./b", "a/b"}, {"a/../b", "b"}, {"../x", std::nullopt},
      {"/abs", std::nullopt}, {"a/../../x", std::nullopt}, {"..", std::nullopt},
  };
  for (const auto& [name, want] : cases) {
    auto got = archive::safe_entry_path(name);
    if (!want) {
      EXPECT_FALSE(got) << name;
    } else {
      ASSERT_TRUE(got) << name;
      EXPECT_EQ(got->generic_string(), *want) << name;
    }
  }
}

// A failure before the swap keeps the working previous install and its version record.
TEST_F(InstallTest, FailuresKeepThePreviousInstall) {
  install_working("6.0");
  // The record is read once, before three failing installs in a row, and compared after the last,
  // so damage by one of them would show.
  const std::string before = read_file(tool_dir / ".version.json");

  write_file(zip, "this is not a zip file");
  auto r = archive::install_tool_from_archive(zip, tool_dir, entry_for("6.1"), "mac_intel");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("读取工具压缩包失败: ")) << r.error();

  // A blank version for the key fails while building the record, still before the swap.
  write_zip(zip, {{"ffmpeg", stub_tool("ffmpeg")}, {"ffprobe", stub_tool("ffprobe")}});
  auto blank = entry_for(" ");
  // The general mac version is blanked as well, so no mac version is left that could serve for
  // mac_intel.
  blank.version_mac = "";
  r = archive::install_tool_from_archive(zip, tool_dir, blank, "mac_intel");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "未找到适合以下平台的工具版本号: mac_intel");

  // A file that cannot be opened is reported differently from one that opens but is not an
  // archive.
  r = archive::install_tool_from_archive(home.path() / "missing.zip", tool_dir, entry_for("6.1"), "mac_intel");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("打开工具压缩包失败: ")) << r.error();

  EXPECT_EQ(read_file(tool_dir / ".version.json"), before);
  EXPECT_EQ(mode_of(tool_dir / "ffmpeg"), 0755u);
  EXPECT_EQ(top_level(tools), (std::vector<std::string>{"ffmpeg"}));
}

// Deflate64 (method 9) has no decoder here: a clear error, and the old install stays.
TEST_F(InstallTest, Deflate64EntryFailsClearly) {
  install_working("6.0");
  // One entry keeps the layout simple: its local header starts at byte 0, and the first central
  // signature found belongs to it.
  write_zip(zip, {{"ffmpeg", "0123456789"}});
  std::string bytes = read_file(zip);
  // Patch the method field of the local header (offset 8) and of the central header (offset 10).
  ASSERT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
  // The method is a 16-bit little-endian number, so 9 is stored as the bytes 9 and 0. Both headers
  // are changed so that they agree and the failure comes from the method, not from a mismatch.
  bytes[8] = 9;
  bytes[9] = 0;
  const auto central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  bytes[central + 10] = 9;
  bytes[central + 11] = 0;
  write_file(zip, bytes);
  auto r = archive::install_tool_from_archive(zip, tool_dir, entry_for("6.1"), "mac_intel");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().find("失败") != std::string::npos) << r.error();
  // The wording of the detail may vary, so either term is accepted as long as the message points
  // to the compression.
  EXPECT_TRUE(r.error().find("deflate") != std::string::npos || r.error().find("compression") != std::string::npos)
      << r.error();
  EXPECT_EQ(mode_of(tool_dir / "ffmpeg"), 0755u);
  EXPECT_TRUE(fs::exists(tool_dir / ".version.json"));
}

}  // namespace
