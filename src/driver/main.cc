// The hueshift program: the host's files as drive C:, rooted at the starting
// directory, and standard output.
#include <unistd.h>

#include <array>
#include <climits>
#include <csignal>

#include "dos/host_dos.h"
#include "dos/host_output.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  // A closed standard output must not end the run between a page's read and
  // its write: the failed write is noticed and the output dropped instead.
  std::signal(SIGPIPE, SIG_IGN);

  std::array<char, PATH_MAX> root{};
  if (getcwd(root.data(), root.size()) == nullptr) root[0] = '.';

  hueshift::dos::HostDos dos(root.data());
  hueshift::dos::FdOutput out(STDOUT_FILENO);
  int status = hueshift::driver::run(argc, argv, dos, out);
  out.flush();
  return status;
}
