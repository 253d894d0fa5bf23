// One host file as a read-only file source, for hueview.
//
// hueview names its files by host paths (any name, any directory), while the
// readers it shares with hueshift (the colour table loader) and its own
// record reader work through a `dos::Dos`. A `HostFile` offers exactly one
// host file under one name, for reading only, and reports its attribute
// word the way the host backend would (read-only when the owner's write bit
// is clear); a `dos::ReadOnlyDos` over it is the `Dos` the readers get. It
// has no way to change the file. While it is open it holds shared locks
// (posix_lock.h; on Windows it shares the file with readers alone), so a
// file another process is writing is not read; and it tells, as a
// `dos::FileQuery`, why hueshift's open for writing would fail. On Windows
// the host path is in the console's code page, as the arguments are.
#pragma once

#include <cstdint>
#include <string>

#include "dos/file_query.h"
#include "dos/wrap/read_only_dos.h"

namespace hueshift::view {

class HostFile final : public dos::FileSource, public dos::FileQuery {
 public:
  // `host_path` is the file on the host; `name` is the one path under which
  // the operations find it (compared byte for byte).
  HostFile(std::string host_path, std::string name);
  ~HostFile() override;

  // 0x20, plus 0x01 when the owner may not write the file (on Windows: the
  // file's own read-only bit); -1 for any other name, or when the host file
  // is not a regular file.
  int32_t sys_get_attributes(const char* path) override;
  // One handle at a time. Returns the handle (5) or -1.
  int16_t sys_open_read(const char* path) override;
  int16_t sys_close(int16_t handle) override;
  int32_t sys_read(int16_t handle, void* buffer, uint32_t count) override;
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override;

  // For `name` only: read-only as sys_get_attributes says, or held by
  // another process. No identity is known (false).
  dos::OpenRefusal check_open(const char* path, uint16_t mode, std::string& detail) override;
  bool file_identity(const char*, dos::FileIdentity&) override { return false; }

  // Why the last open failed (an errno value), 0 when it did not.
  int open_error() const { return open_error_; }

 private:
  static constexpr int16_t kHandle = 5;

  // Each host's part (posix_host_file.cc, win_host_file.cc) of what
  // host_file.cc does for both: whether the file is open, its size, and
  // why hueshift's open (for writing, or reading) of the host file would
  // fail beside its attributes (another process holds it; the host
  // refuses).
  bool is_open() const;
  bool open_file_size(int64_t& size) const;
  dos::OpenRefusal host_open_refusal(bool writing) const;

  std::string host_path_;
  std::string name_;
#ifdef _WIN32
  void* file_ = nullptr;  // the open file's HANDLE
#else
  int fd_ = -1;
#endif
  int64_t position_ = 0;  // of the open file
  int open_error_ = 0;
};

}  // namespace hueshift::view
