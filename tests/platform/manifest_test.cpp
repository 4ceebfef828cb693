/*
 * Checks the embedded web assets, the security policy built for pages, the application manifest,
 * version parsing and the choice of update endpoint. The asset tests run first on a small Fixture,
 * whose files are Brotli-compressed and then looked up, decompressed and served, and afterwards on
 * the table built into the program. There the hashes are computed again from the decompressed
 * scripts and compared with the stored list. The manifest tests pin exact values, so a deliberate
 * change to the configuration has to be made here as well.
 */
#include <brotli/encode.h>
#include <stdlib.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "app_manifest.h"

using namespace lumetra::manifest;

namespace {

std::string compress(const std::string& data) {
  // On entry size is the room in the output buffer, and on return it is the number of bytes
  // written, so the string must be cut to it; otherwise trailing zero bytes would be stored as
  // part of the asset.
  size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 64;
  std::string out(size, '\0');
  BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Builds a hash source as a security policy writes it. A digest of 32 bytes gives 44 base64
// characters; with 8 for the opening quote and "sha256-" and 1 for the closing quote, the result
// is 53 long.
std::string sha256_source(const std::string& data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, d, sizeof d);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// A small table shaped like the real build: a page, a module script and a picture.
struct Fixture {
  // Members are initialised in the order they are declared, so the compressed strings must stay
  // above records, which is built from them.
  std::string page = compress("<html>page</html>");
  std::string about = compress("<html>about</html>");
  std::string script = compress("console.log(1)");
  // The signature gets an explicit length and the zero bytes come from a separate string, since a
  // plain C string would end at the first zero.
  std::string png = compress(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0'));
  std::vector<EmbeddedAsset> records{{"/index.html", page}, {"/about.html", about}, {"/assets/a.js", script},
                                     {"/assets/logo.png", png}};
  std::vector<std::string_view> global{"'sha256-AAA='"};
  std::vector<PageHashes> pages{{"/index.html", {}}};
  EmbeddedAssetTable table() const { return EmbeddedAssetTable{records, global, pages}; }
};

}  // namespace

TEST(EmbeddedAssets, LookupRules) {
  Fixture f;
  const auto t = f.table();
  // The pairs show the order of fallbacks. A query is dropped, and leading slashes are added or
  // collapsed to one. "/about" has no record of its own and finds "/about.html", while a route
  // that matches nothing gets the index page so that the front end can handle it.
  struct Case {
    const char* request;
    const char* found;
  } cases[] = {
      {"/index.html", "/index.html"}, {"index.html", "/index.html"},     {"/assets/a.js", "/assets/a.js"},
      {"/about", "/about.html"},      {"/", "/index.html"},              {"/missing/route", "/index.html"},
      {"/assets/a.js?v=1", "/assets/a.js"}, {"//assets/a.js", "/assets/a.js"},
  };
  for (const auto& c : cases) {
    const auto* r = t.resolve(c.request);
    ASSERT_NE(r, nullptr) << c.request;
    EXPECT_EQ(r->path, c.found) << c.request;
  }
}

TEST(EmbeddedAssets, ServesDecompressedBytesWithTypeAndPagePolicy) {
  Fixture f;
  const auto t = f.table();
  auto png = serve(t, "/assets/logo.png", "script-src 'self'");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->content_type, "image/png");
  EXPECT_EQ(png->body.substr(0, 4), "\x89PNG");
  // A policy was passed in, but a picture comes back without one; only the page below carries it.
  EXPECT_FALSE(png->security_policy);

  // The route has no record, so the index page answers, and the global script hash is added to the
  // script-src it was given.
  auto page = serve(t, "/some/route", "default-src 'self'; script-src 'self'");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<html>page</html>");
  EXPECT_EQ(page->content_type, "text/html;charset=utf-8");
  EXPECT_EQ(page->security_policy, "default-src 'self'; script-src 'self' 'sha256-AAA='");

  auto js = serve(t, "/assets/a.js", "");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->content_type, "text/javascript;charset=utf-8");
}

TEST(EmbeddedAssets, PolicyHashesOnlyAddSources) {
  // The directive exists without 'self', so 'self' goes in ahead of the hash. Listing a hash must
  // not shut out scripts from the page's own origin.
  EXPECT_EQ(page_security_policy("default-src 'self'; script-src https:", {"'sha256-X='"}, {}),
            "default-src 'self'; script-src https: 'self' 'sha256-X='");
  // Neither directive exists here, so both are appended, each starting with 'self' and followed by
  // its own hashes.
  EXPECT_EQ(page_security_policy("default-src 'self'", {"'sha256-X='"}, {"'sha256-Y='"}),
            "default-src 'self'; script-src 'self' 'sha256-X='; style-src 'self' 'sha256-Y='");
  // With no hashes to add, the policy comes back unchanged.
  EXPECT_EQ(page_security_policy("script-src 'self'", {}, {}), "script-src 'self'");
}

TEST(EmbeddedAssets, TheBuiltTableServesItsPageAndScripts) {
  const auto& t = embedded_assets();
  const auto* index = t.find("/index.html");
  ASSERT_NE(index, nullptr);
  auto html = decompress(index->compressed);
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("<html"), std::string::npos);
  // Every script's hash is in the global list, computed over the uncompressed file.
  std::size_t scripts = 0;
  for (const auto& r : t.records) {
    if (!r.path.ends_with(".js")) continue;
    ++scripts;
    auto body = decompress(r.compressed);
    ASSERT_TRUE(body) << r.path;
    const auto h = sha256_source(*body);
    EXPECT_EQ(h.size(), 53u);
    EXPECT_NE(std::find(t.global_script_hashes.begin(), t.global_script_hashes.end(), h), t.global_script_hashes.end())
        << r.path;
  }
  // The loop shows that each script has its hash in the list; equal counts also catch a hash left
  // behind by a script that is gone.
  EXPECT_EQ(scripts, t.global_script_hashes.size());
  // References of the page resolve to records.
  for (std::size_t pos = html->find("./assets/"); pos != std::string::npos; pos = html->find("./assets/", pos + 1)) {
    // The match starts at the dot and the reference ends at the next double quote. Taking the text
    // from pos + 1 drops the dot, so "./assets/a.js" is looked up as "/assets/a.js".
    auto end = html->find('"', pos);
    EXPECT_NE(t.find(html->substr(pos + 1, end - pos - 1)), nullptr) << html->substr(pos, end - pos);
  }
}

TEST(AppManifest, Configuration) {
  const auto m = app_manifest();
  EXPECT_EQ(m.product_name, "Lumetra Studio");
  EXPECT_EQ(m.version, "3.3.2");
  EXPECT_EQ(m.identifier, "cn.lumetra.client");
  // An assertion and not an expectation, because the next line reads the first element.
  ASSERT_EQ(m.windows.size(), 1u);
  const auto& w = m.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "");
  EXPECT_EQ(w.width, 1440);
  EXPECT_EQ(w.height, 680);
  EXPECT_EQ(w.min_width, 1000);
  EXPECT_EQ(w.min_height, 680);
  EXPECT_FALSE(w.max_width);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(m.content_security_policy.size(), 235u);
  EXPECT_EQ(m.plugins["deep-link"]["desktop"]["schemes"], Json::array({"lumetra"}));
  EXPECT_EQ(m.plugins["updater"]["endpoints"].size(), 1u);
  EXPECT_EQ(m.plugins["updater"]["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(m.plugins["distribution"].size(), 19u);
  EXPECT_EQ(m.plugins["distribution"].begin().key(), "authFile");

  const auto c = build_app_context(embedded_assets());
  // Four bytes per pixel, so 4096 bytes make 1024 pixels.
  EXPECT_EQ(c.default_window_icon.rgba.size(), 4096u);
  EXPECT_EQ(c.package.version, (SemVer{3, 3, 2}));
  EXPECT_EQ(c.package.package_name, "lumetra");
  // The first byte of a PNG file is 0x89, so the letters are read from offset 1.
  EXPECT_EQ(tray_icon_png().substr(1, 3), "PNG");
  EXPECT_EQ(dock_icon_png().substr(1, 3), "PNG");
}

TEST(AppManifest, SemanticVersions) {
  // A leading "v" is accepted and a pre-release suffix is dropped, so 3.4.0-beta.1 equals 3.4.0.
  // Two numbers alone are not a version.
  EXPECT_EQ(parse_semver("3.3.2"), (SemVer{3, 3, 2}));
  EXPECT_EQ(parse_semver("v3.10.0"), (SemVer{3, 10, 0}));
  EXPECT_EQ(parse_semver("3.4.0-beta.1"), (SemVer{3, 4, 0}));
  EXPECT_FALSE(parse_semver("3.4"));
  EXPECT_FALSE(parse_semver("three"));
  // Compared as numbers, 2 is less than 10; compared as text, "3.3.10" would come first and the
  // newer version would look older.
  EXPECT_LT(*parse_semver("3.3.2"), *parse_semver("3.3.10"));
}

TEST(AppManifest, UpdateCheckEndpointSettingIsHonouredOnlyInDevelopmentBuilds) {
  const std::string built_in = updater_endpoints().front();
  const std::string local = "http://127.0.0.1:8081/lumetra/version-v3.json";
  // The setting is trimmed before use, so the space and the line break around the address
  // disappear. A setting of blanks counts as none, and with false as the second argument even a
  // good address is ignored.
  EXPECT_EQ(update_check_endpoint_for(" " + local + "\n", true), local);
  EXPECT_EQ(update_check_endpoint_for(local, false), built_in);
  EXPECT_EQ(update_check_endpoint_for("  ", true), built_in);
  EXPECT_EQ(update_check_endpoint_for(std::nullopt, true), built_in);

  // This test binary is a development build: the environment reaches the update check.
  ::setenv("LUMETRA_UPDATER_ENDPOINT", local.c_str(), 1);
  EXPECT_EQ(update_check_endpoint(), local);
  ::unsetenv("LUMETRA_UPDATER_ENDPOINT");
  // The variable belongs to the whole process, so it is removed before this check and does not
  // reach later tests. The result also shows that the environment is read on each call and not
  // remembered.
  EXPECT_EQ(update_check_endpoint(), built_in);
}
