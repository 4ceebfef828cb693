/*
 * Keeps the signed-in state in one file per distribution profile and decides whether that state
 * may be used. Login checks the account region, then stores the token and user info; loading reads
 * them back, and a state whose region does not fit is removed unless another token has replaced it
 * meanwhile. Changes to the file happen under auth_state_lock, which the public operations take
 * and the file helpers expect to be held already. Those operations also pass the user in force to
 * crash reporting. The rest normalises member IDs, checks token expiry and parses numeric
 * arguments.
 */
#include "services/session.h"

#include <chrono>
#include <sys/stat.h>

#include <fmt/format.h>

#include "config.h"
#include "crash_reporting.h"
#include "distribution.h"
#include "services/notifications.h"
#include "services/protocol.h"
#include "services/strict_record.h"
#include "util/unicode.h"

namespace lumetra::services::lumetra {

namespace {

// Order matters to extract_auth_user_id, which returns the first key holding a usable ID.
constexpr std::string_view kMemberIdKeys[] = {"memberId", "member_id", "id", "userId", "user_id"};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An optional "+" then decimal digits that fit 64 bits.
std::optional<std::uint64_t> parse_plus_u64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With v at 1844674407370955161, a next digit of 5
    // gives exactly UINT64_MAX and passes, while 6 lowers the bound by one and is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

Json optional_to_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

AppError login_required() {
  return AppError::localized("auth.login_required", "当前未登录，请先登录", "You are not signed in. Sign in first");
}

}  // namespace

// A token made only of blanks counts as no session.
bool LumetraAuthState::has_session() const { return token && !util::is_blank(*token); }

Json LumetraAuthState::to_json() const {
  Json out = Json::object();
  out["token"] = optional_to_json(token);
  out["userInfo"] = userInfo ? *userInfo : Json(nullptr);
  return out;
}

Json LumetraAuthSession::to_json() const {
  Json out = Json::object();
  out["token"] = token;
  out["userInfo"] = userInfo;
  out["memberId"] = optional_to_json(memberId);
  out["expiresIn"] = expiresIn ? Json(*expiresIn) : Json(nullptr);
  out["region"] = optional_to_json(region);
  out["uiLanguage"] = optional_to_json(uiLanguage);
  return out;
}

// Null userInfo is read as absent, which mirrors to_json writing absent members as null.
std::expected<LumetraAuthState, std::string> parse_auth_state(std::string_view text) {
  auto strict = util::parse_strict(text);
  if (!strict) return std::unexpected(strict.error());
  LUMETRA_TRY(auto fields,
              read_record_fields(strict->value, &*strict, "LumetraAuthState", {{"token", false}, {"userInfo", false}}));
  LumetraAuthState state;
  LUMETRA_TRY(state.token, optional_text(fields[0]));
  if (fields[1] && !fields[1]->is_null()) state.userInfo = *fields[1];
  return state;
}

// Allocated once and never freed, so it stays usable while the process exits. The mutex is not
// recursive: code holding it must call write_auth_state_file or delete_auth_state_file directly,
// since save_auth_state would lock it a second time.
std::mutex& auth_state_lock() {
  static auto* m = new std::mutex();
  return *m;
}

std::filesystem::path auth_state_file_path() {
  return config::get_app_config_dir() / distribution::profile().authFile;
}

// Does not lock. A missing file, or one whose status cannot be read, gives an empty state; a file
// that exists but cannot be opened or parsed is an error.
Result<LumetraAuthState> read_auth_state_file() {
  const auto path = auth_state_file_path();
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return LumetraAuthState{};
  // Read the text ourselves so the strict rules (duplicates, array form) apply.
  LUMETRA_TRY(auto text, [&]() -> Result<std::string> {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::unexpected(AppError::io(path, std::error_code(errno, std::generic_category())));
    std::string out;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // The error flag must be read before fclose, after which the stream can no longer be used.
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) return std::unexpected(AppError::io(path, std::error_code(EIO, std::generic_category())));
    return out;
  }());
  auto parsed = parse_auth_state(text);
  if (!parsed) return std::unexpected(AppError::json(path, parsed.error()));
  // Files holding numeric IDs are brought to the text form on reading, so callers see one form.
  if (parsed->userInfo) parsed->userInfo = normalize_auth_user_info_ids(std::move(*parsed->userInfo));
  return std::move(*parsed);
}

// The caller holds auth_state_lock. IDs are normalised in a copy, and the region is checked before
// the disk is touched, so a refused account leaves the earlier file as it was. A state without
// userInfo skips the region check.
VoidResult write_auth_state_file(const LumetraAuthState& state) {
  LumetraAuthState copy = state;
  if (copy.userInfo) {
    copy.userInfo = normalize_auth_user_info_ids(std::move(*copy.userInfo));
    LUMETRA_CHECK(validate_account_region(*copy.userInfo, std::nullopt));
  }
  const auto path = auth_state_file_path();
  // An older file may still be readable by others; the replacement carries its bits over.
  struct stat st{};
  // Has to come before the write, because the replacement inherits these bits. Only the owner's
  // bits survive: 0644 becomes 0600.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(path.c_str(), st.st_mode & 0700);
  return config::write_json_file(path, copy.to_json(), config::FileMode::Secret);
}

// Having nothing to delete is success. symlink_status looks at the link itself, so a link with a
// missing target is still found and removed.
VoidResult delete_auth_state_file() {
  const auto path = auth_state_file_path();
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(status)) return {};
  // A false result without an error means the file vanished after the check, which is fine here.
  if (!std::filesystem::remove(path, ec) && ec) return std::unexpected(AppError::io(path, ec));
  if (ec) return std::unexpected(AppError::io(path, ec));
  return {};
}

VoidResult save_auth_state(const LumetraAuthState& state) {
  std::lock_guard lock(auth_state_lock());
  return write_auth_state_file(state);
}

// The first read takes no lock, so its result may be outdated by the time it is judged. Removal is
// therefore left to clear_auth_state_if_token_matches, which locks and reads again.
Result<LumetraAuthState> load_auth_state() {
  LUMETRA_TRY(auto state, read_auth_state_file());
  if (!state.has_session()) return LumetraAuthState{};
  if (state.userInfo) {
    // Legacy user info gives an empty state, but the file stays in place.
    if (is_legacy_cn_user_info(*state.userInfo)) return LumetraAuthState{};
    if (validate_existing_account_region(*state.userInfo)) return state;
  }
  // Reached when userInfo is absent or its region is refused. If another login has stored a
  // different token since the read, that newer state is returned and not deleted.
  return clear_auth_state_if_token_matches(util::trim_copy(*state.token));
}

Result<std::optional<std::string>> auth_token() {
  LUMETRA_TRY(auto state, load_auth_state());
  return state.token;
}

// Returns the token as stored, with any surrounding spaces; request_headers trims it.
Result<std::string> auth_token_required() {
  LUMETRA_TRY(auto token, auth_token());
  if (!token || util::is_blank(*token)) return std::unexpected(login_required());
  return std::move(*token);
}

// The token must arrive already trimmed, since only the stored one is trimmed for the comparison.
// With a different stored token the file is left alone and its state is returned if valid.
Result<LumetraAuthState> clear_auth_state_if_token_matches(const std::string& token) {
  std::lock_guard lock(auth_state_lock());
  LUMETRA_TRY(auto stored, read_auth_state_file());
  LumetraAuthState remaining;
  if (stored.token && util::trim(*stored.token) == token) {
    LUMETRA_CHECK(delete_auth_state_file());
  } else {
    remaining = retain_valid_auth_state(stored);
  }
  crash_reporting::set_sentry_user_from_auth_info(remaining.userInfo);
  return remaining;
}

// Settles a refresh that may have raced with a login or logout. The refreshed state is stored only
// if the file still holds the token the refresh used: if token A was refreshed while a login
// stored B, B stays. used_token must be trimmed. Without a refreshed state, the stored one is
// returned if valid.
Result<LumetraAuthState> reconcile_refresh_auth_state(const std::string& used_token,
                                                     const std::optional<LumetraAuthState>& refreshed) {
  std::lock_guard lock(auth_state_lock());
  LUMETRA_TRY(auto stored, read_auth_state_file());
  LumetraAuthState in_force;
  if (stored.token && util::trim(*stored.token) == used_token && refreshed) {
    // A region failure in the write returns here, before the crash-reporting user is changed.
    LUMETRA_CHECK(write_auth_state_file(*refreshed));
    in_force = *refreshed;
  } else {
    in_force = retain_valid_auth_state(stored);
  }
  crash_reporting::set_sentry_user_from_auth_info(in_force.userInfo);
  return in_force;
}

// Decides only what is handed back and never touches the file. User info without a region fails
// this check, so legacy entries come back empty.
LumetraAuthState retain_valid_auth_state(const LumetraAuthState& state) {
  if (state.has_session() && state.userInfo && validate_account_region(*state.userInfo, std::nullopt)) return state;
  return LumetraAuthState{};
}

// Accepts exactly two letters after trimming: " cn " gives "CN", while "cn-north" gives nothing.
std::optional<std::string> normalize_region_code(std::string_view text) {
  const std::string t = util::trim_copy(text);
  if (t.size() != 2) return std::nullopt;
  const std::string lower = util::ascii_lower(t);
  if (lower == "cn") return "CN";
  if (lower == "en") return "EN";
  return std::nullopt;
}

// An explicit account_region takes precedence, and a blank one falls back to the region in
// user_info. Both the account's and the distribution's codes are normalised before they are
// compared, so "cn" and "CN" agree.
VoidResult validate_account_region(const Json& user_info, const std::optional<std::string>& account_region) {
  std::optional<std::string> region;
  if (account_region && !util::is_blank(*account_region)) {
    region = account_region;
  } else if (user_info.is_object()) {
    auto it = user_info.find("region");
    if (it != user_info.end() && it->is_string()) region = it->get<std::string>();
  }
  if (!region) {
    return std::unexpected(AppError::localized("auth.missing_account_region", "登录响应缺少账号区域信息。",
                                               "The login response does not include the account region."));
  }
  const auto edition = normalize_region_code(distribution::profile().region);
  if (!edition) {
    return std::unexpected(AppError::localized("auth.invalid_distribution_region", "客户端发行区域配置无效。",
                                               "The app distribution region is invalid."));
  }
  const auto account = normalize_region_code(*region);
  if (!account) {
    return std::unexpected(AppError::localized("auth.unknown_account_region", "无法确认账号所属区域，请联系支持。",
                                               "The account region could not be determined. Contact support."));
  }
  if (*edition != *account) {
    return std::unexpected(AppError::localized("auth.distribution_mismatch", "该账号属于海外版，请下载安装 Lumetra Global。",
                                               "This account belongs to the China edition. Please install 岚珀 Studio."));
  }
  return {};
}

// Only the absence of the key counts: on the "cn" channel {"id":"7"} is legacy, but
// {"region":null} is not and goes on to fail the region check.
bool is_legacy_cn_user_info(const Json& user_info) {
  if (distribution::profile().channel != "cn") return false;
  return !user_info.is_object() || !user_info.contains("region");
}

VoidResult validate_existing_account_region(const Json& user_info) {
  if (is_legacy_cn_user_info(user_info)) return {};
  return validate_account_region(user_info, std::nullopt);
}

// A key with an unusable value does not stop the search: {"memberId":"abc","id":42} gives "42".
// Negative numbers, fractions and text with anything but digits are passed over.
std::optional<std::string> extract_auth_user_id(const Json& user_info) {
  if (!user_info.is_object()) return std::nullopt;
  for (std::string_view key : kMemberIdKeys) {
    auto it = user_info.find(std::string(key));
    if (it == user_info.end()) continue;
    if (it->is_string()) {
      const std::string t = util::trim_copy(it->get_ref<const std::string&>());
      if (all_digits(t)) return t;
    } else if (it->is_number_unsigned()) {
      return std::to_string(it->get<std::uint64_t>());
    } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
      return std::to_string(it->get<std::int64_t>());
    }
  }
  return std::nullopt;
}

// Turns every listed non-negative integer into decimal text, because large IDs would lose digits
// in readers that hold numbers as doubles. Text is trimmed but need not be numeric; other values
// stay unchanged.
Json normalize_auth_user_info_ids(Json user_info) {
  if (!user_info.is_object()) return user_info;
  for (std::string_view key : kMemberIdKeys) {
    auto it = user_info.find(std::string(key));
    if (it == user_info.end()) continue;
    if (it->is_number_unsigned()) {
      *it = std::to_string(it->get<std::uint64_t>());
    } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
      *it = std::to_string(it->get<std::int64_t>());
    } else if (it->is_string()) {
      const std::string& s = it->get_ref<const std::string&>();
      // The trimmed text is built separately because s refers into the very value that the
      // assignment replaces.
      std::string t = util::trim_copy(s);
      if (t != s) *it = std::move(t);
    }
  }
  return user_info;
}

// A shallow merge in which refreshed keys win and saved keys it lacks survive. Saved
// {"id":"7","region":"CN"} with refreshed {"id":8} gives {"id":"8","region":"CN"}, so the region
// needed by the write check is not lost.
Json merge_user_info(const std::optional<Json>& saved, const Json& refreshed) {
  if (!refreshed.is_object()) return normalize_auth_user_info_ids(refreshed);
  Json merged = (saved && saved->is_object()) ? *saved : Json::object();
  for (auto it = refreshed.begin(); it != refreshed.end(); ++it) merged[it.key()] = it.value();
  return normalize_auth_user_info_ids(std::move(merged));
}

namespace {

// Decodes unpadded base64url. Characters outside the alphabet, "=" included, map to -1 and fail
// the whole input.
std::optional<std::string> base64url_decode(std::string_view in) {
  static const auto table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return t;
  }();
  // One character left over after groups of four carries 6 bits, too few for a byte.
  if (in.size() % 4 == 1) return std::nullopt;
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : in) {
    const int v = table[c];
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      // Each character adds 6 bits and a byte leaves as soon as 8 are waiting. "QUI" yields "A"
      // after two characters with 4 bits left, then "B" after the third with 2 left.
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // Trailing bits must be zero in a canonical encoding.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

// Answers whether the token has visibly expired; no signature is checked. Without three
// dot-separated parts it is invalid, but a payload that cannot be decoded, or one without a
// readable exp, counts as valid.
bool is_valid_jwt_token_at(const std::optional<std::string>& token, std::uint64_t now) {
  if (!token) return false;
  const std::string_view t = util::trim(*token);
  if (t.empty()) return false;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = t.find('.', start);
    parts.push_back(t.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return false;
  auto decoded = base64url_decode(parts[1]);
  if (!decoded) return true;
  auto payload = util::parse(*decoded);
  if (!payload || !payload->is_object()) return true;
  auto it = payload->find("exp");
  if (it == payload->end()) return true;
  std::optional<std::uint64_t> exp;
  if (it->is_number_unsigned()) exp = it->get<std::uint64_t>();
  else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) exp = static_cast<std::uint64_t>(it->get<std::int64_t>());
  else if (it->is_string()) exp = parse_plus_u64(it->get_ref<const std::string&>());
  if (!exp) return true;
  // The moment of expiry already counts as expired: exp 1000 is valid at 999 and not at 1000.
  return *exp > now;
}

bool is_valid_jwt_token(const std::optional<std::string>& token) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives negative seconds, which would wrap to a huge unsigned value, so
  // 0 is used.
  return is_valid_jwt_token_at(token, secs < 0 ? 0 : static_cast<std::uint64_t>(secs));
}

// Nothing is stored until the reply has passed every check, so a failed login leaves the earlier
// session on disk. Missing optional fields such as expiresIn do not fail the login.
boost::asio::awaitable<Result<LumetraAuthSession>> login_with_payload(std::string path, Json payload) {
  LUMETRA_CO_TRY(auto reply,
                 co_await send_service_request(Method::Post, std::move(path), std::nullopt, std::move(payload),
                                               std::chrono::seconds(30)));
  LUMETRA_CO_TRY(auto envelope, read_api_envelope(std::move(reply)));
  if (!envelope.data) {
    co_return std::unexpected(AppError::localized("auth.login_missing_data", "登录失败：响应中缺少 data",
                                                  "Login failed: response data is missing"));
  }
  const Json& data = *envelope.data;
  const Json* token = nullptr;
  if (data.is_object()) {
    auto it = data.find("token");
    if (it != data.end() && it->is_string() && !util::is_blank(it->get_ref<const std::string&>())) token = &*it;
  }
  if (!token) {
    co_return std::unexpected(
        AppError::localized("auth.login_missing_token", "登录失败：未获取到 token", "Login failed: token is missing"));
  }
  // A token was found, so data is known to be an object and the lookups below may use find.
  LumetraAuthSession session;
  session.token = token->get<std::string>();
  session.memberId = extract_auth_user_id(data);
  const Json* expires = nullptr;
  // The camel-case key wins whenever it is present, even if its value is unusable; the other
  // spelling is read only when it is absent.
  if (auto it = data.find("expiresIn"); it != data.end()) expires = &*it;
  else if (auto it2 = data.find("expires_in"); it2 != data.end()) expires = &*it2;
  if (expires) {
    if (expires->is_number_unsigned()) session.expiresIn = expires->get<std::uint64_t>();
    else if (expires->is_number_integer() && expires->get<std::int64_t>() >= 0)
      session.expiresIn = static_cast<std::uint64_t>(expires->get<std::int64_t>());
  }
  if (auto it = data.find("region"); it != data.end() && it->is_string()) session.region = it->get<std::string>();
  const Json* lang = nullptr;
  if (auto it = data.find("uiLanguage"); it != data.end()) lang = &*it;
  else if (auto it2 = data.find("ui_language"); it2 != data.end()) lang = &*it2;
  if (lang && lang->is_string()) session.uiLanguage = lang->get<std::string>();
  // The data object itself serves as userInfo, so the region and ID keys are expected at its top
  // level.
  session.userInfo = normalize_auth_user_info_ids(data);
  LUMETRA_CO_CHECK(validate_account_region(session.userInfo, session.region));
  {
    // No co_await may be added while this lock is held: the coroutine could resume on another
    // thread, and a mutex must be unlocked by the thread that locked it.
    std::lock_guard lock(auth_state_lock());
    LUMETRA_CO_CHECK(write_auth_state_file(LumetraAuthState{session.token, session.userInfo}));
    crash_reporting::set_sentry_user_from_auth_info(session.userInfo);
  }
  co_return session;
}

// The file goes first; if it cannot be deleted, the notification stream and the crash-reporting
// user stay as they were. stop_notification_stream runs under the lock, so it must not take
// auth_state_lock itself.
VoidResult logout() {
  std::lock_guard lock(auth_state_lock());
  LUMETRA_CHECK(delete_auth_state_file());
  stop_notification_stream();
  crash_reporting::set_sentry_user_from_auth_info(std::nullopt);
  return {};
}

// Absent, null and blank text all mean "not given" and are no error. 42, "42" and " +42 " give 42,
// while "-1" and text that overflows 64 bits are errors naming the argument.
std::expected<std::optional<std::uint64_t>, std::string> parse_optional_u64_arg(const std::optional<Json>& value,
                                                                                std::string_view name) {
  if (!value || value->is_null()) return std::optional<std::uint64_t>{};
  const Json& v = *value;
  if (v.is_number_unsigned()) return std::optional<std::uint64_t>(v.get<std::uint64_t>());
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(v.get<std::int64_t>()));
  }
  // Only negative integers and floating-point numbers get this far, so even 3.0 is refused.
  if (v.is_number()) return std::unexpected(fmt::format("invalid {}: {}", name, v.dump()));
  if (v.is_string()) {
    const std::string t = util::trim_copy(v.get_ref<const std::string&>());
    if (t.empty()) return std::optional<std::uint64_t>{};
    if (auto n = parse_plus_u64(t)) return std::optional<std::uint64_t>(*n);
    return std::unexpected(fmt::format("invalid {}: {}", name, t));
  }
  return std::unexpected(fmt::format("invalid {}: expected number or string", name));
}

}  // namespace lumetra::services::lumetra
