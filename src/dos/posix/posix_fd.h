// An owned host file descriptor, closed when its owner goes.
//
// The host backend opens every directory and file relative to a directory
// descriptor, so descriptors are passed around a lot; this keeps each one
// closed exactly once. And whether one syncfs can stand for the fsyncs of
// many files.
#pragma once

namespace hueshift::dos {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it; the object becomes empty.
  int release();
  // Closes the descriptor (if any). Returns close's result, 0 when empty.
  int reset();

 private:
  int fd_ = -1;
};

// Whether syncfs reports the write-back errors of the file system it syncs
// (Linux 5.8 on; before that a failed write-back went unreported): where it
// does not, each file is fsynced instead. Read once per run.
bool syncfs_reports_errors();

}  // namespace hueshift::dos
