// The tool manifest, the platform choice and the reinstall decision.
#include <gtest/gtest.h>

#include "resources/manifest.h"
#include "resources/versioning.h"
#include "support/test_home.h"

using namespace lumetra::resources;
using lumetra::testing::write_file;
namespace fs = std::filesystem;

namespace {

// URL and version are looked up separately, and a blank field falls back by itself. For mac_intel
// the version is three spaces, so 7.0 comes from the mac field, while the URL is still the Intel
// one, returned with its spaces.
TEST(PlatformChoice, Table) {
  manifest::ToolManifest m;
  m.version_mac = "7.0";
  m.url_mac = "mac-url";
  m.version_mac_intel = "   ";
  m.url_mac_intel = " intel-url ";
  m.version_win = "6.0";
  m.url_win = "win-url";
  struct Case {
    std::string key, url, version;
  };
  // Keys are compared by exact case: "Mac" is not "mac" and lands, like linux, on the Windows
  // fields.
  for (const auto& c : std::vector<Case>{{"mac", "mac-url", "7.0"},
                                         {"darwin", "mac-url", "7.0"},
                                         {"mac_intel", " intel-url ", "7.0"},
                                         {"darwin_x86_64", " intel-url ", "7.0"},
                                         {"windows", "win-url", "6.0"},
                                         {"linux", "win-url", "6.0"},
                                         {"Mac", "win-url", "6.0"}}) {
    EXPECT_EQ(m.platform_url(c.key).value(), c.url) << c.key;
    EXPECT_EQ(m.platform_version(c.key).value(), c.version) << c.key;
  }
  m.url_win = "";
  m.version_win = " ";
  EXPECT_EQ(m.platform_url("linux").value(), "mac-url");
  EXPECT_EQ(m.platform_version("linux").value(), "7.0");
  // A tab counts as blank too, so no URL is left to fall back on, and the error names the key that
  // was asked for.
  m.url_mac = "";
  m.url_mac_intel = "\t";
  EXPECT_EQ(m.platform_url("mac_intel").error(), "未找到适合以下平台的工具下载地址: mac_intel");
}

TEST(ParseManifest, AcceptsAndRefuses) {
  auto ok = manifest::parse_resource_manifest(R"({"version":"1","tools":{}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->version, "1");
  EXPECT_TRUE(ok->tools.empty());

  // Unknown keys may hold an array or null, and strings come through untouched: " u " keeps its
  // spaces and the checksum its capitals. The number under sha256_x neither fails the parse nor
  // yields a checksum.
  auto extra = manifest::parse_resource_manifest(
      R"({"tools":{"ffmpeg":{"url_mac":" u ","sha256_mac_intel":"ABC","other":[1,2],"sha256_x":5}},"extra":null})");
  ASSERT_TRUE(extra) << extra.error();
  const auto& f = extra->tools.at("ffmpeg");
  EXPECT_EQ(f.url_mac, " u ");
  EXPECT_EQ(f.platform_sha256("mac_intel").value(), "ABC");
  EXPECT_FALSE(f.platform_sha256("x"));

  for (const std::string bad : {R"({"tools":{"ffmpeg":{"url_mac":null}}})", R"({"tools":{"ffmpeg":{"url_mac":"a","url_mac":"b"}}})",
                                R"([1])", R"({"tools":{"ffmpeg":5}})", "not json"}) {
    auto r = manifest::parse_resource_manifest(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("解析资源版本清单失败: ")) << r.error();
  }
  // The rest of the message names the struct that was being read, which tells a wrong top level
  // from a wrong tool entry.
  EXPECT_NE(manifest::parse_resource_manifest("[1]").error().find("struct ResourceManifest"), std::string::npos);
  EXPECT_NE(manifest::parse_resource_manifest(R"({"tools":{"ffmpeg":5}})").error().find("struct ToolManifest"),
            std::string::npos);
}

TEST(ShouldUpdateTool, Decisions) {
  lumetra::testing::TestHome home;
  const fs::path dir = home.path() / "tools" / "ffmpeg";
  manifest::ToolManifest m;
  m.version_mac_intel = "6.1";
  m.url_mac_intel = "u";

  EXPECT_TRUE(versioning::should_update_tool("ffmpeg", m, "mac_intel", dir).value());  // no folder
  fs::create_directories(dir);
  EXPECT_TRUE(versioning::should_update_tool("ffmpeg", m, "mac_intel", dir).value());  // no file

  struct Case {
    std::string file;
    bool update;
  };
  // Without platformVersion the version key is compared, so the first row is up to date. When
  // platformVersion is there it wins and is not trimmed: " 6.1" differs from 6.1 and forces an
  // update although version matches. Another platform also forces one, and the unknown key future
  // does not matter.
  for (const auto& c : std::vector<Case>{{R"({"platform":"mac_intel","version":"6.1"})", false},
                                         {R"({"platform":"mac_intel","platformVersion":" 6.1","version":"6.1"})", true},
                                         {R"({"platform":"mac","platformVersion":"6.1"})", true},
                                         {R"({"platform":"mac_intel","platformVersion":"6.0","url":"x"})", true},
                                         {R"({"platform":"mac_intel","platformVersion":"6.1","future":{}})", false}}) {
    write_file(dir / ".version.json", c.file);
    EXPECT_EQ(versioning::should_update_tool("ffmpeg", m, "mac_intel", dir).value(), c.update) << c.file;
  }

  // A file that cannot be parsed is an error, not a reason to reinstall.
  write_file(dir / ".version.json", "{broken");
  auto r = versioning::should_update_tool("ffmpeg", m, "mac_intel", dir);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("解析 ffmpeg 本地版本文件失败: ")) << r.error();

  write_file(dir / ".version.json", R"({"platform":5})");
  EXPECT_TRUE(versioning::should_update_tool("ffmpeg", m, "mac_intel", dir).error().starts_with("解析 ffmpeg 本地版本文件失败: "));

  // The local file is valid again, so this error comes from the manifest, which now has no version
  // to compare with.
  write_file(dir / ".version.json", R"({"platform":"mac_intel","version":"6.1"})");
  m.version_mac_intel = "";
  EXPECT_EQ(versioning::should_update_tool("ffmpeg", m, "mac_intel", dir).error(), "未找到适合以下平台的工具版本号: mac_intel");
}

}  // namespace
