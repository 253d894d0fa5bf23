/*
 * Each overridden operation takes the same path: begin() counts the call, runs the hook and any
 * due actions, and hands back a Plan; the operation then asks the target or makes up a failure,
 * and appends a Call with the result. Faults and actions are matched against running per-operation
 * counters that are kept apart from the log. Only sys_close and sys_current_directory go to the
 * target even when their plan says fail.
 */
#include "dos/testing/fault_dos.h"

#include <array>
#include <cstring>
#include <utility>

namespace hueshift::dos {

// One counter for each Op, indexed by the enumerator's value, so kOpCount has to grow with the
// enum or begin() would index past the end.
FaultDos::FaultDos(Dos& target) : DosWrapper(target), seen_(kOpCount, 0) {}

FaultDos::~FaultDos() = default;

int FaultDos::call_count(Op op) const {
  int count = 0;
  for (const Call& call : calls_) count += call.op == op ? 1 : 0;
  return count;
}

// Empties the log only. The counters, pending faults and actions, and the open handle set stay, so
// a fault planned earlier still hits the call it was meant for.
void FaultDos::clear_calls() { calls_.clear(); }

// Turns a relative number into an absolute one: with 3 opens already seen, nth 2 gives call 5.
uint64_t FaultDos::call_from_now(Op op, int nth) const {
  return seen_[static_cast<std::size_t>(op)] + static_cast<uint64_t>(nth);
}

void FaultDos::fail_call(Op op, int nth, int32_t moved, uint16_t error) {
  // Numbers below 1 would name a call already counted, so they are dropped.
  if (nth < 1) return;
  faults_.push_back(Fault{op, call_from_now(op, nth), moved, error});
}

void FaultDos::before_call(Op op, int nth, std::function<void()> action) {
  if (nth < 1) return;
  actions_.push_back(Action{op, call_from_now(op, nth), std::move(action)});
}

void FaultDos::before_every_call(std::function<void(Op)> hook) { every_ = std::move(hook); }

void FaultDos::request_stop_before(Op op, int nth, int signo) {
  before_call(op, nth, [this, signo] { stop_signal_ = signo; });
}

int FaultDos::stop_requested() {
  // A signal set here wins over the target's. This query is neither counted nor logged, so no hook
  // or action runs for it.
  return stop_signal_ != 0 ? stop_signal_ : inner().stop_requested();
}

FaultDos::Plan FaultDos::begin(Op op) {
  // Counting comes before the hook and actions, so a fault they plan with nth 1 hits the next
  // call, not this one. The local copy keeps this call's number even if an action calls back into
  // the wrapper.
  const uint64_t call = ++seen_[static_cast<std::size_t>(op)];
  if (every_) every_(op);
  // Due actions are moved out of the list before any runs, since one may call before_call() and so
  // invalidate an iterator into actions_.
  std::vector<std::function<void()>> due;
  for (auto it = actions_.begin(); it != actions_.end();) {
    if (it->op == op && it->call == call) {
      due.push_back(std::move(it->action));
      it = actions_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& action : due) action();
  Plan plan;
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->op == op && it->call == call) {
      // A limit of 0 is a short transfer, not a failure. Operations other than read and write
      // ignore the limit and are carried out as usual.
      if (it->moved >= 0) {
        plan.moved = it->moved;
      } else {
        plan.fail = true;
        plan.error = it->error;
      }
      faults_.erase(it);
      break;
    }
  }
  return plan;
}

// With a limit of 3, a count of 6 becomes 3 and a count of 2 stays 2.
uint32_t FaultDos::shortened(uint32_t count, const Plan& plan) {
  if (plan.moved >= 0 && count > static_cast<uint32_t>(plan.moved)) {
    return static_cast<uint32_t>(plan.moved);
  }
  return count;
}

// --- File operations ---------------------------------------------------------

int32_t FaultDos::sys_get_attributes(const char* path) {
  const Plan plan = begin(Op::kGetAttributes);
  const int32_t result = plan.fail ? -1 : inner().sys_get_attributes(path);
  // A null path is logged as an empty string, because std::string can't be built from null.
  calls_.push_back(Call{Op::kGetAttributes, path != nullptr ? path : "", -1, 0, 0, result});
  return result;
}

int16_t FaultDos::sys_open(const char* path, uint16_t mode) {
  const Plan plan = begin(Op::kOpen);
  const int16_t result = plan.fail ? int16_t{-1} : inner().sys_open(path, mode);
  // Failed opens return a negative value and must not count as open handles.
  if (result >= 0) open_.insert(result);
  calls_.push_back(Call{Op::kOpen, path != nullptr ? path : "", -1, mode & 0xFF, 0, result});
  return result;
}

int16_t FaultDos::sys_close(int16_t handle) {
  const Plan plan = begin(Op::kClose);
  // A failed close still gives the handle up, as a host close does.
  int16_t result = inner().sys_close(handle);
  if (plan.fail) result = -1;
  open_.erase(handle);
  calls_.push_back(Call{Op::kClose, "", handle, 0, 0, result});
  return result;
}

int32_t FaultDos::sys_read(int16_t handle, void* buffer, uint32_t count) {
  const Plan plan = begin(Op::kRead);
  const int32_t result = plan.fail ? -1 : inner().sys_read(handle, buffer, shortened(count, plan));
  // The log keeps the count the caller asked for, not the shortened one; the result shows what was
  // moved.
  calls_.push_back(Call{Op::kRead, "", handle, static_cast<int32_t>(count), 0, result});
  return result;
}

int32_t FaultDos::sys_write(int16_t handle, const void* buffer, uint32_t count) {
  const Plan plan = begin(Op::kWrite);
  const int32_t result = plan.fail ? -1 : inner().sys_write(handle, buffer, shortened(count, plan));
  calls_.push_back(Call{Op::kWrite, "", handle, static_cast<int32_t>(count), 0, result});
  return result;
}

int32_t FaultDos::sys_seek(int16_t handle, int32_t offset, uint16_t origin) {
  const Plan plan = begin(Op::kSeek);
  const int32_t result = plan.fail ? -1 : inner().sys_seek(handle, offset, origin);
  calls_.push_back(Call{Op::kSeek, "", handle, offset, origin, result});
  return result;
}

// --- Directory search operations ---------------------------------------------

uint16_t FaultDos::sys_current_directory(char* buffer, uint16_t drive) {
  const Plan plan = begin(Op::kCurrentDirectory);
  uint16_t result = 0;
  if (!plan.fail) {
    result = inner().sys_current_directory(buffer, drive);
  } else {
    // The target writes the drive's three characters; the rest of its
    // answer is not handed on.
    std::array<char, 80> scratch{};
    // The target's own result is dropped in favour of the planned error. Three characters are
    // copied without a terminator.
    inner().sys_current_directory(scratch.data(), drive);
    if (buffer != nullptr) std::memcpy(buffer, scratch.data(), 3);
    result = plan.error;
  }
  calls_.push_back(Call{Op::kCurrentDirectory, "", -1, drive, 0, result});
  return result;
}

uint16_t FaultDos::sys_find_first(const char* pattern, uint16_t mask) {
  return find_first(pattern, mask, nullptr);
}

uint16_t FaultDos::sys_find_first_hinted(const char* pattern, uint16_t mask, const FcbName& files) {
  return find_first(pattern, mask, &files);
}

uint16_t FaultDos::find_first(const char* pattern, uint16_t mask, const FcbName* files) {
  // Both search starts share one counter and one log kind, so a planned fault hits whichever form
  // comes next.
  const Plan plan = begin(Op::kFindFirst);
  uint16_t result = plan.error;
  if (!plan.fail) {
    result = files != nullptr ? inner().sys_find_first_hinted(pattern, mask, *files)
                              : inner().sys_find_first(pattern, mask);
  }
  calls_.push_back(Call{Op::kFindFirst, pattern != nullptr ? pattern : "", -1, mask, 0, result});
  return result;
}

uint16_t FaultDos::sys_find_next() {
  const Plan plan = begin(Op::kFindNext);
  // A failed step doesn't reach the target, so its search doesn't advance.
  const uint16_t result = plan.fail ? plan.error : inner().sys_find_next();
  calls_.push_back(Call{Op::kFindNext, "", -1, 0, 0, result});
  return result;
}

}  // namespace hueshift::dos
