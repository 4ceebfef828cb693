/*
 * Holds the settings of this edition as one JSON text built into the program and turns it into a
 * typed profile. The text goes through the same strict parser as any other profile text, and the
 * result is kept for the life of the process. The choice between Chinese and English follows from
 * the profile's uiLanguage, so the first question about language also triggers the parse.
 */
#include "distribution.h"

#include <cstdio>
#include <cstdlib>

#include "util/json.h"

namespace lumetra::distribution {

// LUMETRA_EDITION has to be a string literal, because it is joined to its neighbours at compile
// time. It lands inside the JSON unescaped, so a quote or backslash in it would break the text.
// The view points at static storage and stays valid for the whole run.
std::string_view compiled_profile_text() {
  return R"({"authFile":"lumetra_auth.json","channel":")" LUMETRA_EDITION R"(","dataNamespace":"Lumetra","databaseFile":"Lumetra.db",)"
         R"("deepLinkScheme":"lumetra","identifier":"cn.lumetra.client","legacyAutoLaunchNames":["Lumetra Studio"],)"
         R"("logFile":"Lumetra.log","productName":"Lumetra Studio","region":"CN","technicalName":"Lumetra Studio",)"
         R"("uiLanguage":"zh-CN","updaterEndpoint":"https://download.lumetra.cn/lumetra/version-v3.json"})";
}

std::expected<DistributionProfile, std::string> parse_profile(std::string_view text) {
  LUMETRA_TRY(auto strict, util::parse_strict(text));
  // The reader is given the address of `strict`, so `strict` must stay alive until the last field
  // is read.
  util::ObjectReader r(strict.value, &strict);
  LUMETRA_CHECK(r.expect_object("struct DistributionProfile"));
  DistributionProfile p;
  LUMETRA_TRY(p.channel, r.required<std::string>("channel"));
  LUMETRA_TRY(p.productName, r.required<std::string>("productName"));
  LUMETRA_TRY(p.technicalName, r.required<std::string>("technicalName"));
  LUMETRA_TRY(p.identifier, r.required<std::string>("identifier"));
  LUMETRA_TRY(p.updaterEndpoint, r.required<std::string>("updaterEndpoint"));
  LUMETRA_TRY(p.region, r.required<std::string>("region"));
  LUMETRA_TRY(p.uiLanguage, r.required<std::string>("uiLanguage"));
  LUMETRA_TRY(p.dataNamespace, r.required<std::string>("dataNamespace"));
  LUMETRA_TRY(p.databaseFile, r.required<std::string>("databaseFile"));
  LUMETRA_TRY(p.authFile, r.required<std::string>("authFile"));
  LUMETRA_TRY(p.logFile, r.required<std::string>("logFile"));
  LUMETRA_TRY(p.deepLinkScheme, r.required<std::string>("deepLinkScheme"));
  LUMETRA_TRY(p.legacyAutoLaunchNames, r.required<std::vector<std::string>>("legacyAutoLaunchNames"));
  return p;
}

const DistributionProfile& profile() {
  // A function-local static is initialised once even when several threads arrive together; later
  // calls only return the reference.
  static const DistributionProfile loaded = [] {
    auto parsed = parse_profile(compiled_profile_text());
    if (!parsed) {
      std::fprintf(stderr, "compiled distribution profile must be valid: %s\n", parsed.error().c_str());
      // The text is fixed at build time, so a retry could not succeed and there is no profile to
      // fall back on.
      std::abort();
    }
    // Moves the strings out of the expected, which would otherwise be copied.
    return std::move(*parsed);
  }();
  return loaded;
}

const std::string& release_name() {
  static const std::string name = std::string(kProductWord) + "@" + std::string(kAppVersion);
  return name;
}

// Compares the first two bytes and is case-sensitive: "en" and "en-US" match, "zh-CN" and "EN" do
// not.
bool is_english_language(std::string_view lang) { return lang.size() >= 2 && lang.substr(0, 2) == "en"; }

bool is_english() {
  // Computed once. With the compiled "zh-CN" the answer is false, so pick() returns its first
  // argument.
  static const bool english = is_english_language(profile().uiLanguage);
  return english;
}

std::string localized_with_error(std::string_view zh, std::string_view en, std::string_view error_display) {
  std::string out(is_english() ? en : zh);
  out += ": ";
  out += error_display;
  return out;
}

}  // namespace lumetra::distribution
