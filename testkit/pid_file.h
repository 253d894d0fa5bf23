// A process a test started that says how far it got by writing its pid
// into a file (a stand-in for a helper program runs `echo $$ >> FILE`
// before it `exec`s the rest): the test acts once the process is there,
// not after a guess at how long a start takes on a loaded machine, and
// checks what is left by that pid and its process group, never by a name
// that any other process on the machine may have as well.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace hueshift::testkit {

// The pids in `path`, one a line, in their order; a line not yet ended
// (still being written) is left out. Empty when there is no such file.
std::vector<pid_t> pids_in(const std::string& path);

// Waits until `path` holds a pid, and returns the first one. 0 when
// `watched` (a child of this process; 0 for none) ended first, or when a
// minute passed: a backstop only, far beyond any start. `watched` is left
// to be reaped by its waiter.
pid_t wait_for_pid_file(const std::string& path, pid_t watched = 0);

// True when no process has the number `pid` and none belongs to the
// process group `pid` (a helper that leads its own session leads a group
// of that number), zombies included.
bool gone_with_its_group(pid_t pid);

}  // namespace hueshift::testkit
