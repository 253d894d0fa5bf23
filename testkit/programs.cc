/*
 * Starts a program with fork and exec, reads its two output pipes in one poll loop and turns its
 * wait status into a result. The loop ends when both pipes are closed or the time limit is passed,
 * and only then is the child reaped. The named runners just supply a path fixed at build time.
 * Shell command lines take a separate way, through popen.
 */
#include "testkit/programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace hueshift::testkit {

namespace {

// A program that has not ended after this long is taken to hang.
constexpr auto kHangLimit = std::chrono::seconds(60);
// kSignalMidRun: how much output is read before the signal is sent.
constexpr std::size_t kBytesBeforeSignal = 100;

// The -1 makes a second call harmless, and poll skips negative descriptors, so a closed pipe drops
// out of the read loop by itself.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

const char* hueshift_path() { return HUESHIFT_PROGRAM; }

const char* hueview_path() { return HUEVIEW_PROGRAM; }
const char* huerestore_path() { return HUERESTORE_PROGRAM; }

ProgramResult run_hueshift(const std::string& directory, const std::vector<std::string>& args,
                           const RunOptions& options) {
  return run_program(hueshift_path(), directory, args, options);
}

ProgramResult run_huerestore(const std::string& directory, const std::vector<std::string>& args,
                             const RunOptions& options) {
  return run_program(huerestore_path(), directory, args, options);
}

ProgramResult run_program(const std::string& path, const std::string& directory,
                          const std::vector<std::string>& args, const RunOptions& options) {
  ProgramResult result;
  std::array<int, 2> out_pipe{-1, -1};
  std::array<int, 2> err_pipe{-1, -1};
  // With O_CLOEXEC the program keeps only the copies that dup2 makes. If it inherited a read end,
  // it would get no SIGPIPE after kFirstLine closes the parent's.
  if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0 || ::pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
    return result;
  }
  std::vector<std::string> argv_text = {path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers lead into the strings of argv_text, which must therefore be complete before the
  // first one is taken.
  std::vector<char*> argv;
  for (std::string& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    // Ignored signals stay ignored across exec, so dispositions inherited from the test process
    // are reset here.
    std::signal(SIGPIPE, SIG_DFL);
    if (options.signo != 0) std::signal(options.signo, options.ignore_signo ? SIG_IGN : SIG_DFL);
    // The group is made before exec, so it exists by the time any output of the program can
    // trigger the signal to -pid.
    if (options.signal_group) ::setpgid(0, 0);
    // The mask of blocked signals survives exec too; a blocked signal would stay pending instead
    // of reaching the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A test sees a failed chdir as exit status 126 and a failed exec as 127. _exit keeps the
    // child from running the parent's exit handlers or flushing its copied stdio buffers.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::unsetenv("HUESHIFT_BACKUP");
    for (const std::string& setting : options.environment) {
      // The split is at the first '=', so "A=b=c" sets A to "b=c".
      const std::size_t equals = setting.find('=');
      ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    if (options.file_size_limit >= 0) {
      // As `ulimit -f` leaves it: the program itself must ignore SIGXFSZ.
      std::signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // While the parent held a write end open, its reads would never come to end of file.
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (pid < 0) {
    close_fd(out_pipe[0]);
    close_fd(err_pipe[0]);
    return result;
  }

  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  bool signalled = false;
  const auto start = std::chrono::steady_clock::now();
  std::array<char, 65536> buffer{};
  while (out_fd >= 0 || err_fd >= 0) {
    if (std::chrono::steady_clock::now() - start > kHangLimit) {
      result.hung = true;
      ::kill(pid, SIGKILL);
      break;
    }
    std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
    // An interrupted poll is simply tried again. The timeout of one second brings the loop back to
    // the hang check even when the program is silent.
    if (::poll(fds.data(), fds.size(), 1000) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out_fd : err_fd;
      // Any event counts, not just POLLIN: a hang-up is followed by a read that returns 0, which
      // closes the descriptor below.
      if (fd < 0 || fds[static_cast<std::size_t>(i)].revents == 0) continue;
      // A little at a time before the signal, so that the program is
      // surely still running when it comes.
      const std::size_t want =
          (i == 0 && options.reader == Reader::kSignalMidRun && !signalled) ? 16 : buffer.size();
      const ssize_t n = ::read(fd, buffer.data(), want);
      if (n <= 0) {
        close_fd(fd);
        continue;
      }
      std::string& text = i == 0 ? result.out : result.err;
      text.append(buffer.data(), static_cast<std::size_t>(n));
      // The reader modes concern standard output only; standard error is read in full in each of
      // them.
      if (i != 0) continue;
      if (options.reader == Reader::kFirstLine && text.find('\n') != std::string::npos) {
        // One read may bring more than the line: "ab\ncd" is cut to "ab\n".
        text.resize(text.find('\n') + 1);
        close_fd(fd);
      }
      // With full reads of 16 bytes the signal goes out after the seventh, at 112 bytes. The flag
      // then lifts the small read size and keeps the signal from being sent twice.
      if (options.reader == Reader::kSignalMidRun && !signalled &&
          text.size() >= kBytesBeforeSignal) {
        ::kill(options.signal_group ? -pid : pid, options.signo);
        signalled = true;
      }
    }
  }
  close_fd(out_fd);
  close_fd(err_fd);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

Command run_command(const std::string& command) {
  Command result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace hueshift::testkit
