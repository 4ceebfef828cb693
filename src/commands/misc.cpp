// Small application commands: external links, the clipboard, the release page and the error-log zip.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "commands/misc.h"
#include "commands/table.h"
#include "config.h"
#include "platform/file_scope.h"
#include "distribution.h"
#include "platform/host.h"
#include "runtime.h"
#include "util/unicode.h"

namespace lumetra::commands {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Opens links through the platform host, writes text to the clipboard and packs the log files into
// a zip. The two link commands call the opener directly, while the clipboard and the archive run
// as jobs on the blocking pool. The archive job passes through compress_error_logs_in, which picks
// an unused name under a mutex, then adds files one by one and finishes the zip. Failures become
// bilingual texts built by pair_with.
constexpr std::string_view kReleasesPage = "https://github.com/lumetra-studio/lumetra-studio/releases/latest";

std::string pair_with(std::string_view zh, std::string_view en, std::string_view error) {
  return distribution::localized_with_error(zh, en, error);
}

asio::awaitable<Answer> open_external(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto url, args.required<std::string>("url"));
  const std::string target = external_url(url);
  if (auto r = platform::host().opener->open_url(target); !r) {
    co_return std::unexpected(pair_with("打开链接失败", "Failed to open link", r.error()));
  }
  co_return Json(nullptr);
}

asio::awaitable<Answer> check_for_updates(Call call) {
  const std::string page(kReleasesPage);
  if (auto r = platform::host().opener->open_url(page); !r) {
    co_return std::unexpected(pair_with("打开更新页面失败", "Failed to open the update page", r.error()));
  }
  co_return Json(nullptr);
}

asio::awaitable<Answer> copy_text_to_clipboard(Call call) {
  Args args(call);
  LUMETRA_CO_TRY(auto text, args.required<std::string>("text"));
  // The return type is written out because the branches return different types, an unexpected text
  // and a Json, which could not be deduced as one.
  auto job = [text = std::move(text)]() -> Answer {
    // The pointer may be null when the host offers no clipboard, and that is answered as an access
    // failure, separate from a failed write.
    platform::Clipboard* clipboard = platform::host().clipboard;
    if (!clipboard) {
      return std::unexpected(pair_with("访问系统剪贴板失败", "Failed to access the system clipboard", "no clipboard"));
    }
    if (auto r = clipboard->write_text(text); !r) {
      return std::unexpected(pair_with("写入系统剪贴板失败", "Failed to write to the system clipboard", r.error()));
    }
    return Json(true);
  };
  auto joined = co_await runtime::run_blocking(std::move(job));
  if (!joined) co_return std::unexpected(pair_with("剪贴板任务执行失败", "Failed to run the clipboard task", joined.error().text));
  // The job already produced a complete Answer, so its value or error passes through as it is;
  // only a failed join gets its own text above.
  co_return std::move(*joined);
}

asio::awaitable<Answer> compress_error_logs(Call call) {
  auto job = [] { return compress_error_logs_in(config::get_log_dir(), config::get_crash_log_path()); };
  auto joined = co_await runtime::run_blocking(std::move(job));
  if (!joined) {
    co_return std::unexpected(pair_with("日志压缩任务执行失败", "Failed to run the log compression task", joined.error().text));
  }
  // Two layers are unpacked in turn: the join was tested above, and this tests the archive's own
  // outcome, whose text is already localized.
  if (!*joined) co_return std::unexpected(std::move(joined->error()));
  // Must happen before the answer goes out, so that the path is already in scope when the caller
  // receives it.
  platform::file_scope().add_own_file(**joined);  // the page uploads it
  co_return Json(display_path(**joined));
}

// --- the archive job ---

std::string archive_error(archive* a) {
  // libarchive returns null when it has no message stored, and building a std::string from null is
  // undefined, hence the fallback text.
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

// The name uses local time and is only as fine as one second: a run at 14:07:09 ends in
// "-140709.zip". compress_error_logs_in relies on this when it waits for a free name.
std::string archive_name_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return std::string("Lumetra-error-log-") + buf + ".zip";
}

// Two runs in one second would share a name and the second would truncate the first archive.
std::mutex g_archive_mutex;

// Frees the libarchive handle on every way out of the function. Code that frees the handle earlier
// must set the pointer to null, or it would be freed twice.
struct ArchiveWriter {
  archive* a = archive_write_new();
  ~ArchiveWriter() {
    if (a) archive_write_free(a);
  }
};

// Answers true when the file was written, false when it was no longer a regular file, and an error
// text when packing has to stop. The caller counts only the true answers.
std::expected<bool, std::string> add_file_to_zip(archive* a, const fs::path& path, const std::string& entry_name) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;  // gone since listing: skipped silently
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);

  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname_utf8(entry, entry_name.c_str());
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  // The entry carries the time of packing, not the log file's own modification time.
  archive_entry_set_mtime(entry, std::time(nullptr), 0);
  // The size stays unset: a log that grows while we copy it is taken as far as we read it.
  const int header = archive_write_header(a, entry);
  archive_entry_free(entry);
  // Warnings do not stop the archive: libarchive's codes fall as they get worse, so only results
  // below ARCHIVE_WARN count as failures.
  if (header < ARCHIVE_WARN) {
    if (fd >= 0) ::close(fd);
    return std::unexpected(pair_with("写入日志压缩包失败", "Failed to write the log archive", archive_error(a)));
  }
  if (fd < 0) {
    const std::string why = os_error_text(std::error_code(errno, std::generic_category()));
    return std::unexpected(pair_with("读取日志文件失败", "Failed to read the log file", display_path(path) + ": " + why));
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so the same read is tried again.
      if (errno == EINTR) continue;
      // The reason is taken before the close, which could overwrite errno.
      const std::string why = os_error_text(std::error_code(errno, std::generic_category()));
      ::close(fd);
      return std::unexpected(pair_with("复制日志文件失败", "Failed to copy the log file", display_path(path) + ": " + why));
    }
    if (archive_write_data(a, buffer.data(), static_cast<size_t>(n)) < 0) {
      const std::string why = archive_error(a);
      ::close(fd);
      return std::unexpected(pair_with("复制日志文件失败", "Failed to copy the log file", display_path(path) + ": " + why));
    }
  }
  ::close(fd);
  return true;
}

}  // namespace

std::string external_url(std::string_view url) {
  if (url.starts_with("http://") || url.starts_with("https://")) return std::string(url);
  return "https://" + std::string(url);
}

// Uses two error codes on purpose: ec ends the whole listing, while type_ec only drops the one
// entry whose type cannot be read. If the listing breaks midway, the files found so far are still
// returned.
std::vector<fs::path> collect_log_files(const fs::path& log_dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(log_dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (fs::is_regular_file(it->path(), type_ec)) out.push_back(it->path());
  }
  // Directory order is unspecified, so sorting gives the archive a repeatable order of entries.
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return out;
}

std::expected<fs::path, std::string> compress_error_logs_in(const fs::path& log_dir, const fs::path& crash_log) {
  std::error_code ec;
  fs::create_directories(log_dir, ec);
  if (ec) return std::unexpected(pair_with("创建日志目录失败", "Failed to create the log directory", os_error_text(ec)));

  // Held from the choice of the name until the archive is finished, so a second run in this
  // process sees the first file and picks another name. The wait below also happens under this
  // lock.
  std::lock_guard lock(g_archive_mutex);
  fs::path archive_path = log_dir / archive_name_now();
  while (fs::exists(archive_path, ec)) {
    // Wait for the next second rather than truncate an archive made a moment ago.
    const auto now = std::chrono::system_clock::now();
    // The extra millisecond guards the exact boundary: at 12.000 a plain ceil would give 12 again
    // and the loop would not wait, whereas 12.001 rounds up to 13. At 12.300 the result is 13 as
    // well.
    const auto next = std::chrono::ceil<std::chrono::seconds>(now + std::chrono::milliseconds(1));
    std::this_thread::sleep_until(next);
    archive_path = log_dir / archive_name_now();
  }

  // archive_write_open_fd does not take over the descriptor, so this function has to close it
  // itself on each way out.
  const int fd = ::open(archive_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    const std::string why = os_error_text(std::error_code(errno, std::generic_category()));
    return std::unexpected(
        pair_with("创建日志压缩包失败", "Failed to create the log archive", display_path(archive_path) + ": " + why));
  }
  ArchiveWriter writer;
  archive* a = writer.a;
  // The format and compression must be set before the archive is opened; the chain stops at the
  // first step that fails.
  if (archive_write_set_format_zip(a) != ARCHIVE_OK || archive_write_zip_set_compression_deflate(a) != ARCHIVE_OK ||
      archive_write_open_fd(a, fd) != ARCHIVE_OK) {
    const std::string why = archive_error(a);
    ::close(fd);
    return std::unexpected(
        pair_with("创建日志压缩包失败", "Failed to create the log archive", display_path(archive_path) + ": " + why));
  }
  // Frees the handle before closing the descriptor, because freeing an unfinished archive can
  // still write to it. The pointer is then cleared so that ArchiveWriter does not free it again.
  // The error text is built before the call, while the handle is still valid.
  auto fail = [&](std::string text) -> std::expected<fs::path, std::string> {
    archive_write_free(a);
    writer.a = nullptr;
    ::close(fd);
    return std::unexpected(std::move(text));
  };

  std::size_t added = 0;
  for (const auto& file : collect_log_files(log_dir)) {
    // The archive being written already lies in log_dir and so appears in its own listing; it must
    // be skipped or it would be packed into itself.
    if (file == archive_path || file.extension() == ".zip") continue;  // earlier archives are never packed
    std::string name = file.filename().string();
    // Entry names are stored as UTF-8, so a file name that is not valid UTF-8 is replaced by the
    // profile's log file name.
    if (name.empty() || !util::is_valid_utf8(name)) name = distribution::profile().logFile;
    auto r = add_file_to_zip(a, file, "logs/" + name);
    if (!r) return fail(std::move(r.error()));
    if (*r) ++added;
  }
  if (fs::exists(crash_log, ec)) {
    auto r = add_file_to_zip(a, crash_log, "crash.log");
    if (!r) return fail(std::move(r.error()));
    if (*r) ++added;
  }
  // Counts files actually packed, not files listed, so logs that vanished in between also lead
  // here. The note keeps the zip from being empty.
  if (added == 0) {
    static constexpr std::string_view kReadme = "No log files were found.\n";
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, "README.txt");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The size can be given here because the text is fixed, unlike a log that may still grow.
    archive_entry_set_size(entry, static_cast<la_int64_t>(kReadme.size()));
    archive_entry_set_mtime(entry, std::time(nullptr), 0);
    const int header = archive_write_header(a, entry);
    archive_entry_free(entry);
    if (header < ARCHIVE_WARN || archive_write_data(a, kReadme.data(), kReadme.size()) < 0) {
      return fail(pair_with("写入日志压缩包失败", "Failed to write the log archive", archive_error(a)));
    }
  }
  // Closing writes the zip's directory at the end, so an error can still appear here, for example
  // on a full disk. It must come before the descriptor is closed.
  if (archive_write_close(a) != ARCHIVE_OK) {
    return fail(pair_with("完成日志压缩包失败", "Failed to finish the log archive", archive_error(a)));
  }
  ::close(fd);
  return archive_path;
}

// Makes the four handlers callable under these names; all of them are coroutines, including the
// two that never suspend.
void register_misc_commands(CommandTable& table) {
  table.add_async("open_external", open_external);
  table.add_async("copy_text_to_clipboard", copy_text_to_clipboard);
  table.add_async("check_for_updates", check_for_updates);
  table.add_async("compress_error_logs", compress_error_logs);
}

}  // namespace lumetra::commands
