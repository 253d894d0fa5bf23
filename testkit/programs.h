// Running the built programs from end-to-end tests: hueshift by fork and
// exec in a given working directory, collecting its standard output and
// error apart; any command line through /bin/sh, its output and error
// together.
#pragma once

#include <string>
#include <vector>

namespace hueshift::testkit {

// The paths of the built programs (from the build).
const char* hueshift_path();
const char* hueview_path();
const char* huerestore_path();

// What the reader of the program's standard output does.
enum class Reader {
  kAll,           // reads everything
  kFirstLine,     // reads the first line, then closes its end of the pipe
  kSignalMidRun,  // reads a little, sends `signo`, then reads everything
};

struct RunOptions {
  Reader reader = Reader::kAll;
  int signo = 0;              // kSignalMidRun
  bool ignore_signo = false;  // the program starts with `signo` ignored
  // kSignalMidRun: the program runs in a process group of its own, and the
  // signal goes to the whole group, as a terminal sends Ctrl-C.
  bool signal_group = false;
  // "NAME=VALUE" settings added to the environment; HUESHIFT_BACKUP is
  // removed from it first, so that only a test sets it.
  std::vector<std::string> environment;
  // When >= 0, no file can be written beyond this many bytes: the
  // file-size limit as `ulimit -f` sets it (RLIMIT_FSIZE, SIGXFSZ at its
  // default, which kills a program that does not ignore it).
  long long file_size_limit = -1;
};

struct ProgramResult {
  bool exited = false;   // ended by exit; else by a signal
  int exit_status = -1;  // when exited
  int signal = 0;        // when ended by a signal
  bool hung = false;     // did not end within a minute, and was killed
  std::string out;       // standard output, as far as it was read
  std::string err;       // standard error
};

// Runs hueshift with `args` (without argv[0]) in `directory`.
ProgramResult run_hueshift(const std::string& directory, const std::vector<std::string>& args,
                           const RunOptions& options = {});

// Runs huerestore with `args` (without argv[0]) in `directory`.
ProgramResult run_huerestore(const std::string& directory, const std::vector<std::string>& args,
                             const RunOptions& options = {});

// Runs the program at `path` with `args` in `directory`.
ProgramResult run_program(const std::string& path, const std::string& directory,
                          const std::vector<std::string>& args, const RunOptions& options = {});

struct Command {
  int status = -1;  // the exit status, -1 when the command did not exit
  std::string out;  // standard output and error together
};

// Runs `command` with /bin/sh and collects what it prints.
Command run_command(const std::string& command);

// `text` quoted for the shell.
std::string shell_quote(const std::string& text);

}  // namespace hueshift::testkit
