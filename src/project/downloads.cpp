/*
 * Fetches files from the web into a project, gathers video files from a local folder, and hands
 * paths or addresses to the system opener. A download goes from download_project_file, which
 * guards the destination and retries, to attempt, which performs one try and walks its redirects
 * by hand, while watch_for_stall runs beside each request and cancels it through a shared
 * StallWatch. The body lands in a temporary sibling and reaches the real name only by a final
 * rename. The folder scan recurses through collect, then sorts its result by lowercased path.
 */
#include "project/downloads.h"

#include "config.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>

#include "distribution.h"
#include "log.h"
#include "platform/host.h"
#include "project/file_access.h"
#include "project/list.h"
#include "runtime.h"
#include "util/http_client.h"
#include "util/unicode.h"

namespace lumetra::project {

namespace asio = boost::asio;
namespace http = util::http;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kTarget = "lumetra_lib::commands::project";
constexpr int kMaxAttempts = 5;
constexpr int kMaxRedirects = 10;
constexpr auto kConnectTimeout = 15s;
// A transfer that moves no byte for this long is given up (and retried).
constexpr auto kStallTimeout = 60s;

constexpr std::array<std::string_view, 10> kVideoExtensions = {"mp4", "mov", "m4v", "mkv", "avi",
                                                               "webm", "wmv", "flv", "mpeg", "mpg"};

// The outcome of one failed try. The message is the finished text for the user; retryable decides
// whether download_project_file waits and tries again or gives up at once.
struct AttemptFailure {
  std::string message;
  bool retryable = false;
};

// Statuses worth another try. A 404 counts as temporary here, so a missing file costs all five
// attempts, whereas a 403 or 410 ends the download at the first answer.
bool retryable_status(long status) {
  return status == 404 || status == 408 || status == 425 || status == 429 || (status >= 500 && status <= 599);
}

std::string status_text(long status) {
  auto reason = http::reason_phrase(status);
  std::string s = "HTTP " + std::to_string(status);
  if (!reason.empty()) s += " " + std::string(reason);
  return s;
}

std::string download_failed(std::string_view tail) { return text_with("下载文件失败", "Failed to download the file", tail); }

// Shared by the size bound and the folder scan, so both agree on what a video is. Case is ignored:
// "clip.MP4" matches, while "mp4" without a dot has no extension and does not.
bool is_video_name(std::string_view name) {
  auto ext = file_extension(name);
  if (!ext || !util::is_valid_utf8(*ext)) return false;
  const auto lower = util::ascii_lower(*ext);
  return std::find(kVideoExtensions.begin(), kVideoExtensions.end(), lower) != kVideoExtensions.end();
}

// Far above anything real of each kind: a body past it is not what the name says.
constexpr std::uint64_t kMiB = 1ull << 20;
// Picks the cap by extension, ignoring case: "a.PNG" gets 64 MiB, "a.wav" 512 MiB, "a.mkv" 4096
// MiB. A name with no extension becomes the empty string, matches no list and falls through to
// 1024 MiB.
std::uint64_t size_bound_for(std::string_view name) {
  const auto lower = util::ascii_lower(file_extension(name).value_or(""));
  for (std::string_view e : {"png", "jpg", "jpeg", "webp", "gif", "bmp", "avif"})
    if (lower == e) return 64 * kMiB;
  for (std::string_view e : {"mp3", "wav", "m4a", "aac", "flac", "ogg", "opus"})
    if (lower == e) return 512 * kMiB;
  for (std::string_view e : {"json", "txt", "srt", "md", "csv"})
    if (lower == e) return 64 * kMiB;
  if (is_video_name(name)) return 4096 * kMiB;
  return 1024 * kMiB;
}

// The division is exact as long as the bounds are whole multiples of kMiB, as those from
// size_bound_for are; a smaller bound would print as 0 MiB.
std::string too_large_text(std::uint64_t bound) {
  const auto mib = std::to_string(bound / kMiB);
  return text_with("下载文件失败", "Failed to download the file",
                   distribution::pick("文件过大（超过 " + mib + " MiB）", "the file is too large (over " + mib + " MiB)"));
}

// Owns one libcurl URL handle for the length of a function. Keep it a local: a copy would clean up
// the same handle twice.
struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
  std::optional<std::string> get(CURLUPart part) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    // libcurl allocated this text, so it has to go back through curl_free once the copy in s is
    // made.
    curl_free(out);
    return s;
  }
};

// Only web addresses are fetched; the scheme is checked on every hop.
std::optional<std::string> web_scheme_problem(const std::string& url) {
  UrlHandle u;
  // CURLU_NON_SUPPORT_SCHEME lets the parser accept schemes that libcurl cannot fetch, so such an
  // address gets the precise "Unsupported protocol" message below rather than the malformed one.
  if (curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return "URL rejected: Malformed input to a URL function";
  }
  const auto scheme = util::ascii_lower(u.get(CURLUPART_SCHEME).value_or(""));
  if (scheme != "http" && scheme != "https") return "Unsupported protocol: " + scheme;
  return std::nullopt;
}

// Setting a URL on a handle that already holds one makes libcurl resolve it against the first.
// With a base path of /a/b, the location "c" gives /a/c, and an absolute location replaces the
// base. Either part failing to parse gives nullopt.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  UrlHandle u;
  if (curl_url_set(u.h, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(u.h, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  return u.get(CURLUPART_URL);
}

// State shared by one request's callbacks and its watcher. The members are atomic so that the two
// sides may run on different threads, and a shared_ptr keeps it alive until the last of them ends.
struct StallWatch {
  std::atomic<std::int64_t> last_activity_ms{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<bool> done{false};
  std::atomic<bool> stalled{false};
  std::shared_ptr<http::CancelFlag> cancel = std::make_shared<http::CancelFlag>();

  static std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void touch() { last_activity_ms.store(now_ms()); }
};

// Wakes once a second, so a stall is noticed roughly 60 to 61 seconds after the last activity. The
// stalled flag is set before the cancel, so whoever sees the cancelled request can already tell
// why it ended.
asio::awaitable<void> watch_for_stall(std::shared_ptr<StallWatch> watch) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!watch->done.load()) {
    timer.expires_after(1s);
    co_await timer.async_wait(asio::use_awaitable);
    if (watch->done.load()) break;
    if (StallWatch::now_ms() - watch->last_activity_ms.load() >
        std::chrono::duration_cast<std::chrono::milliseconds>(kStallTimeout).count()) {
      watch->stalled.store(true);
      watch->cancel->cancel();
      break;
    }
  }
}

// Performs one try, writing the body to temp. Redirects are followed here and not by the client,
// which lets each new address be checked before it is requested. The caller must have checked
// start_url already.
asio::awaitable<std::expected<void, AttemptFailure>> attempt(http::Client& client, const std::string& start_url,
                                                             const fs::path& temp, std::uint64_t bound) {
  std::string url = start_url;
  for (int hop = 0;; ++hop) {
    // Each hop needs a fresh watch: done is not reset, so a reused one would make the next watcher
    // quit at once.
    auto watch = std::make_shared<StallWatch>();
    watch->touch();
    http::Request req;
    req.method = http::Method::Get;
    req.url = url;
    req.follow_redirects = false;
    req.connect_timeout = kConnectTimeout;
    req.output_file = temp;
    req.max_body_bytes = bound;
    req.cancel = watch->cancel;
    req.on_head = [watch](const http::Response&) {
      watch->touch();
      return true;
    };
    req.on_progress = [watch](std::uint64_t received, std::optional<std::uint64_t>) {
      // Only a changed byte count is activity. A callback that repeats the same number leaves the
      // clock running, otherwise a silent connection would look alive.
      if (received != watch->bytes.load()) {
        watch->bytes.store(received);
        watch->touch();
      }
    };
    auto executor = co_await asio::this_coro::executor;
    // Detached, so nobody waits for it; the watcher holds its own reference to the watch and may
    // outlive this function by up to a second.
    asio::co_spawn(executor, watch_for_stall(watch), asio::detached);
    auto outcome = co_await client.async_perform(std::move(req), asio::use_awaitable);
    // Set on success and failure alike, before any return below, so the watcher stops at its next
    // tick.
    watch->done.store(true);
    if (!outcome) {
      std::string why = outcome.error().text;
      // Tested before the stall and not retried, since the same address would most likely send the
      // same oversized body again.
      if (outcome.error().too_large) co_return std::unexpected(AttemptFailure{too_large_text(bound), false});
      // A stall reaches this point as a cancelled request, so its text is replaced with one that
      // names the real cause.
      if (watch->stalled.load()) {
        why = "Operation too slow. Less than 1 bytes/sec transferred the last " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kStallTimeout).count()) + " seconds";
      }
      if (outcome.error().phase == http::ErrorPhase::Read) {
        co_return std::unexpected(
            AttemptFailure{text_with("读取下载内容失败", "Failed to read the downloaded content", why), true});
      }
      co_return std::unexpected(AttemptFailure{download_failed(why), true});
    }
    const long status = outcome->status;
    if (status >= 200 && status <= 299) co_return std::expected<void, AttemptFailure>{};
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (redirect) {
      auto location = outcome->header("Location");
      if (location) {
        // hop counts from 0, so ten redirects are followed and the eleventh redirect answer fails:
        // at most eleven requests in one try.
        if (hop >= kMaxRedirects) {
          co_return std::unexpected(
              AttemptFailure{download_failed("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed"), false});
        }
        auto next = resolve_location(url, util::trim_copy(*location));
        if (!next) co_return std::unexpected(AttemptFailure{download_failed("URL rejected: bad redirect location"), false});
        if (auto problem = web_scheme_problem(*next)) {
          co_return std::unexpected(AttemptFailure{download_failed(*problem), false});
        }
        url = std::move(*next);
        continue;
      }
    }
    // Also reached by a redirect status without a Location header, which is reported as a plain
    // HTTP error and not retried.
    co_return std::unexpected(AttemptFailure{download_failed(status_text(status)), retryable_status(status)});
  }
}


// Adds the videos under folder to out, depth first and unsorted. Links are followed, so visited
// holds the device and inode of each folder entered; a link back to a parent returns at once
// instead of recursing without end. An unreadable subfolder fails the whole scan.
VoidOutcome collect(const fs::path& folder, std::vector<std::string>& out, std::set<std::pair<dev_t, ino_t>>& visited) {
  struct stat self {};
  if (::stat(folder.c_str(), &self) == 0 && !visited.insert({self.st_dev, self.st_ino}).second) return {};
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    return fail_with("读取本地文件夹失败", "Failed to read the local folder",
                     display_path(folder) + ": " + os_error_text(ec));
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const auto& path = it->path();
    struct stat st {};
    // An entry that cannot be examined, such as a dangling link, is passed over without failing
    // the scan.
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      LUMETRA_CHECK(collect(path, out, visited));
    } else if (S_ISREG(st.st_mode) && is_video_name(path.filename().native()) &&
               !config::is_temporary_name(path.filename().native())) {
      out.push_back(display_path(path));
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop simply stops; without
  // this check a partial list would pass as complete.
  if (ec) return fail_with("读取本地文件夹条目失败", "Failed to read a local folder entry", ec);
  return {};
}

}  // namespace

asio::awaitable<Outcome<std::string>> download_project_file(std::string project_id, std::string relative_path,
                                                             std::string url) {
  LUMETRA_CO_TRY(auto record, load_project(project_id));
  LUMETRA_CO_TRY(auto target, guard_project_path(record, relative_path));
  {
    std::error_code ec;
    // The folder comes from the resolved path, so the directories are made where the file will
    // really land.
    if (target.real.has_parent_path()) fs::create_directories(target.real.parent_path(), ec);
    if (ec) co_return fail_with("创建下载目录失败", "Failed to create the download directory", ec);
  }
  const std::string address = util::trim_copy(url);
  if (address.empty()) {
    co_return fail("下载文件失败: URL 不能为空", "Failed to download the file: the URL cannot be empty");
  }
  if (auto problem = web_scheme_problem(address)) co_return std::unexpected(download_failed(*problem));

  http::Client client(http::ClientOptions{.timeout = 0ms, .connect_timeout = kConnectTimeout});
  // Streamed beside the target and renamed over it at the end: the target holds its old or its
  // new whole content, and the body never sits in memory.
  const fs::path temp = config::temporary_sibling(target.real);
  // The resolved name decides the bound: if the requested name is a link to "b.mp4", the video
  // limit applies.
  const std::uint64_t bound = size_bound_for(target.real.filename().native());
  for (int n = 1;; ++n) {
    auto r = co_await attempt(client, address, temp, bound);
    if (r) break;
    if (!r.error().retryable || n == kMaxAttempts) {
      std::error_code ec;
      fs::remove(temp, ec);  // an error page's body, when there was one
      co_return std::unexpected(std::move(r.error().message));
    }
    log::warn(kTarget, "下载项目文件失败，准备重试 {}/{}: {}", n, kMaxAttempts, r.error().message);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // The wait doubles after each failure: 1, 2, 4 and 8 seconds, 15 in total. The fifth failure
    // returns above and does not wait.
    timer.expires_after(std::chrono::milliseconds(1000LL << (n - 1)));
    co_await timer.async_wait(asio::use_awaitable);
  }
  {
    struct stat st {};
    // The rename would otherwise give an existing file the temporary file's mode, so the old
    // permission bits are carried over first.
    if (::stat(target.real.c_str(), &st) == 0) ::chmod(temp.c_str(), st.st_mode & 07777);
    std::error_code ec;
    fs::rename(temp, target.real, ec);
    if (ec) {
      fs::remove(temp, ec);
      co_return fail_with("写入下载文件失败", "Failed to write the downloaded file", ec);
    }
  }
  co_return display_path(target.path);
}

// Starts each scan with an empty visited set. Results are appended, so whatever out already holds
// stays in front.
VoidOutcome collect_local_video_files(const fs::path& folder, std::vector<std::string>& out) {
  std::set<std::pair<dev_t, ino_t>> visited;
  return collect(folder, out, visited);
}

Outcome<std::vector<std::string>> scan_local_video_folder(const std::string& trimmed) {
  struct stat st {};
  if (::stat(trimmed.c_str(), &st) != 0) return fail_with("本地文件夹不存在", "The local folder does not exist", trimmed);
  if (!S_ISDIR(st.st_mode)) return fail_with("本地路径不是文件夹", "The local path is not a folder", trimmed);
  std::vector<std::string> out;
  LUMETRA_CHECK(collect_local_video_files(fs::path(trimmed), out));
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(out.size());
  // The lowercased key is built while p is still intact: std::move is only a cast, and the string
  // is taken when the pair is constructed, after unicode_lower has returned.
  for (auto& p : out) keyed.emplace_back(unicode_lower(p), std::move(p));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::move(keyed[i].second);
  return out;
}

VoidOutcome open_local_path(std::string_view raw) {
  const std::string path = util::trim_copy(raw);
  if (path.empty()) return fail("路径不能为空", "The path cannot be empty");
  auto* opener = platform::host().opener;
  if (!opener) return fail_with("打开本地路径失败", "Failed to open the local path", "no opener");
  // Text with "://" anywhere or a leading "mailto:" goes to the opener as an address; everything
  // else, such as "/a/b.mp4", goes as a file path.
  const bool is_address = path.find("://") != std::string::npos || path.starts_with("mailto:");
  auto r = is_address ? opener->open_url(path) : opener->open_path(fs::path(path));
  if (!r) return fail_with("打开本地路径失败", "Failed to open the local path", r.error());
  return {};
}

}  // namespace lumetra::project
