/*
 * Polls a text file of process numbers until a complete line shows up, and probes processes and
 * groups with signal 0. The file is read afresh on each poll, so nothing is kept between calls.
 */
#include "testkit/pid_file.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace hueshift::testkit {

std::vector<pid_t> pids_in(const std::string& path) {
  std::ifstream in(path);
  std::vector<pid_t> pids;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t begin = 0;
  // Only text before a newline is parsed: "12\n34" gives 12 alone, since 34 may be the start of a
  // longer number.
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    const long pid = std::strtol(text.c_str() + begin, nullptr, 10);
    if (pid > 0) pids.push_back(static_cast<pid_t>(pid));
  }
  return pids;
}

pid_t wait_for_pid_file(const std::string& path, pid_t watched) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<pid_t> pids = pids_in(path);
    if (!pids.empty()) return pids.front();
    if (watched > 0) {
      siginfo_t info{};
      // While the child runs, WNOHANG leaves si_pid at the zero set above. A failing waitid also
      // ends the wait.
      if (::waitid(P_PID, static_cast<id_t>(watched), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid == watched) {
        return 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

bool gone_with_its_group(pid_t pid) {
  // The test for a positive pid comes first because kill takes 0 as the caller's own group. Only
  // ESRCH counts as gone: EPERM means that something is still there.
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH && ::kill(-pid, 0) != 0 && errno == ESRCH;
}

}  // namespace hueshift::testkit
