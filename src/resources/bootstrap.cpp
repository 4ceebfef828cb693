/*
 * Makes a working ffmpeg and ffprobe pair available and reports the steps as progress events.
 * start_bootstrap runs under an async lock: it fetches the manifest, decides whether a download is
 * due, has download_and_install_ffmpeg fetch, hash and unpack the archive, and ends by verifying
 * what the tool resolver finds. Without a platform key, a manifest or an ffmpeg entry it settles
 * for tools already present. Only a run that reaches its end fills the process-wide cache, which
 * later callers get back at once. The archive arrives through callbacks that share one Download
 * object with the waiting coroutine.
 */
#include "resources/bootstrap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>
#include <sodium.h>

#include "config.h"
#include "error.h"
#include "log.h"
#include "media/tools.h"
#include "platform/host.h"
#include "process_limiter.h"
#include "resources/archive.h"
#include "resources/versioning.h"
#include "util/http_client.h"
#include "util/unicode.h"

namespace lumetra::resources::bootstrap {

namespace asio = boost::asio;
namespace http = util::http;

namespace {

constexpr const char* kRunNameZh = "资源更新器";
constexpr const char* kRunNameEn = "Resource Updater";
constexpr const char* kToolName = "tools.ffmpeg";
constexpr const char* kDefaultManifestUrl = "https://resources.lumetra.cn/lumetra/version.json";

// An unset, empty or non-UTF-8 variable counts as absent, so callers need a single check before
// using their default.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v || !util::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::chrono::seconds stall_limit() {
  auto raw = env_text("LUMETRA_RESOURCE_STALL_SECONDS");
  if (raw) {
    char* end = nullptr;
    const long v = std::strtol(raw->c_str(), &end, 10);
    // The whole text must be a number from 1 to 3600: "45" gives 45 seconds, while "0", "3601" and
    // "10s" fall back to 30.
    if (end && *end == '\0' && v > 0 && v <= 3600) return std::chrono::seconds(v);
  }
  return std::chrono::seconds(30);
}

http::Client& client() {
  static auto* c = new http::Client();  // lives for the process; its worker outlives every run
  return *c;
}

http::Request plain_get(std::string url) {
  http::Request r;
  r.url = std::move(url);
  // A stall (no byte for the limit) ends the transfer; a slow one goes on.
  r.low_speed_bytes = 1;
  r.low_speed_time = stall_limit();
  return r;
}

// The trim removes the trailing space that a status with an empty reason phrase would leave.
std::string status_text(long status) {
  return std::string(util::trim(fmt::format("{} {}", status, http::reason_phrase(status))));
}

std::string hex_uuid() {
  static thread_local boost::uuids::random_generator generator;
  std::string s = boost::uuids::to_string(generator());
  std::erase(s, '-');
  return s;
}

std::string lower(std::string s) { return util::ascii_lower(s); }

// Waiters suspend their coroutine and get the lock in arrival order.
class AsyncMutex {
 public:
  // Completes once the caller owns the lock. A free lock is taken at once, otherwise the caller's
  // handler is queued. The owner must call unlock exactly once, which the Unlock guard does.
  template <class Token>
  auto async_lock(Token&& token) {
    return asio::async_initiate<Token, void()>(
        [this](auto handler) {
          auto executor = asio::get_associated_executor(handler);
          // std::function needs a copyable callable and a coroutine's handler may be move-only, so
          // the handler lives behind a shared pointer.
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          // The handler is posted to its own executor, not called here, so the waiter does not run
          // inside the unlock call of the previous owner.
          auto resume = [shared, executor] { asio::post(executor, [shared] { (*shared)(); }); };
          std::unique_lock lock(mutex_);
          if (!locked_) {
            locked_ = true;
            lock.unlock();
            resume();
            return;
          }
          waiters_.push_back(std::move(resume));
        },
        token);
  }
  void unlock() {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      // locked_ stays true while ownership passes straight to the oldest waiter. Clearing it first
      // would let a newcomer take the lock ahead of the queue.
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    // Called after the mutex is released, so posting to the executor does not happen under it.
    next();
  }

 private:
  std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::function<void()>> waiters_;
};

// Create it only after async_lock has completed. It then releases the lock on whichever co_return
// ends the coroutine.
struct Unlock {
  AsyncMutex* m;
  ~Unlock() { m->unlock(); }
};

// value may be read or written only while lock is held. It is empty until a run has succeeded
// completely.
struct BootstrapCache {
  AsyncMutex lock;
  std::optional<ResourceBootstrapResult> value;
};

BootstrapCache& BOOTSTRAP_CACHE() {
  // Allocated once and not destroyed, so a coroutine still around at process exit does not meet a
  // dead mutex.
  static auto* cache = new BootstrapCache();
  return *cache;
}

std::string run_name(const UiLanguage& ui) { return localized_resource_text(ui, kRunNameZh, kRunNameEn); }

// Running hash fed chunk by chunk, so the archive need not be read again from disk. hex finalizes
// the state and may be called once, after the last update.
struct Sha256 {
  crypto_hash_sha256_state state;
  Sha256() { crypto_hash_sha256_init(&state); }
  void update(std::string_view data) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  }
  std::string hex() {
    unsigned char md[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, md);
    std::string out;
    for (unsigned char b : md) out += fmt::format("{:02x}", b);
    return out;
  }
};

// Shared with the client's worker thread while the archive arrives.
struct Download {
  UiLanguage ui;
  fs::path file;
  std::FILE* out = nullptr;
  std::uint64_t received = 0;
  // Stays 0 when the server gives no usable length; progress events are then left out during the
  // transfer.
  std::uint64_t total = 0;
  // Stays 0 unless the response head carried a status outside 200 to 299.
  long bad_status = 0;
  std::optional<std::string> failure;  // create or write failure, already worded
  Sha256 sha;
  // Closes the file if the normal path did not. That path sets out to null after its own close, so
  // the file is not closed twice.
  ~Download() {
    if (out) std::fclose(out);
  }
};

std::string refused_address_text(const UiLanguage& ui, std::string_view url) {
  return localized_resource_text(ui, fmt::format("拒绝非 HTTPS 地址 {}", url), fmt::format("refusing a non-HTTPS address {}", url));
}

struct ManifestFailure {
  std::string text;
};

// ui is held by reference across the suspension, so the caller must keep it alive until the result
// is there; start_bootstrap does so by awaiting at once.
asio::awaitable<std::expected<manifest::ResourceManifest, std::string>> fetch_manifest(const UiLanguage& ui) {
  const std::string url = manifest_url();
  const auto fetch_failed = [&](const std::string& detail) {
    return localized_resource_text(ui, "获取资源版本清单失败: " + detail, "Failed to fetch resource manifest: " + detail);
  };
  if (!url_allowed(url)) co_return std::unexpected(fetch_failed(refused_address_text(ui, url)));
  http::Request request = plain_get(url);
  auto outcome = co_await client().async_perform(std::move(request), asio::use_awaitable);
  if (!outcome) {
    // A failure while the body was being read gets its own wording, apart from failures to get a
    // response at all.
    if (outcome.error().phase == http::ErrorPhase::Read) {
      co_return std::unexpected(localized_resource_text(ui, "读取资源版本清单失败: " + outcome.error().text,
                                                        "Failed to read resource manifest: " + outcome.error().text));
    }
    co_return std::unexpected(fetch_failed(outcome.error().text));
  }
  if (outcome->status < 200 || outcome->status > 299) co_return std::unexpected(fetch_failed("HTTP " + status_text(outcome->status)));
  // Redirects can lead elsewhere, so the address that finally answered must meet the same rule as
  // the one requested.
  if (!outcome->effective_url.empty() && !url_allowed(outcome->effective_url)) {
    co_return std::unexpected(fetch_failed(refused_address_text(ui, outcome->effective_url)));
  }
  co_return manifest::parse_resource_manifest(util::to_valid_utf8(outcome->body));
}

}  // namespace

Json ResourceProgressEvent::to_json() const {
  return Json{{"name", name}, {"phase", phase}, {"progress", progress}, {"message", message}};
}

Json ResourceBootstrapResult::to_json() const { return Json{{"updated", updated}, {"ffmpeg", ffmpeg}, {"ffprobe", ffprobe}}; }

// A tool that was not found goes out as null, so the keys are present in either case.
Json ResourceStatus::to_json() const {
  return Json{{"ready", ready},
              {"ffmpeg", ffmpeg ? Json(*ffmpeg) : Json(nullptr)},
              {"ffprobe", ffprobe ? Json(*ffprobe) : Json(nullptr)},
              {"message", message}};
}

// Looks at the first two letters after trimming and lowering: " EN-us " is English, while "e" and
// a missing language are not and get the Chinese text.
bool is_english_ui_language(const UiLanguage& ui) {
  if (!ui) return false;
  const std::string t = util::ascii_lower(util::trim(*ui));
  return t.size() >= 2 && t.starts_with("en");
}

std::string localized_resource_text(const UiLanguage& ui, std::string_view zh, std::string_view en) {
  return std::string(is_english_ui_language(ui) ? en : zh);
}

// Also called from the download's data callback, so it can run on the client's worker thread.
// Without an event sink it does nothing.
void emit_progress(std::string_view name, std::string_view phase, std::int32_t progress, std::string_view message) {
  auto* events = platform::host().events;
  if (!events) return;
  const ResourceProgressEvent event{std::string(name), std::string(phase), progress, std::string(message)};
  try {
    events->emit(kProgressEvent, event.to_json());
  } catch (...) {
    // A window that cannot take the event does not stop the bootstrap.
  }
}

// Maps the transfer onto 50 to 94 of the overall bar, leaving 95 for extraction and 98 for
// verification. Half the bytes give 50 + 22 = 72. An unknown total stays at 50, and more bytes
// than announced are held at 94.
std::int32_t download_progress(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return 50;
  const double p = std::round(50.0 + static_cast<double>(received) / static_cast<double>(total) * 44.0);
  return static_cast<std::int32_t>(std::clamp(p, 50.0, 94.0));
}

// Divides by total, so callers must pass a nonzero one; the data callback checks that. With
// 52428800 of 104857600 bytes the English text reads "Downloading... 50% (50.0/100.0 MB)".
std::string download_progress_text(const UiLanguage& ui, std::uint64_t received, std::uint64_t total) {
  const double pct = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  const double got = static_cast<double>(received) / 1024.0 / 1024.0;
  const double all = static_cast<double>(total) / 1024.0 / 1024.0;
  if (is_english_ui_language(ui)) return fmt::format("Downloading... {:.0f}% ({:.1f}/{:.1f} MB)", pct, got, all);
  return fmt::format("下载中... {:.0f}% ({:.1f}/{:.1f}MB)", pct, got, all);
}

std::string manifest_url() { return env_text("LUMETRA_RESOURCE_MANIFEST_URL").value_or(kDefaultManifestUrl); }

// The environment override wins over the platform the program was built for. An empty result makes
// start_bootstrap skip the manifest and verify local tools only.
std::optional<std::string> platform_key() {
  if (auto key = env_text("LUMETRA_RESOURCE_PLATFORM")) return key;
#if defined(__APPLE__) && defined(__x86_64__)
  return std::string("mac_intel");
#else
  // The object store carries macOS and Windows archives only.
  return std::nullopt;
#endif
}

// HTTPS is accepted in any letter case. Plain HTTP is accepted only for a loopback address and
// only while the manifest address is overridden, which lets a local test server supply both
// manifest and archive.
bool url_allowed(std::string_view url) {
  if (lower(std::string(url)).starts_with("https://")) return true;
  return env_text("LUMETRA_RESOURCE_MANIFEST_URL") && util::http::is_loopback_http_url(url);
}

// Starts the program with -version and waits for its result, so each call costs a process launch.
// It answers only yes or no; verify_tool_version runs the same command when the reason is needed.
bool executable_works(const fs::path& path) {
  auto out = process_limiter::run_hidden_command_output({path.string(), {"-version"}});
  return out && out->status.success();
}

std::expected<void, std::string> verify_tool_version(const fs::path& path, std::string_view label, const UiLanguage& ui) {
  auto out = process_limiter::run_hidden_command_output({path.string(), {"-version"}});
  // No result means that the process could not be started, so the system error is reported. A
  // process that ran but exited with a failure is reported below with its stderr text.
  if (!out) {
    const std::string err = os_error_text(out.error());
    return std::unexpected(localized_resource_text(ui, fmt::format("{} 无法执行 {}: {}", label, display_path(path), err),
                                                   fmt::format("{} cannot be executed {}: {}", label, display_path(path), err)));
  }
  if (!out->status.success()) {
    const std::string err(util::trim(util::to_valid_utf8(out->stderr_bytes)));
    return std::unexpected(localized_resource_text(ui, fmt::format("{} 验证失败 {}: {}", label, display_path(path), err),
                                                   fmt::format("{} verification failed {}: {}", label, display_path(path), err)));
  }
  return {};
}

// Tries dir and then dir/bin, each with the plain name and then with ".exe". A candidate that
// exists but does not run does not end the search.
bool tool_in_dir_runs(const fs::path& dir, std::string_view name) {
  for (const fs::path& folder : {dir, dir / "bin"}) {
    for (const std::string& file : {std::string(name), std::string(name) + ".exe"}) {
      const fs::path candidate = folder / file;
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec) && executable_works(candidate)) return true;
    }
  }
  return false;
}

bool tool_dir_has_usable_media_tools(const fs::path& dir) {
  return tool_in_dir_runs(dir, "ffmpeg") && tool_in_dir_runs(dir, "ffprobe");
}

// Checks the tools the resolver picks, which need not be those in the managed directory; system
// tools can satisfy it too. The result's updated flag is always false here, and start_bootstrap
// puts in the real value.
std::expected<ResourceBootstrapResult, std::string> verify_media_tools(const UiLanguage& ui) {
  emit_progress(kToolName, "verifying", 98, localized_resource_text(ui, "正在验证 FFmpeg", "Verifying FFmpeg"));
  const auto resolver = media::tools::MediaToolResolver::make_default();
  auto ffmpeg = resolver.find_ffmpeg();
  if (!ffmpeg) return std::unexpected(ffmpeg.error());
  auto ffprobe = resolver.find_ffprobe();
  if (!ffprobe) return std::unexpected(ffprobe.error());
  LUMETRA_CHECK(verify_tool_version(*ffmpeg, "ffmpeg", ui));
  LUMETRA_CHECK(verify_tool_version(*ffprobe, "ffprobe", ui));
  return ResourceBootstrapResult{false, display_path(*ffmpeg), display_path(*ffprobe)};
}

// A look at the present state that downloads nothing and emits no progress. The tools are started
// only if both were found, and a path that was found is reported even when ready is false.
ResourceStatus check_status(const UiLanguage& ui) {
  const auto resolver = media::tools::MediaToolResolver::make_default();
  auto ffmpeg = resolver.find_ffmpeg();
  auto ffprobe = resolver.find_ffprobe();
  const bool ready = ffmpeg && ffprobe && executable_works(*ffmpeg) && executable_works(*ffprobe);
  ResourceStatus status;
  status.ready = ready;
  if (ffmpeg) status.ffmpeg = display_path(*ffmpeg);
  if (ffprobe) status.ffprobe = display_path(*ffprobe);
  status.message = ready ? localized_resource_text(ui, "媒体工具已就绪", "Media tools are ready")
                         : localized_resource_text(ui, "媒体工具未就绪", "Media tools are not ready");
  return status;
}

// The reference parameters must outlive the suspensions; start_bootstrap keeps them in its own
// frame while it awaits. Success means that the package was installed, not that its tools run, so
// the caller still has to verify.
asio::awaitable<std::expected<void, std::string>> download_and_install_ffmpeg(const fs::path& config_dir, const fs::path& tool_dir,
                                                                             const manifest::ToolManifest& entry,
                                                                             const std::string& platform, const UiLanguage& ui) {
  auto url_r = entry.platform_url(platform);
  if (!url_r) co_return std::unexpected(url_r.error());
  const std::string url(*url_r);

  // The random part keeps the folder apart from leftovers of earlier runs, and it can be removed
  // whole afterwards.
  const fs::path download_dir = config_dir / "temp" / ("download_ffmpeg_" + hex_uuid());
  std::error_code ec;
  fs::create_directories(download_dir, ec);
  if (ec) {
    co_return std::unexpected(localized_resource_text(
        ui, fmt::format("创建下载临时目录失败 {}: {}", display_path(download_dir), os_error_text(ec)),
        fmt::format("Failed to create download temp directory {}: {}", display_path(download_dir), os_error_text(ec))));
  }
  // The callbacks hold shared references of their own, so the state stays alive for them whatever
  // happens to the coroutine's frame.
  auto state = std::make_shared<Download>();
  state->ui = ui;
  state->file = download_dir / "archive.zip";

  emit_progress(kToolName, "downloading", 50, localized_resource_text(ui, "开始下载 FFmpeg", "Starting FFmpeg download"));

  const auto download_failed = [&](const std::string& detail) {
    return localized_resource_text(ui, "下载 FFmpeg 失败: " + detail, "Failed to download FFmpeg: " + detail);
  };
  // Failures up to the checksum are collected here, so that one place removes the download folder
  // and emits the error event.
  std::optional<std::string> failure;
  if (!url_allowed(url)) {
    failure = download_failed(refused_address_text(ui, url));
  } else {
    http::Request request = plain_get(url);
    request.on_head = [state](const http::Response& head) {
      if (head.status < 200 || head.status > 299) {
        // Returning false gives up the transfer. The status is kept because the client's own error
        // would not tell the reason.
        state->bad_status = head.status;
        return false;
      }
      if (auto len = head.header("content-length")) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(len->c_str(), &end, 10);
        // Accepts the length only if the whole header is a number; otherwise total stays 0.
        if (end && *end == '\0') state->total = v;
      }
      state->out = std::fopen(state->file.c_str(), "wb");
      if (!state->out) {
        const std::string err = os_error_text(std::error_code(errno, std::generic_category()));
        state->failure = localized_resource_text(
            state->ui, fmt::format("创建 FFmpeg 下载文件失败 {}: {}", display_path(state->file), err),
            fmt::format("Failed to create FFmpeg download file {}: {}", display_path(state->file), err));
        return false;
      }
      return true;
    };
    request.on_data = [state](std::string_view chunk) {
      if (!state->out) return false;
      if (std::fwrite(chunk.data(), 1, chunk.size(), state->out) != chunk.size()) {
        const std::string err = os_error_text(std::error_code(errno, std::generic_category()));
        state->failure = localized_resource_text(state->ui, "写入 FFmpeg 下载文件失败: " + err, "Failed to write FFmpeg download file: " + err);
        return false;
      }
      // Hashed only after the full chunk was written, so hash, byte count and file contents
      // advance together.
      state->sha.update(chunk);
      state->received += chunk.size();
      if (state->total != 0) {
        emit_progress(kToolName, "downloading", download_progress(state->received, state->total),
                      download_progress_text(state->ui, state->received, state->total));
      }
      return true;
    };
    auto outcome = co_await client().async_perform(std::move(request), asio::use_awaitable);
    // The file is finished whatever the outcome was, since it may have been opened before the
    // transfer failed.
    if (state->out) {
      // Every byte is on disk before extraction starts.
      const bool flushed = std::fflush(state->out) == 0 && ::fsync(fileno(state->out)) == 0;
      const bool closed = std::fclose(state->out) == 0;
      state->out = nullptr;
      // An earlier failure is kept, because it is the cause and a failing flush may only follow
      // from it.
      if ((!flushed || !closed) && !state->failure) {
        const std::string err = os_error_text(std::error_code(errno, std::generic_category()));
        state->failure = localized_resource_text(ui, "写入 FFmpeg 下载文件失败: " + err, "Failed to write FFmpeg download file: " + err);
      }
    }
    // The order matters: when a callback stopped the transfer, outcome may hold just a general
    // error, so the recorded reasons are looked at first. Address and checksum come last because
    // they need a completed response.
    if (state->failure) {
      failure = state->failure;
    } else if (state->bad_status) {
      failure = download_failed("HTTP " + status_text(state->bad_status));
    } else if (!outcome) {
      const auto& err = outcome.error();
      if (err.phase == http::ErrorPhase::Read) {
        failure = localized_resource_text(ui, "读取 FFmpeg 下载数据失败: " + err.text, "Failed to read FFmpeg download data: " + err.text);
      } else {
        failure = download_failed(err.text);
      }
    } else if (!outcome->effective_url.empty() && !url_allowed(outcome->effective_url)) {
      failure = download_failed(refused_address_text(ui, outcome->effective_url));
    } else if (auto expected = entry.platform_sha256(platform)) {
      const std::string actual = state->sha.hex();
      // hex yields lower case digits, so a manifest digest in upper case has to be lowered before
      // the comparison.
      if (lower(*expected) != actual) {
        failure = localized_resource_text(ui, fmt::format("FFmpeg 下载文件校验失败: 期望 SHA-256 {}，实际 {}", *expected, actual),
                                          fmt::format("FFmpeg download checksum mismatch: expected SHA-256 {}, got {}", *expected, actual));
      }
    }
  }
  if (failure) {
    fs::remove_all(download_dir, ec);
    emit_progress(kToolName, "error", -1, *failure);
    co_return std::unexpected(*failure);
  }

  emit_progress(kToolName, "extracting", 95, localized_resource_text(ui, "正在解压 FFmpeg", "Extracting FFmpeg"));
  auto installed = archive::install_tool_from_archive(state->file, tool_dir, entry, platform);
  // The archive is no longer needed whether or not the install worked, so the folder goes before
  // the result is examined.
  fs::remove_all(download_dir, ec);
  if (!installed) co_return std::unexpected(installed.error());

  if (!tool_dir_has_usable_media_tools(tool_dir)) {
    // Takes the version record away so that this directory does not present itself as a complete
    // install. The function still succeeds, and the final verification decides whether other tools
    // can stand in.
    fs::remove(tool_dir / versioning::kVersionFileName, ec);
    log::warn(kLogTarget, "{}",
              localized_resource_text(ui, "下载的 FFmpeg 资源包未提供完整可运行的媒体工具，将尝试使用系统工具兜底",
                                      "The downloaded FFmpeg package did not include a fully runnable media toolset; "
                                      "falling back to system tools"));
  }
  co_return std::expected<void, std::string>{};
}

// ui is taken by value because the coroutine outlives the call that creates it, and its helpers
// refer to this copy.
asio::awaitable<std::expected<ResourceBootstrapResult, std::string>> start_bootstrap(UiLanguage ui) {
  auto& cache = BOOTSTRAP_CACHE();
  co_await cache.lock.async_lock(asio::use_awaitable);
  const Unlock unlock{&cache.lock};
  // A caller that waited for another run finds that run's result here, including its updated flag,
  // and does no work of its own.
  if (cache.value) co_return *cache.value;

  const fs::path config_dir = config::get_app_config_dir();
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  if (ec) {
    co_return std::unexpected(localized_resource_text(
        ui, fmt::format("创建资源根目录失败 {}: {}", display_path(config_dir), os_error_text(ec)),
        fmt::format("Failed to create resource root directory {}: {}", display_path(config_dir), os_error_text(ec))));
  }
  emit_progress(run_name(ui), "checking", 0, localized_resource_text(ui, "开始检查本地媒体工具", "Checking local media tools"));

  const auto platform = platform_key();
  // This and the other fallbacks to local tools return without filling the cache, so a later call
  // goes through the checks again.
  if (!platform) {
    // No archive exists for this platform: settle for the local tools, as without an entry.
    co_return verify_media_tools(ui);
  }

  auto fetched = co_await fetch_manifest(ui);
  if (!fetched) {
    const std::string m = fetched.error();
    log::warn(kLogTarget, "获取资源版本清单失败，将尝试使用本地媒体工具: {}", m);
    auto local = verify_media_tools(ui);
    if (local) co_return *local;
    // With no tools to fall back on, the message carries both reasons: why the manifest failed and
    // why the local tools did.
    co_return std::unexpected(localized_resource_text(
        ui, fmt::format("获取资源版本清单失败: {}；本地媒体工具也不可用: {}", m, local.error()),
        fmt::format("Failed to fetch resource manifest: {}; local media tools are also unavailable: {}", m, local.error())));
  }
  auto it = fetched->tools.find("ffmpeg");
  if (it == fetched->tools.end()) co_return verify_media_tools(ui);
  const manifest::ToolManifest entry = it->second;

  const fs::path tool_dir = config_dir / "tools" / "ffmpeg";
  const std::string& platform_text = *platform;
  bool updated = false;
  auto should = versioning::should_update_tool("ffmpeg", entry, *platform, tool_dir);
  if (!should) co_return std::unexpected(should.error());

  // If versioning already asks for an update, the tools are not started. Otherwise a matching
  // version is not enough, and both programs must run from the managed directory.
  if (*should || !tool_dir_has_usable_media_tools(tool_dir)) {
    updated = true;
    emit_progress(kToolName, "checking", 30, localized_resource_text(ui, "检测到 FFmpeg 需要更新", "FFmpeg update required"));
    auto done = co_await download_and_install_ffmpeg(config_dir, tool_dir, entry, platform_text, ui);
    if (!done) co_return std::unexpected(done.error());
  } else {
    emit_progress(kToolName, "done", 90, localized_resource_text(ui, "FFmpeg 已是最新版本", "FFmpeg is already up to date"));
    auto verified = verify_media_tools(ui);
    // The directory check passed, yet the resolver's choice can still fail, so one fresh download
    // is tried before giving up.
    if (!verified) {
      log::warn(kLogTarget, "本地 FFmpeg 版本匹配但验证失败，将重新下载: {}", verified.error());
      updated = true;
      emit_progress(kToolName, "checking", 35,
                    localized_resource_text(ui, "本地 FFmpeg 验证失败，正在重新下载", "Local FFmpeg verification failed, redownloading"));
      auto done = co_await download_and_install_ffmpeg(config_dir, tool_dir, entry, platform_text, ui);
      if (!done) co_return std::unexpected(done.error());
    }
  }

  // Decides the run for both branches. After an install whose tools do not run, system tools found
  // by the resolver can still make it succeed.
  auto final_check = verify_media_tools(ui);
  if (!final_check) co_return std::unexpected(final_check.error());
  emit_progress(run_name(ui), "done", 100, localized_resource_text(ui, "资源检查完成", "Resource check complete"));
  ResourceBootstrapResult result{updated, final_check->ffmpeg, final_check->ffprobe};
  // Stored while the lock is still held and only after verification, so failures are not
  // remembered and the next call tries again.
  cache.value = result;
  co_return result;
}

}  // namespace lumetra::resources::bootstrap
