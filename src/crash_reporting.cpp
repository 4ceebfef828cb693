/*
 * Turns a fatal signal, an uncaught exception or a bare std::terminate into a text block in
 * crash.log and on standard error, then into a Sentry event posted by a background thread.
 * install_crash_hook routes these crashes into crash_log_hook, which writes locally before it
 * calls capture, so the log does not depend on the network. start publishes one Sender through
 * g_sender; without a usable DSN that pointer stays null and crashes are only logged. Tags and
 * user live in scope(), are filled ahead of time and are copied into an event when it is built. A
 * thread-local flag keeps a terminate that ends in an abort from being reported twice.
 */
#include "crash_reporting.h"

#define BOOST_STACKTRACE_USE_BACKTRACE
#include <boost/stacktrace.hpp>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <deque>
#include <exception>
#include <filesystem>
#include <link.h>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "build_config.h"
#include "config.h"
#include "distribution.h"
#include "util/unicode.h"

namespace lumetra::crash_reporting {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOsName = "linux";
constexpr const char* kOsFamily = "unix";
#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "unknown";
#endif

// ---------------------------------------------------------------- scope

struct Scope {
  // Guards both fields below. Writers hold it briefly, while current_scope only tries for it,
  // because it may run in the middle of a crash.
  std::mutex mutex;
  std::map<std::string, std::string> tags;
  std::optional<SentryUser> user;
};

Scope& scope() {
  static auto* s = new Scope();  // never destroyed: crashes may happen during exit
  return *s;
}

// ---------------------------------------------------------------- destination

struct Dsn {
  // Kept verbatim because build_envelope repeats it in the envelope header.
  std::string raw;
  std::string public_key;
  std::string envelope_url;
};

// Returns nothing for any text that lacks a scheme, key, host or project. With key k, host h and
// path /a/42 the URL path becomes /a/api/42/envelope/.
std::optional<Dsn> parse_dsn(const std::string& text) {
  // {scheme}://{public_key}@{host}[:port]/{path/}{project_id}
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  const std::string scheme = text.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::string rest = text.substr(scheme_end + 3);
  const auto at = rest.find('@');
  const auto slash = rest.find('/');
  // An @ after the first slash belongs to the path and does not mark the end of a key.
  if (at == std::string::npos || slash == std::string::npos || at > slash) return std::nullopt;
  std::string key = rest.substr(0, at);
  // k:s is cut to k, so the auth header carries just the public part.
  if (const auto colon = key.find(':'); colon != std::string::npos) key.resize(colon);
  const std::string host = rest.substr(at + 1, slash - at - 1);
  std::string path = rest.substr(slash);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The path starts with a slash, so rfind always succeeds. /a/42 splits into prefix /a and
  // project 42, /42 gives an empty prefix, and a bare / gives an empty project, which is refused
  // below.
  const auto last = path.rfind('/');
  const std::string project = path.substr(last + 1);
  const std::string prefix = path.substr(0, last);
  if (key.empty() || host.empty() || project.empty()) return std::nullopt;
  return Dsn{text, key, fmt::format("{}://{}{}/api/{}/envelope/", scheme, host, prefix, project)};
}

// ---------------------------------------------------------------- sender

// Sends envelopes from a background thread of its own, one at a time, in order.
class Sender {
 public:
  // The detached thread keeps using this object, so a Sender must never be destroyed once built.
  // libcurl is initialised before the thread that uses it starts.
  explicit Sender(Dsn dsn) : dsn_(std::move(dsn)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::thread([this] { loop(); }).detach();
  }

  // Only queues the envelope. A process about to end has to call flush afterwards to give the
  // thread time to send it.
  void enqueue(std::string envelope) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(envelope));
    }
    wake_.notify_all();
  }

  // True means that the queue drained in time, not that a server accepted anything, since send
  // drops its results. busy_ belongs to the condition because loop removes an envelope before
  // sending it: an empty queue alone could still mean a request in flight.
  bool flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
  }

  // Needs no lock: dsn_ is set in the constructor and does not change afterwards.
  const Dsn& dsn() const { return dsn_; }

 private:
  void loop() {
    pthread_setname_np(pthread_self(), "crash-report");
    // Alternate signal stacks are per thread, so this thread needs its own to report a stack
    // overflow.
    install_thread_signal_stack();
    for (;;) {
      std::string envelope;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        envelope = std::move(queue_.front());
        queue_.pop_front();
        // Set under the same lock as the pop, so flush cannot catch a moment with an empty queue
        // and a sender that looks idle.
        busy_ = true;
      }
      send(envelope);  // failures are the client's business; nothing reaches the user
      {
        std::lock_guard lock(mutex_);
        busy_ = false;
      }
      idle_.notify_all();
    }
  }

  // Blocks the sender thread for at most five seconds per envelope. That is longer than the two
  // seconds capture waits, so the end of the process can cut off a slow request.
  void send(const std::string& envelope) {
    CURL* curl = curl_easy_init();
    if (!curl) return;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
    const std::string auth = fmt::format("X-Sentry-Auth: Sentry sentry_version=7, sentry_client=lumetra-crash/{}, sentry_key={}",
                                         distribution::kAppVersion, dsn_.public_key);
    headers = curl_slist_append(headers, auth.c_str());
    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip while crashing
    curl_easy_setopt(curl, CURLOPT_URL, dsn_.envelope_url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl does not copy this buffer. The envelope has to live until curl_easy_perform returns,
    // which it does as a local of loop.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 3000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    // Keeps libcurl from using signals for its timeouts, which would not suit a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Discards the response body, which libcurl would otherwise print on standard output. The
    // unary plus makes the lambda a plain function pointer, as a variadic call needs.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
    curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  }

  Dsn dsn_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::string> queue_;
  bool busy_ = false;
};

std::atomic<Sender*> g_sender{nullptr};  // leaked on purpose: it must outlive every crash
// start writes this and the rate below before it publishes the first sender, and the atomic store
// makes them visible to whichever thread crashes later.
std::string g_release;
// Compared only with zero: 0.5 sends a crash just as 1.0 does, and 0 turns sending off.
double g_sample_rate = 1.0;

// ---------------------------------------------------------------- event

std::string random_hex32() {
  // Four 32-bit values of eight digits each give the 32 hex digits of an event id; zero padding
  // keeps the length fixed.
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 4; ++i) out += fmt::format("{:08x}", rd());
  return out;
}

// Expects a time from 1970 on: 1500 ms gives 1970-01-01T00:00:01.500Z.
std::string rfc3339_utc(std::chrono::system_clock::time_point tp) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms % 1000);
}

// Records where each ELF object is loaded right now. Load addresses can change from run to run, so
// the raw frame addresses in the event only make sense next to this list.
Json loaded_images() {
  Json images = Json::array();
  dl_iterate_phdr(
      +[](dl_phdr_info* info, size_t, void* data) -> int {
        auto& out = *static_cast<Json*>(data);
        // Spans the loadable segments from the lowest start to the highest end, gaps included:
        // 0x1000 bytes at offset 0 and 0x500 bytes at 0x2000 give a size of 0x2500. Without such a
        // segment hi stays 0 and the object is skipped.
        std::uintptr_t lo = UINTPTR_MAX, hi = 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          lo = std::min<std::uintptr_t>(lo, info->dlpi_addr + ph.p_vaddr);
          hi = std::max<std::uintptr_t>(hi, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
        }
        // Zero moves on to the next object; any other value would end the walk.
        if (hi <= lo) return 0;
        Json image = Json::object();
        image["type"] = "elf";
        // The main program is listed with an empty name.
        image["code_file"] = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : "<main>";
        image["image_addr"] = fmt::format("0x{:x}", lo);
        image["image_size"] = hi - lo;
        out.push_back(std::move(image));
        return 0;
      },
      &images);
  return images;
}

Json build_event(const CrashDetails& details, const std::string& type, const boost::stacktrace::stacktrace& trace) {
  Json event = Json::object();
  event["event_id"] = random_hex32();
  event["timestamp"] = rfc3339_utc(std::chrono::system_clock::now());
  event["platform"] = "native";
  event["level"] = "fatal";
  event["release"] = g_release;
  // If the scope lock cannot be had, the tags come back empty and the user is absent, but the
  // event is still built.
  Json scope_json = current_scope();
  event["tags"] = scope_json["tags"];
  if (scope_json.contains("user")) event["user"] = scope_json["user"];
  Json frames = Json::array();
  for (auto it = trace.rbegin(); it != trace.rend(); ++it) {  // oldest caller first
    Json frame = Json::object();
    // The address is recorded for each frame. Function name and source position depend on symbols
    // and debug data, and are left out when they cannot be resolved.
    frame["instruction_addr"] = fmt::format("0x{:x}", reinterpret_cast<std::uintptr_t>(it->address()));
    const std::string name = it->name();
    if (!name.empty()) frame["function"] = name;
    const std::string file = it->source_file();
    if (!file.empty()) {
      frame["filename"] = file;
      frame["lineno"] = it->source_line();
    }
    frames.push_back(std::move(frame));
  }
  Json exception = Json::object();
  exception["type"] = type;
  exception["value"] = details.message;
  exception["mechanism"] = Json{{"type", "panic"}, {"handled", false}};
  exception["stacktrace"] = Json{{"frames", std::move(frames)}};
  event["exception"] = Json{{"values", Json::array({std::move(exception)})}};
  Json os = Json::object();
  os["name"] = "Linux";
  if (utsname u{}; uname(&u) == 0) {
    os["version"] = u.release;
    os["kernel_version"] = u.version;
  }
  event["contexts"] = Json{{"os", std::move(os)}, {"device", Json{{"arch", kArch}}}};
  event["debug_meta"] = Json{{"images", loaded_images()}};
  return event;
}

// Builds three lines: envelope header, item header and payload. The payload is serialised first
// because the item header states its exact size in bytes. The event must already hold its
// event_id.
std::string build_envelope(const Dsn& dsn, const Json& event) {
  const std::string payload = util::dump_compact(event);
  Json header = Json::object();
  header["event_id"] = event["event_id"];
  header["dsn"] = dsn.raw;
  header["sent_at"] = rfc3339_utc(std::chrono::system_clock::now());
  Json item = Json::object();
  item["type"] = "event";
  item["length"] = payload.size();
  item["content_type"] = "application/json";
  return util::dump_compact(header) + "\n" + util::dump_compact(item) + "\n" + payload + "\n";
}

// Waits up to two seconds, because the process is about to end. If the sender's own thread crashed
// inside send, busy_ stays set and the wait simply runs out. Exceptions are dropped: the local log
// is already written and the crash has to run its course.
void capture(const CrashDetails& details, const std::string& type, const boost::stacktrace::stacktrace& trace) {
  Sender* sender = g_sender.load();
  if (!sender || g_sample_rate <= 0.0) return;
  try {
    sender->enqueue(build_envelope(sender->dsn(), build_event(details, type, trace)));
    sender->flush(std::chrono::seconds(2));
  } catch (...) {
  }
}

// ---------------------------------------------------------------- the hook

std::atomic<std::uint64_t> g_next_thread_id{1};
// Zero means not numbered yet; real numbers start at 1.
thread_local std::uint64_t t_thread_id = 0;
// Never cleared. Once a thread has reported, further terminates or signals on it skip the report
// and go straight to the earlier handler.
thread_local bool t_in_crash = false;
// Zero until install_crash_hook runs. No thread has that id, so thread_name calls nobody "main"
// before then.
pid_t g_main_tid = 0;
char g_main_name[32] = {0};
std::terminate_handler g_previous_terminate = nullptr;

// Numbers follow the order in which threads first ask for one, not the order in which they were
// created.
std::uint64_t thread_number() {
  if (t_thread_id == 0) t_thread_id = g_next_thread_id.fetch_add(1);
  return t_thread_id;
}

std::string thread_name() {
  if (static_cast<pid_t>(syscall(SYS_gettid)) == g_main_tid) return "main";
  char name[32] = {0};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "unnamed";
  // Threads that never named themselves carry the process's name.
  if (std::string_view(name) == g_main_name) return "unnamed";
  return name;
}

std::string system_info() {
  try {
    std::error_code ec;
    // The error_code form matters because the working directory may have been deleted; the report
    // then says "unknown" instead of losing the whole section.
    const fs::path cwd = fs::current_path(ec);
    return fmt::format("OS: {} ({})\nArch: {}\nApp Version: {}\nWorking Dir: {}\nThread: {} (ID: ThreadId({}))",
                       kOsName, kOsFamily, kArch, distribution::kAppVersion,
                       ec ? std::string("unknown") : display_path(cwd), thread_name(), thread_number());
  } catch (...) {
    return "Failed to get system info";
  }
}

// Falls back to plain epoch time if local formatting throws: 1500 ms becomes unix:1.500.
std::string safe_timestamp() {
  const auto now = std::chrono::system_clock::now();
  try {
    return crash_timestamp(now);
  } catch (...) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    if (ms < 0) return "unknown";
    return fmt::format("unix:{}.{:03}", ms / 1000, ms % 1000);
  }
}

// Loops because write may take only part of the text. An error or a zero return ends it quietly,
// as a crashing process has nobody to tell.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A stack overflow has tens of thousands of frames and an exception text can hold a whole reply: one
// block stays small enough to read and never fills the disk.
constexpr std::size_t kMaxFrames = 128;
// The message precedes the stack trace in the block, and the block is cut from its end, so this
// smaller limit keeps a long message from pushing the trace out.
constexpr std::size_t kMaxMessageBytes = 8 * 1024;
constexpr std::size_t kMaxBlockBytes = 128 * 1024;

// The limit applies to the kept text; the note comes on top. With limit 4, "abcé" has 5 bytes and
// the cut would fall inside é, so end moves back to 3 and the result is "abc… (2 bytes cut)".
std::string cut_text(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  const std::size_t total = text.size();
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // whole characters only
  text.resize(end);
  text += fmt::format("… ({} bytes cut)", total - end);
  return text;
}

// Appends the block to crash.log; `announce` prints where it went on standard error.
bool append_to_crash_log(const std::string& block, bool announce = true) {
  // Stays empty if finding the log path throws, which is what the check below catches. A folder
  // that could not be created shows up as a failed open instead.
  fs::path path;
  try {
    path = config::get_crash_log_path();
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
  } catch (...) {
  }
  if (path.empty()) return false;
  // O_APPEND puts each write at the current end of the file, so another thread or process logging
  // at the same time is not overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  write_all(fd, block);
  if (announce) write_all(STDERR_FILENO, "\nCrash log saved to: " + display_path(path) + "\n");
  ::close(fd);
  return true;
}

// Appends the block to crash.log and prints it on standard error; then the event goes out.
void crash_log_hook(std::string message, const std::string& type) {
  const boost::stacktrace::stacktrace trace(0, kMaxFrames);  // always, whatever the environment says
  CrashDetails details;
  details.timestamp = safe_timestamp();
  details.system_info = system_info();
  details.message = cut_text(std::move(message), kMaxMessageBytes);
  details.file = "<unknown>";
  // The innermost frame outside this hook and the runtime is where the crash happened.
  try {
    for (const auto& frame : trace) {
      const std::string file = frame.source_file();
      // Without debug data the source file is empty for each frame, and the location stays
      // "<unknown>".
      if (file.empty() || file.ends_with("crash_reporting.cpp")) continue;
      details.file = file;
      details.line = static_cast<unsigned>(frame.source_line());
      break;
    }
  } catch (...) {
  }
  // Each step has its own fallback, so a failure to resolve symbols still leaves a block with the
  // time and the message.
  try {
    details.stack_trace = boost::stacktrace::to_string(trace);
  } catch (...) {
    details.stack_trace = "<stack trace unavailable>\n";
  }
  std::string block;
  try {
    block = format_crash_block(details);
  } catch (...) {
    block = "\n[CRASH REPORT] " + details.timestamp + "\nMessage: " + details.message + "\n";
  }
  // Cutting removes the closing rule and its line feed, so one is added to keep the next block on
  // its own line.
  if (block.size() > kMaxBlockBytes) block = cut_text(std::move(block), kMaxBlockBytes) + "\n";

  // Disk first, then standard error, then the network: the slowest and least certain step comes
  // last.
  const bool saved = append_to_crash_log(block);
  (void)saved;
  write_all(STDERR_FILENO, block + "\n");
  capture(details, type, trace);
}

// Returns the mangled name if decoding fails. __cxa_demangle allocates with malloc, hence the
// free, which accepts null.
std::string demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = (status == 0 && out) ? out : name;
  std::free(out);
  return text;
}

// Reports the active exception, if there is one, then passes control to the earlier handler. A
// terminate handler must not return, so abort closes the path; its SIGABRT reaches on_signal,
// where t_in_crash suppresses a second report.
void on_terminate() {
  if (!t_in_crash) {
    t_in_crash = true;
    std::string message = "std::terminate called without an active exception";
    std::string type = "terminate";
    if (auto current = std::current_exception()) {
      // An exception_ptr cannot be inspected directly; rethrowing it lets the catch clauses sort
      // it by type.
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        message = e.what();
        type = demangle(typeid(e).name());
      } catch (...) {
        // The C++ runtime still knows the type of a thrown value that is no std::exception: throw
        // 42 is reported as "uncaught exception of type int".
        const std::type_info* info = abi::__cxa_current_exception_type();
        type = info ? demangle(info->name()) : "unknown";
        message = "uncaught exception of type " + type;
      }
    }
    crash_log_hook(std::move(message), type);
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// Entry i belongs to kSignals[i]; install_crash_hook fills it and on_signal restores from it by
// the same index.
struct sigaction g_previous_actions[std::size(kSignals)];

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
  }
}

void on_signal(int sig, siginfo_t* info, void*) {
  // Hand the signal back to whoever had it before once our block is written.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] == sig) sigaction(sig, &g_previous_actions[i], nullptr);
  }
  if (!t_in_crash) {  // an abort after a reported terminate is the same crash
    t_in_crash = true;
    std::string message = fmt::format("fatal signal {} ({}): {}", sig, signal_name(sig), strsignal(sig));
    // si_addr is the faulting address for the hardware signals but has no meaning for an abort.
    if (sig != SIGABRT && info) message += fmt::format(" at address 0x{:x}", reinterpret_cast<std::uintptr_t>(info->si_addr));
    crash_log_hook(std::move(message), signal_name(sig));
  }
  // The signal is blocked while its own handler runs, so this one stays pending until the return
  // and then meets the action restored above. With the default action that ends the process with
  // the right signal status.
  raise(sig);
}

// Room to report a stack overflow; mapped lazily, so an idle thread costs address space only.
constexpr std::size_t kAltStackSize = 256 * 1024;

// Owns the mapping for the life of its thread. The destructor disables the stack before unmapping
// it, so the kernel is not left pointing at memory that is gone. base stays null if this code
// installed nothing.
struct ThreadAltStack {
  void* base = nullptr;
  ~ThreadAltStack() {
    if (!base) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(base, kAltStackSize);
  }
};

thread_local ThreadAltStack t_alt_stack;

}  // namespace

// ---------------------------------------------------------------- public

void record_caught_exception(std::string_view where, std::string_view what) {
  // Meant for exceptions that were handled: it writes the log block but prints nothing and sends
  // no event. t_in_crash is left alone, so a later real crash is still reported in full. Failures
  // are swallowed so that the calling handler can carry on.
  try {
    const boost::stacktrace::stacktrace trace(0, kMaxFrames);
    CrashDetails details;
    details.timestamp = safe_timestamp();
    details.system_info = system_info();
    details.message = cut_text(fmt::format("caught exception in {}: {}", where, what), kMaxMessageBytes);
    details.file = "<unknown>";
    details.stack_trace = boost::stacktrace::to_string(trace);
    std::string block = format_crash_block(details);
    if (block.size() > kMaxBlockBytes) block = cut_text(std::move(block), kMaxBlockBytes) + "\n";
    append_to_crash_log(block, false);
  } catch (...) {
  }
}

// Acts on the calling thread only, so each thread that should survive long enough to report a
// stack overflow must call it: the handler cannot run on a stack that is already full. Repeated
// calls do nothing, and a failure leaves the thread without one.
void install_thread_signal_stack() {
  if (t_alt_stack.base) return;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // someone set one
  void* base = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = base;
  ss.ss_size = kAltStackSize;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(base, kAltStackSize);
    return;
  }
  // Recorded only after the kernel accepted the stack, so the destructor never disables one that
  // this code did not install.
  t_alt_stack.base = base;
}

SentryOptions sentry_monitoring_options() {
  SentryOptions options;
  options.dsn = LUMETRA_SENTRY_DSN;
  // A set but empty variable is ignored and the built-in DSN stays.
  if (const char* test_dsn = std::getenv("LUMETRA_TEST_SENTRY_DSN"); test_dsn && *test_dsn) options.dsn = test_dsn;
  options.release = distribution::release_name();
  return options;
}

std::map<std::string, std::string> sentry_distribution_tags() {
  const auto& p = distribution::profile();
  return {{"distribution", p.channel},
          {"identifier", p.identifier},
          {"appVersion", std::string(distribution::kAppVersion)},
          {"updateEndpoint", p.updaterEndpoint}};
}

// {"memberId": 42, "nickname": "fox"} gives id "42" and username "fox". Either may be missing, but
// with neither there is no user at all.
std::optional<SentryUser> sentry_user_from_auth_info(const Json& user_info) {
  if (!user_info.is_object()) return std::nullopt;
  SentryUser user;
  // The present key decides: member_id only counts when memberId is absent.
  const char* id_key = user_info.contains("memberId") ? "memberId" : "member_id";
  // A memberId of null therefore yields no id, even if member_id holds a value.
  if (auto it = user_info.find(id_key); it != user_info.end()) {
    if (it->is_string()) {
      std::string id = util::trim_copy(it->get<std::string>());
      if (!id.empty()) user.id = std::move(id);
    } else if (it->is_number_integer() || it->is_number_unsigned()) {
      user.id = it->dump();
    } else if (it->is_number_float()) {
      user.id = it->dump();
    }
  }
  // The first usable key in this order wins; a blank or non-string value moves on to the next.
  for (const char* key : {"username", "userName", "nickname"}) {
    auto it = user_info.find(key);
    if (it == user_info.end() || !it->is_string()) continue;
    std::string name = util::trim_copy(it->get<std::string>());
    if (name.empty()) continue;
    user.username = std::move(name);
    break;
  }
  if (!user.id && !user.username) return std::nullopt;
  return user;
}

// Only two results are possible, whatever the account data holds: "cn" gives CN, while "us" gives
// nothing.
std::optional<std::string> sentry_account_region(const Json& user_info) {
  if (!user_info.is_object()) return std::nullopt;
  auto it = user_info.find("region");
  if (it == user_info.end() || !it->is_string()) return std::nullopt;
  std::string region = util::trim_copy(it->get<std::string>());
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes beyond ASCII can be.
  for (auto& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (region == "CN" || region == "EN") return region;
  return std::nullopt;
}

// Replaces the earlier user entirely. No info clears the user and tags the region "anonymous"; an
// account with an unrecognised region gets that tag too, but keeps its user.
void set_sentry_user_from_auth_info(const std::optional<Json>& user_info) {
  std::optional<SentryUser> user;
  std::string region = "anonymous";
  if (user_info) {
    user = sentry_user_from_auth_info(*user_info);
    if (auto r = sentry_account_region(*user_info)) region = *r;
  }
  // The JSON is examined before this point, so the lock covers just two assignments.
  auto& s = scope();
  std::lock_guard lock(s.mutex);
  s.user = std::move(user);
  s.tags["accountRegion"] = region;
}

Json current_scope() {
  auto& s = scope();
  // A crash while the scope is being changed on this thread must not deadlock.
  std::unique_lock lock(s.mutex, std::try_to_lock);
  // Up to 50 tries with a pause of 1 ms each, so a crash is delayed by roughly 50 ms before it
  // goes on with empty tags.
  for (int i = 0; i < 50 && !lock.owns_lock(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.try_lock();
  }
  Json out = Json::object();
  out["tags"] = Json::object();
  if (!lock.owns_lock()) return out;
  for (const auto& [k, v] : s.tags) out["tags"][k] = v;
  if (s.user) {
    Json user = Json::object();
    if (s.user->id) user["id"] = *s.user->id;
    if (s.user->username) user["username"] = *s.user->username;
    out["user"] = std::move(user);
  }
  return out;
}

// Gives queued envelopes up to two seconds to leave on a normal exit. A guard from a missing or
// refused DSN is inactive and does not wait.
Guard::~Guard() {
  if (active_) flush(std::chrono::seconds(2));
}

// Sets release, rate and tags even when no DSN follows. The returned guard should live as long as
// the program, since its destructor does the final flush.
Guard start(SentryOptions options) {
  g_release = options.release;
  g_sample_rate = options.sample_rate;
  {
    auto& s = scope();
    std::lock_guard lock(s.mutex);
    for (auto& [k, v] : sentry_distribution_tags()) s.tags[k] = v;
  }
  Guard guard;
  if (options.dsn.empty()) return guard;
  auto dsn = parse_dsn(options.dsn);
  if (!dsn) return guard;
  // A second call keeps the first sender and its DSN, although release and rate are replaced.
  // Check and store are separate steps, so calls must not overlap.
  if (!g_sender.load()) g_sender.store(new Sender(std::move(*dsn)));
  guard.active_ = true;
  return guard;
}

// With no sender there is nothing to wait for, which counts as success.
bool flush(std::chrono::milliseconds timeout) {
  Sender* sender = g_sender.load();
  return !sender || sender->flush(timeout);
}

// Call it once, from the main thread, whose id and name are recorded here. A second call would
// save on_terminate as its own predecessor, and it would then call itself without end.
void install_crash_hook() {
  g_main_tid = static_cast<pid_t>(syscall(SYS_gettid));
  pthread_getname_np(pthread_self(), g_main_name, sizeof g_main_name);
  (void)thread_number();  // the installing (main) thread is ThreadId(1)

  install_thread_signal_stack();

  g_previous_terminate = std::set_terminate(on_terminate);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction action {};
    action.sa_sigaction = on_signal;
    // SA_SIGINFO supplies the fault address to the handler. SA_ONSTACK runs it on the alternate
    // stack of the thread, if that thread has installed one.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(kSignals[i], &action, &g_previous_actions[i]);
  }
}

std::string crash_timestamp(std::chrono::system_clock::time_point now) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Rounds down for times before 1970 too: -1 ms gives second -1, and the fraction below becomes
  // 999, so the clock reads one millisecond before the epoch.
  const std::time_t t = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  const long long frac = ((ms % 1000) + 1000) % 1000;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

// Only assembles text and touches no shared state. The leading blank line separates the block from
// whatever the log already holds.
std::string format_crash_block(const CrashDetails& d) {
  const std::string eq(80, '=');
  const std::string dash(40, '-');
  std::string out;
  out += "\n";
  out += eq + "\n";
  out += "[CRASH REPORT] " + d.timestamp + "\n";
  out += eq + "\n";
  out += "\n";
  out += dash + "\nSystem Information\n" + dash + "\n";
  out += d.system_info + "\n";
  out += "\n";
  out += dash + "\nError Details\n" + dash + "\n";
  out += "Message: " + d.message + "\n";
  out += "\n";
  out += fmt::format("Location: File: {}\n         Line: {}\n         Column: {}\n", d.file, d.line, d.column);
  out += "\n";
  out += dash + "\nStack Trace (Backtrace)\n" + dash + "\n";
  out += d.stack_trace;
  // Makes sure that the closing rule starts on a line of its own, whether or not the trace ends
  // with a line feed.
  if (!d.stack_trace.empty() && d.stack_trace.back() != '\n') out += "\n";
  out += "\n";
  out += eq + "\n";
  return out;
}

}  // namespace lumetra::crash_reporting
