#pragma once
// The compiled edition profile and the language choice that follows from it.
#include <string>
#include <string_view>
#include <vector>

#include "build_config.h"
#include "error.h"

namespace lumetra::distribution {

struct DistributionProfile {
  std::string channel;
  std::string productName;
  std::string technicalName;
  std::string identifier;
  std::string updaterEndpoint;
  std::string region;
  std::string uiLanguage;
  std::string dataNamespace;
  std::string databaseFile;
  std::string authFile;
  std::string logFile;
  std::string deepLinkScheme;
  std::vector<std::string> legacyAutoLaunchNames;
};

// The compiled profile text of this edition (compact JSON, keys in alphabetical order).
std::string_view compiled_profile_text();

// Parses a profile text by the profile's rules ("missing field `k`", "duplicate field `k`", type errors).
std::expected<DistributionProfile, std::string> parse_profile(std::string_view text);

// The process-wide profile, parsed once on first use; a broken compiled text ends the process.
const DistributionProfile& profile();

// "lumetra@" and the version
const std::string& release_name();
inline constexpr std::string_view kAppVersion = LUMETRA_APP_VERSION;
inline constexpr std::string_view kProductWord = "lumetra";

bool is_english_language(std::string_view ui_language);
bool is_english();

inline std::string_view pick(std::string_view zh, std::string_view en) { return is_english() ? en : zh; }

// The edition's text of a pair, ": ", then the error's display text.
std::string localized_with_error(std::string_view zh, std::string_view en, std::string_view error_display);
inline std::string localized_with_error(std::string_view zh, std::string_view en, const AppError& error) {
  return localized_with_error(zh, en, error.display());
}

}  // namespace lumetra::distribution
