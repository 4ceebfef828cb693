// Self-update: the update manifest, the download with progress, the minisign check and the install.
// An archive whose signature does not verify is never written anywhere.
#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <sys/stat.h>

#include <mutex>

#include "build_config.h"
#include "config.h"
#include "log.h"
#include "gtk_host.h"
#include "minisign.h"
#include "util/http_client.h"
#include "util/unicode.h"

namespace lumetra::platform::gtk {

namespace {
constexpr std::string_view kTarget = "lumetra_lib::updater";

struct PendingUpdate {
  std::string rid;
  std::string version;
  std::string url;
  std::string signature;
};
// Guards g_pending and g_next_rid. It is not held during a download or a progress call, so a slow
// transfer does not block a new check.
std::mutex g_mutex;
// The update found by the latest successful check. A newer find replaces it, after which the older
// rid is refused.
std::optional<PendingUpdate> g_pending;
int g_next_rid = 1;

struct Download {
  std::string body;
  const std::function<void(const Json&)>* progress = nullptr;
  bool started = false;
  // Largest body accepted, in bytes; 0 means no limit.
  std::size_t limit = 0;
};

// libcurl's write callback: collects the body and reports each piece. It runs inside
// curl_easy_perform, so progress is called on the thread that called fetch, and a slow progress
// function slows the transfer.
size_t on_data(char* data, size_t size, size_t n, void* user) {
  auto* d = static_cast<Download*>(user);
  const size_t len = size * n;
  // Returning fewer bytes than were offered makes libcurl abort with a write error, which fetch
  // reports. With a limit of 1048576 and 1048000 bytes held, a piece of 1000 is refused before it
  // is stored.
  if (d->limit && d->body.size() + len > d->limit) return 0;
  d->body.append(data, len);
  // The length is that of this piece alone, so the receiver has to add the pieces up to get a
  // total.
  if (d->progress) (*d->progress)(Json{{"event", "Progress"}, {"data", {{"chunkLength", len}}}});
  return len;
}

std::expected<std::string, std::string> fetch(const std::string& url, Download& d) {
  // Plain http is accepted for loopback addresses alone. The scheme is compared in lower case
  // because URL schemes are case-insensitive.
  if (!util::ascii_lower(url).starts_with("https://") && !util::http::is_loopback_http_url(url)) {
    return std::unexpected("refused to download over an insecure address: " + url);
  }
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(std::string("curl unavailable"));
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // The check above sees the first URL only. This makes redirects go to https, so a download
  // cannot drop to plain http on the way.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "lumetra-updater/" LUMETRA_APP_VERSION);
  if (d.progress) {
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  }
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // The handle is released before the results are examined, so none of the returns below has to
  // free it. The status was copied out first.
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(rc)));
  if (status < 200 || status >= 300) return std::unexpected("download failed with status " + std::to_string(status));
  // Moves the body out, which leaves d without its data; each download starts with a fresh
  // Download.
  return std::move(d.body);
}

std::string platform_key() { return "linux-x86_64"; }

// Replaces the running executable with the archive's file of the same name.
std::expected<void, std::string> install_archive(const std::string& archive_bytes) {
  std::error_code ec;
  // The kernel's link names the real file, so a program started through a symbolic link has its
  // target replaced and not the link.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the running program: " + ec.message());
  archive* a = archive_read_new();
  archive_read_support_filter_all(a);
  archive_read_support_format_all(a);
  if (archive_read_open_memory(a, archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK) {
    std::string e = archive_error_string(a) ? archive_error_string(a) : "unreadable archive";
    archive_read_free(a);
    return std::unexpected(e);
  }
  std::optional<std::string> program;
  archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname(entry);
    if (!name || archive_entry_filetype(entry) != AE_IFREG) continue;
    // Directories inside the archive do not matter: for a program at /opt/x/app, the entry
    // "pkg/bin/app" matches. The first regular file with that name is taken.
    if (std::filesystem::path(name).filename() != exe.filename()) continue;
    std::string bytes;
    char buf[65536];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    // A read error leaves program unset, so a partly unpacked file is not installed.
    if (n < 0) break;
    program = std::move(bytes);
    break;
  }
  archive_read_free(a);
  if (!program) return std::unexpected("the update archive holds no " + exe.filename().string());
  // The new program is written in full under another name first. Writing into the running
  // executable would fail on Linux, and a failure halfway would leave no usable program.
  const auto tmp = config::temporary_sibling(exe);
  if (auto r = config::atomic_write(tmp, *program); !r) return std::unexpected(r.error().display());
  ::chmod(tmp.c_str(), 0755);
  // The rename swaps the file in one step, after its mode has been set. The running process keeps
  // the old file open, so the new version takes effect at the next start.
  std::filesystem::rename(tmp, exe, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return std::unexpected("cannot replace the program: " + ec.message());
  }
  return {};
}
}  // namespace

std::expected<Json, std::string> updater_check() {
  const auto endpoint = manifest::update_check_endpoint();
  if (endpoint.empty()) return std::unexpected(std::string("no update endpoint"));
  Download d;
  // 1 MiB, ample for a manifest, so an endless answer cannot fill the memory.
  d.limit = 1 << 20;
  auto body = fetch(endpoint, d);
  if (!body) return std::unexpected(body.error());
  auto parsed = util::parse(*body);
  if (!parsed || !parsed->is_object()) return std::unexpected(std::string("invalid update manifest"));
  const Json& m = *parsed;
  const std::string version = m.value("version", "");
  auto remote = manifest::parse_semver(version);
  if (!remote) return std::unexpected("invalid version in the update manifest: " + version);
  // A null result means there is nothing to install. An equal version counts as current, and an
  // older one is not offered.
  if (*remote <= context().package.version) return Json(nullptr);
  auto platforms = m.find("platforms");
  if (platforms == m.end() || !platforms->is_object() || !platforms->contains(platform_key())) {
    return std::unexpected("the update has no build for " + platform_key());
  }
  const Json& p = (*platforms)[platform_key()];
  if (!p.is_object() || !p.contains("url") || !p.contains("signature") || !p["url"].is_string() || !p["signature"].is_string()) {
    return std::unexpected(std::string("invalid platform entry in the update manifest"));
  }
  std::lock_guard lock(g_mutex);
  g_pending = PendingUpdate{std::to_string(g_next_rid++), version, p["url"].get<std::string>(), p["signature"].get<std::string>()};
  // The page gets the rid as a number, while updater_download_and_install compares it as text.
  return Json{{"rid", std::stoi(g_pending->rid)},
              {"currentVersion", context().config.version},
              {"version", version},
              {"date", m.contains("pub_date") ? m["pub_date"] : Json(nullptr)},
              {"body", m.contains("notes") ? m["notes"] : Json(nullptr)}};
}

// Installs the update that an earlier updater_check found, named by its rid. It blocks until the
// download, the check and the install are done. The pending entry stays after a failure, so the
// same rid can be tried again.
std::expected<void, std::string> updater_download_and_install(const std::string& rid,
                                                              const std::function<void(const Json&)>& progress) {
  PendingUpdate update;
  {
    std::lock_guard lock(g_mutex);
    if (!g_pending || g_pending->rid != rid) return std::unexpected(std::string("no such update: ") + rid);
    // Works on a copy, so a check that replaces g_pending during the download does not change the
    // URL or the signature used here.
    update = *g_pending;
  }
  progress(Json{{"event", "Started"}, {"data", {{"contentLength", nullptr}}}});
  Download d;
  d.progress = &progress;
  // 2 GiB. The archive is held in memory as a whole, because its signature has to be verified
  // before anything is unpacked.
  d.limit = std::size_t(1) << 31;
  auto archive = fetch(update.url, d);
  if (!archive) return std::unexpected(archive.error());
  progress(Json{{"event", "Finished"}});
  // Has to stay ahead of install_archive, which unpacks and installs whatever it is given.
  // "Finished" has been sent by now and means that the download is complete, not that the update
  // was accepted.
  if (auto ok = minisign::verify(*archive, update.signature, manifest::updater_pubkey()); !ok) {
    log::error(kTarget, "update {} refused: {}", update.version, ok.error());
    return std::unexpected("the update's signature is invalid: " + ok.error());
  }
  if (auto r = install_archive(*archive); !r) return std::unexpected(r.error());
  log::info(kTarget, "update {} installed", update.version);
  return {};
}

}  // namespace lumetra::platform::gtk
