/*
 * Runs a program as a child process and follows it until it is reaped. HelperProcess::start
 * prepares arguments, environment and descriptors, forks and records the pid, while the child
 * arranges its descriptors and calls execve. After that poll_end and kill_now do the reaping, and
 * both set ended_; from then on the pid may belong to another process, so no signal is sent to it.
 * finish_within is a timed loop around poll_end, and status_ has a meaning only once ended_ is
 * set.
 */
#include "dos/posix/posix_helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hueshift::dos {
namespace {

// Descriptors handed to the child are first moved to this number or above,
// so that placing them at 0 to 3 never overwrites one not yet placed.
constexpr int kHighFd = 10;

// The copy is close-on-exec, so the helper keeps only what place puts at 0 to 3. A negative fd
// gives -1 without touching errno.
int high_copy(int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, kHighFd); }

// Writes `value` in decimal after `text` (which has room), with
// async-signal-safe code only.
void append_number(char* text, long value) {
  // A 64-bit number has at most 19 digits. They are produced lowest first, so 407 is stored as 7,
  // 0, 4 and copied out backwards. The value must not be negative.
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  char* end = text + std::strlen(text);
  while (n > 0) *end++ = digits[--n];
  *end = '\0';
}

// Puts `from` at `to` in the child (clearing close-on-exec there).
bool place(int from, int to) {
  // -1 stands for a socket nobody asked for, which is no failure.
  if (from < 0) return true;
  return ::dup2(from, to) == to;
}

// Takes less than 1000, since tv_nsec must stay below one second. An interrupted nanosleep stores
// the time left in pause, so the loop sleeps only the rest.
void sleep_ms(int milliseconds) {
  timespec pause{0, static_cast<long>(milliseconds) * 1'000'000L};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

HelperProcess::~HelperProcess() {
  if (started() && !ended_) kill_now();
}

bool HelperProcess::start(const HelperStart& start, int& error) {
  // Everything the child needs is made before the fork: between fork and
  // exec it calls async-signal-safe functions only.
  std::vector<std::string> args = {start.program};
  args.insert(args.end(), start.args.begin(), start.args.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    // Socket activation variables meant for this process are left out, or the helper could find
    // two LISTEN_PID entries.
    if (std::strncmp(*variable, "LISTEN_", 7) != 0) envp.push_back(*variable);
  }
  // The name takes 11 of the 40 bytes, which leaves ample room for a pid. envp points at this
  // array, so the child can fill in its own number after the fork.
  char listen_pid[40] = "LISTEN_PID=";
  char listen_fds[] = "LISTEN_FDS=1";
  if (start.listening_socket >= 0) {
    envp.push_back(listen_pid);
    envp.push_back(listen_fds);
  }
  envp.push_back(nullptr);

  const UniqueFd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  const UniqueFd input(high_copy(null_fd.get()));
  const UniqueFd output(high_copy(start.output >= 0 ? start.output : null_fd.get()));
  const UniqueFd errors(high_copy(start.errors >= 0 ? start.errors : null_fd.get()));
  const UniqueFd socket(high_copy(start.listening_socket));
  if (!input.valid() || !output.valid() || !errors.valid() ||
      (start.listening_socket >= 0 && !socket.valid())) {
    error = errno != 0 ? errno : EBADF;
    return false;
  }
  // Read before the fork: the child compares it with getppid after prctl, which shows a parent
  // that died before the death signal was set.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = errno;
    return false;
  }
  if (pid == 0) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(126);
    ::setsid();
    if (!place(input.get(), STDIN_FILENO) || !place(output.get(), STDOUT_FILENO) ||
        !place(errors.get(), STDERR_FILENO) || !place(socket.get(), 3)) {
      ::_exit(126);
    }
    if (start.listening_socket >= 0) append_number(listen_pid, static_cast<long>(::getpid()));
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  pid_ = pid;
  ended_ = false;
#ifdef SYS_pidfd_open
  // Where the call fails, -1 leaves pidfd_ empty and finish_within sleeps in short steps instead.
  pidfd_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif
  return true;
}

bool HelperProcess::poll_end() {
  if (!started() || ended_) return ended_;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  // ECHILD means there is no child left to wait for, so its status is unknown and 0 is stored.
  if (done == pid_ || (done < 0 && errno == ECHILD)) {
    ended_ = true;
    status_ = done == pid_ ? status : 0;
    pidfd_.reset();
  }
  return ended_;
}

bool HelperProcess::finish_within(int milliseconds) {
  if (!started()) return true;
  timespec begin{};
  ::clock_gettime(CLOCK_MONOTONIC, &begin);
  // Polling comes before the clock is looked at, so a limit of 0 still reaps a helper that has
  // already ended.
  while (!poll_end()) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long spent =
        (now.tv_sec - begin.tv_sec) * 1000LL + (now.tv_nsec - begin.tv_nsec) / 1'000'000LL;
    if (spent >= milliseconds) return false;
    const int left = static_cast<int>(milliseconds - spent);
    // With a pidfd the end wakes poll at once, and a limit of 250 ms is waited in steps of at most
    // 100, 100 and 50.
    if (pidfd_.valid()) {
      pollfd wait{pidfd_.get(), POLLIN, 0};
      ::poll(&wait, 1, left < 100 ? left : 100);
    } else {
      sleep_ms(left < 2 ? left : 2);
    }
  }
  return true;
}

void HelperProcess::kill_now() {
  // poll_end goes first so that a helper already ended is reaped, not signalled.
  if (!started() || poll_end()) return;
  ::kill(-pid_, SIGKILL);  // its session's group: it leads it
  ::kill(pid_, SIGKILL);   // in case it had not called setsid yet
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ended_ = true;
  status_ = status;
  pidfd_.reset();
}

bool HelperProcess::signal(int signo) const {
  return started() && !ended_ && ::kill(pid_, signo) == 0;
}

std::string HelperProcess::how_it_ended() const {
  if (!ended_) return {};
  if (WIFSIGNALED(status_)) return "was killed by signal " + std::to_string(WTERMSIG(status_));
  return "exited with status " + std::to_string(WEXITSTATUS(status_));
}

int HelperProcess::exit_status() const {
  return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

}  // namespace hueshift::dos
