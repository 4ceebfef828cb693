/*
 * Gives a test its own home directory and runs the command-line tool as a child process.
 * `TestHome` saves the affected environment variables, points them into a fresh temporary
 * directory, and puts them back on destruction. `invoke` copies the environment of the moment, so
 * a child started while a `TestHome` is alive inherits the redirected folders.
 */
#include "support/test_home.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace lumetra::testing {

namespace fs = std::filesystem;

namespace {
// Each variable the constructor sets or unsets must be listed here, or the destructor won't
// restore it.
const char* kVars[] = {"HOME", "LUMETRA_TEST_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                       "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};
}

TestHome::TestHome() {
  std::string tmpl = (fs::temp_directory_path() / "lumetra-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, hence the mutable string.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  for (const char* v : kVars) {
    const char* old = std::getenv(v);
    // nullopt marks a variable that was unset, which differs from one set to empty text.
    saved_[v] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  setenv("HOME", root_.c_str(), 1);
  setenv("LUMETRA_TEST_HOME", root_.c_str(), 1);
  setenv("XDG_DATA_HOME", (root_ / ".local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ / ".xdg-config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root_ / ".cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (root_ / ".local/state").c_str(), 1);
  unsetenv("XDG_RUNTIME_DIR");
}

TestHome::~TestHome() {
  for (const auto& [k, v] : saved_) {
    if (v) setenv(k.c_str(), v->c_str(), 1);
    else unsetenv(k.c_str());
  }
  // With an error code, a failed removal doesn't throw out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

void write_file(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

InvokeResult invoke(const std::string& command, const std::string& json_args,
                    const std::vector<std::pair<std::string, std::string>>& env) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string s(*e);
    bool overridden = false;
    // The "=" keeps an override of HOME from also dropping HOME_X.
    for (const auto& [k, v] : env) overridden |= s.starts_with(k + "=");
    if (!overridden) env_strings.push_back(s);
  }
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // Pointers are taken once `env_strings` is complete, since further growth could move the
  // strings.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe = LUMETRA_INVOKE;
  std::vector<char*> argv{exe.data(), const_cast<char*>(command.c_str()), const_cast<char*>(json_args.c_str()), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  pid_t pid;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("spawn failed");
  }
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds these write ends, the reads below can't reach end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);

  InvokeResult r;
  // Both pipes are drained together, because a child blocked on one full pipe would never finish
  // the other.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* into[2] = {&r.out, &r.err};
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe drops out.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal reports -1.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  while (!r.err.empty() && r.err.back() == '\n') r.err.pop_back();
  return r;
}

}  // namespace lumetra::testing
