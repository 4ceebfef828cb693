/*
 * Runs external programs through vfork and execve, and limits how many capturing runs overlap and
 * how closely they start. run_hidden_command_output takes a permit, spawns the child on two pipes,
 * drains both and then reaps it; run_silent goes straight to spawn and wait_for. Threads share the
 * permit count and the last start time under the limiter's mutex. Start failures come back as
 * errno codes, a tool that ran and failed as an ExitStatus.
 */
#include "process_limiter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "util/unicode.h"

extern char** environ;

namespace lumetra::process_limiter {

std::optional<std::uint64_t> parse_unsigned_setting(std::optional<std::string_view> raw) {
  if (!raw || !util::is_valid_utf8(*raw)) return std::nullopt;
  std::string_view v = util::trim(*raw);
  // from_chars takes no plus sign, so one is dropped here; "++5" and "+ 5" then fail the digit
  // check.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t out = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // Too many digits for 64 bits end up here as nothing, so callers fall back to their default and
  // not to their maximum.
  if (ec != std::errc() || ptr != v.data() + v.size()) return std::nullopt;
  return out;
}

std::uint32_t limit_from_setting(std::optional<std::string_view> raw) {
  auto v = parse_unsigned_setting(raw);
  if (!v) return kDefaultLimit;
  // A limit of 0 would make acquire wait forever, so 0 becomes 1; 40 becomes 16.
  if (*v == 0) return 1;
  if (*v > kMaxLimit) return kMaxLimit;
  return static_cast<std::uint32_t>(*v);
}

std::chrono::milliseconds gap_from_setting(std::optional<std::string_view> raw) {
  auto v = parse_unsigned_setting(raw);
  if (!v) return std::chrono::milliseconds(kDefaultGapMs);
  return std::chrono::milliseconds(*v > kMaxGapMs ? kMaxGapMs : *v);
}

ProcessPermit& ProcessPermit::operator=(ProcessPermit&& other) noexcept {
  if (this != &other) {
    // The permit held so far gives its slot back first; clearing the other side keeps one grant
    // from being released twice.
    if (owner_) owner_->release();
    owner_ = other.owner_;
    other.owner_ = nullptr;
  }
  return *this;
}

ProcessPermit::~ProcessPermit() {
  if (owner_) owner_->release();
}

ProcessPermit MediaProcessLimiter::acquire() {
  std::unique_lock lock(mutex_);
  // Both conditions are tested again after each wake-up, since another thread may have taken the
  // slot or started meanwhile. With limit 2 and gap 500 ms, a second call 100 ms after the first
  // sleeps about 400 ms, and a third waits for a release.
  for (;;) {
    if (running_ >= limit_) {
      wake_.wait(lock);
      continue;
    }
    if (!last_start_) break;
    const auto elapsed = std::chrono::steady_clock::now() - *last_start_;
    if (elapsed > gap_) break;
    wake_.wait_for(lock, gap_ - elapsed);
  }
  ++running_;
  last_start_ = std::chrono::steady_clock::now();
  return ProcessPermit(this);
}

void MediaProcessLimiter::release() {
  {
    std::lock_guard lock(mutex_);
    if (running_ > 0) --running_;
  }
  // All waiters are woken because some wait for a slot and others for the gap: a single wake-up
  // could reach one that still has to sleep out its gap.
  wake_.notify_all();
}

std::uint64_t MediaProcessLimiter::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

namespace {
std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string_view(v);
}
}  // namespace

MediaProcessLimiter& global_limiter() {
  static MediaProcessLimiter limiter(limit_from_setting(env("LUMETRA_MEDIA_PROCESS_LIMIT")),
                                     gap_from_setting(env("LUMETRA_MEDIA_PROCESS_START_GAP_MS")));
  return limiter;
}

ProcessPermit acquire_media_process_permit() { return global_limiter().acquire(); }

std::string ExitStatus::text() const {
  if (exited) return fmt::format("exit status: {}", code);
  const char* abbrev = sigabbrev_np(code);
  std::string out = abbrev ? fmt::format("signal: {} (SIG{})", code, abbrev) : fmt::format("signal: {}", code);
  if (core_dumped) out += " (core dumped)";
  return out;
}

namespace {

ExitStatus status_from_wait(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) {
    s.exited = true;
    s.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.code = WTERMSIG(status);
    s.core_dumped = WCOREDUMP(status);
  }
  return s;
}

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

// Spawns the program with stdin from /dev/null; out/err are dup'ed onto 1 and 2 (or /dev/null when -1).
// The child is killed when the thread that started it ends, and so when this process dies even by
// kill -9: an ffmpeg left running under init would go on filling the disk. The starting thread always
// waits for the child, so it outlives it.
std::expected<pid_t, std::error_code> spawn(const Command& command, int out_fd, int err_fd) {
  // Built before vfork because the child may not allocate; the pointers reach into command, which
  // stays alive until the exec.
  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(last_error());
  Fd report_r{report[0]}, report_w{report[1]};
  const pid_t parent = ::getpid();
  // vfork, as posix_spawn does: copying the address space of a large process would slow every start.
  const pid_t pid = ::vfork();
  if (pid < 0) return std::unexpected(last_error());
  if (pid == 0) {
    // The child shares our memory until it execs: plain system calls only, nothing that allocates.
    auto fail = [&](int err) {
      (void)!::write(report[1], &err, sizeof err);
      ::_exit(127);
    };
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (::getppid() != parent) ::_exit(127);  // the parent died before the line above
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in < 0 || ::dup2(null_in, 0) < 0) fail(errno);
    // dup2 does not pass on close-on-exec, so 1 and 2 survive the exec while the pipe ends they
    // came from are closed by it.
    for (int target : {1, 2}) {
      const int from = target == 1 ? out_fd : err_fd;
      const int fd = from >= 0 ? from : ::open("/dev/null", O_WRONLY);
      if (fd < 0 || ::dup2(fd, target) < 0) fail(errno);
    }
    // A signal mask survives exec, so signals blocked in the starting thread would stay blocked in
    // the tool.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // execv, not execvp: the program is always a path, never looked up on PATH.
    ::execve(command.program.c_str(), argv.data(), environ);
    fail(errno);
  }
  // Our own write end must go first, or the read below would not see the end of the pipe after a
  // successful exec.
  report_w.reset();
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report_r.fd, &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  // A full int is the child's errno; the child is reaped here so that it does not stay a zombie. 0
  // bytes mean the exec worked.
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(std::error_code(child_errno, std::system_category()));
  }
  return pid;
}

std::expected<int, std::error_code> wait_for(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) >= 0) return status;
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

}  // namespace

std::expected<CommandOutput, std::error_code> run_hidden_command_output(Command command) {
  // Declared first, so it is destroyed last: the slot is held until the child is reaped and the
  // pipes are closed, also on the error returns.
  ProcessPermit permit = acquire_media_process_permit();
  // Close-on-exec pipes: a child started by another thread must not keep our write ends open.
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(last_error());
  Fd out_r{out_pipe[0]}, out_w{out_pipe[1]};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(last_error());
  Fd err_r{err_pipe[0]}, err_w{err_pipe[1]};

  auto pid = spawn(command, out_w.fd, err_w.fd);
  if (!pid) return std::unexpected(pid.error());
  out_w.reset();
  err_w.reset();

  CommandOutput output;
  // Both pipes are watched together: reading one to its end first could leave the child stuck on
  // the other once that is full.
  pollfd fds[2] = {{out_r.fd, POLLIN, 0}, {err_r.fd, POLLIN, 0}};
  std::string* into[2] = {&output.stdout_bytes, &output.stderr_bytes};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      const auto ec = last_error();
      wait_for(*pid);
      return std::unexpected(ec);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  auto status = wait_for(*pid);
  if (!status) return std::unexpected(status.error());
  output.status = status_from_wait(*status);
  return output;
}

std::expected<ExitStatus, std::error_code> run_silent(const Command& command) {
  auto pid = spawn(command, -1, -1);
  if (!pid) return std::unexpected(pid.error());
  auto status = wait_for(*pid);
  if (!status) return std::unexpected(status.error());
  return status_from_wait(*status);
}

}  // namespace lumetra::process_limiter
