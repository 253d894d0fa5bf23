// A helper program (qemu-nbd, qemu-img) run so that it never outlives the
// program that started it, however that one ends.
//
// The helper runs in a session of its own (a Ctrl-C at the terminal is for
// hueshift alone, which stops between pages, and must not end a server
// under it) with a parent-death signal of SIGKILL, set in the child before
// the exec and kept across setsid and exec: when the starting thread's
// process dies, even of kill -9, the kernel kills the helper. (The signal
// follows the thread that forked: start helpers from the thread that
// outlives them, the main one.) A child whose parent is gone before the
// signal was set ends at once. SIGKILL rather than a gentler signal: a
// helper that hangs ignores SIGTERM.
//
// `finish_within` and the destructor reap it; one that does not end in
// time is killed with its whole session.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "dos/posix/posix_fd.h"

namespace hueshift::dos {

struct HelperStart {
  std::string program;            // a path to an executable file
  std::vector<std::string> args;  // after the program's name
  // Handed to the helper as descriptor 3 with LISTEN_PID and LISTEN_FDS=1
  // (systemd's socket activation, which qemu-nbd takes), or -1.
  int listening_socket = -1;
  int output = -1;  // its standard output; -1: /dev/null
  int errors = -1;  // its standard error; -1: /dev/null
};

class HelperProcess {
 public:
  HelperProcess() = default;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess();

  // Starts `start`. False with `error` (an errno) when it could not be
  // started; a program that cannot be executed starts and exits with 127.
  bool start(const HelperStart& start, int& error);

  bool started() const { return pid_ > 0; }
  // True once it has ended and was reaped.
  bool ended() const { return ended_; }
  // Reaps it when it has ended meanwhile, without waiting; true when it
  // has.
  bool poll_end();
  // Waits up to `milliseconds` for it to end; true when it has.
  bool finish_within(int milliseconds);
  // Kills its session and reaps it.
  void kill_now();
  // Sends `signo` to the helper alone; false when it has ended.
  bool signal(int signo) const;
  // How it ended, for a line: "exited with status 1", "was killed by
  // signal 9"; empty while it runs.
  std::string how_it_ended() const;
  // Its exit status when it exited, else -1.
  int exit_status() const;

 private:
  pid_t pid_ = -1;
  UniqueFd pidfd_;  // readable once it has ended, where the kernel has pidfd_open
  bool ended_ = false;
  int status_ = 0;
};

}  // namespace hueshift::dos
