// Fault injection over any backend, for tests: a `DosWrapper` that records
// every call with its result, fails or shortens the n-th call of an
// operation, runs an action just before a given call (to change the tree
// between two calls, or to deliver a stop request), and reports stop
// requests of its own.
//
// A call that is made to fail does not reach the target, except a close,
// which always gives its handle up, and a current-directory call, whose
// target writes the drive's three characters. A shortened read or write asks the
// target for fewer bytes, so a short write stores only those. The transfer
// area setting is forwarded unrecorded.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dos/wrap/dos_wrapper.h"

namespace hueshift::dos {

class FaultDos final : public DosWrapper {
 public:
  enum class Op {
    kGetAttributes,
    kOpen,
    kClose,
    kRead,
    kWrite,
    kSeek,
    kCurrentDirectory,
    kFindFirst,
    kFindNext,
  };
  static constexpr int kOpCount = 9;

  struct Call {
    Op op;
    std::string path;      // open, get attributes, find first
    int32_t handle = -1;   // close, read, write, seek
    int32_t argument = 0;  // count (read, write), offset (seek), mode, mask, drive
    int32_t origin = 0;    // seek
    int32_t result = 0;
  };

  explicit FaultDos(Dos& target);
  ~FaultDos() override;

  // --- Call log ------------------------------------------------------------
  const std::vector<Call>& calls() const { return calls_; }
  int call_count(Op op) const;
  void clear_calls();
  // Handles opened through this wrapper and not closed yet.
  int open_handles() const { return static_cast<int>(open_.size()); }

  // --- Faults --------------------------------------------------------------
  // The `nth` (1-based, counted from now) call of `op` fails with -1 (file
  // operations) or `error` (search operations), or, with `moved` >= 0, a read
  // or write moves at most that many bytes. A failing close still gives its
  // handle up. A failing current-directory call leaves only the three
  // characters "D:\" in the buffer.
  void fail_call(Op op, int nth, int32_t moved = -1, uint16_t error = kErrNoMoreFiles);
  // Runs `action` just before the `nth` call of `op` from now is carried out.
  void before_call(Op op, int nth, std::function<void()> action);
  // Runs `hook` just before every recorded call, with the call's operation.
  void before_every_call(std::function<void(Op)> hook);

  // --- Stop requests -------------------------------------------------------
  // What stop_requested() reports from now on: a signal number, or 0 to
  // report the target's. Used with before_call, it delivers a "signal" just
  // before any call.
  void set_stop_request(int signo) { stop_signal_ = signo; }
  // The same, set just before the `nth` call of `op` from now.
  void request_stop_before(Op op, int nth, int signo);

  // --- Dos -----------------------------------------------------------------
  int32_t sys_get_attributes(const char* path) override;
  int16_t sys_open(const char* path, uint16_t mode) override;
  int16_t sys_close(int16_t handle) override;
  int32_t sys_read(int16_t handle, void* buffer, uint32_t count) override;
  int32_t sys_write(int16_t handle, const void* buffer, uint32_t count) override;
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override;
  uint16_t sys_current_directory(char* buffer, uint16_t drive) override;
  uint16_t sys_find_first(const char* pattern, uint16_t mask) override;
  // Recorded as a kFindFirst; passes the hint on.
  uint16_t sys_find_first_hinted(const char* pattern, uint16_t mask, const FcbName& files) override;
  uint16_t sys_find_next() override;
  int stop_requested() override;

 private:
  // What the call at hand has to do: be carried out, fail, or move less.
  struct Plan {
    bool fail = false;
    int32_t moved = -1;
    uint16_t error = 0;
  };
  struct Fault {
    Op op;
    uint64_t call;
    int32_t moved;
    uint16_t error;
  };
  struct Action {
    Op op;
    uint64_t call;
    std::function<void()> action;
  };

  // Either search start; `files` is the hint, or null.
  uint16_t find_first(const char* pattern, uint16_t mask, const FcbName* files);
  // Counts the call, runs what is due before it, and says what it does.
  Plan begin(Op op);
  uint64_t call_from_now(Op op, int nth) const;
  static uint32_t shortened(uint32_t count, const Plan& plan);

  std::vector<Call> calls_;
  std::vector<uint64_t> seen_;
  std::vector<Fault> faults_;
  std::vector<Action> actions_;
  std::function<void(Op)> every_;
  std::set<int16_t> open_;
  int stop_signal_ = 0;
};

}  // namespace hueshift::dos
