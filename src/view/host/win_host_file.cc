// HostFile on Windows: the file opened in UTF-16, shared with readers
// alone while it is read.
#include <windows.h>

#include <cerrno>

#include "dos/win/win_names.h"
#include "dos/win/win_transfer.h"
#include "view/host/host_file.h"

namespace hueshift::view {

namespace {

// The errno value that says in the POSIX build's words why an open failed.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    default:
      return EIO;
  }
}

// The regular file at `path` (OEM), opened for reading and shared as
// `share` says; INVALID_HANDLE_VALUE with `error` (an errno value) when it
// cannot be, or is no regular file.
HANDLE open_host(const std::string& path, DWORD share, int& error) {
  const std::wstring wide = dos::wide_from_oem(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = EISDIR;
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = errno_of(GetLastError());
    return h;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    error = EINVAL;
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

}  // namespace

HostFile::~HostFile() {
  if (file_ != nullptr) CloseHandle(file_);
}

int32_t HostFile::sys_get_attributes(const char* path) {
  if (path == nullptr || name_ != path) return -1;
  int error = 0;
  HANDLE h = open_host(host_path_, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, error);
  if (h == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!known) return -1;
  return static_cast<int32_t>(info.dwFileAttributes &
                              (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
}

int16_t HostFile::sys_open_read(const char* path) {
  open_error_ = 0;
  if (path == nullptr || name_ != path || file_ != nullptr) {
    open_error_ = EACCES;
    return -1;
  }
  // Not while another program writes it.
  HANDLE h = open_host(host_path_, FILE_SHARE_READ, open_error_);
  if (h == INVALID_HANDLE_VALUE) return -1;
  file_ = h;
  position_ = 0;
  return kHandle;
}

dos::OpenRefusal HostFile::host_open_refusal(bool writing) const {
  // hueshift.exe shares a file it writes with readers alone: it fails
  // where another program has the file open for writing, and so does this.
  int error = 0;
  HANDLE h = open_host(host_path_, FILE_SHARE_READ, error);
  if (h == INVALID_HANDLE_VALUE) {
    return error == EBUSY ? dos::OpenRefusal::kInUse : dos::OpenRefusal::kHostError;
  }
  CloseHandle(h);
  if (!writing || file_ != nullptr) return dos::OpenRefusal::kNone;
  // And where a reader's share mode leaves writers out: only an open with
  // write access meets it (one that may append, closed with nothing
  // written). While this file is open here its own handle would be met.
  const std::wstring wide = dos::wide_from_oem(host_path_);
  h = CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD last = GetLastError();
    return last == ERROR_SHARING_VIOLATION || last == ERROR_LOCK_VIOLATION
               ? dos::OpenRefusal::kInUse
               : dos::OpenRefusal::kHostError;
  }
  CloseHandle(h);
  return dos::OpenRefusal::kNone;
}

int16_t HostFile::sys_close(int16_t handle) {
  if (handle != kHandle || file_ == nullptr) return -1;
  const bool ok = CloseHandle(file_) != 0;
  file_ = nullptr;
  return ok ? 0 : -1;
}

int32_t HostFile::sys_read(int16_t handle, void* buffer, uint32_t count) {
  if (handle != kHandle || file_ == nullptr) return -1;
  const dos::WinTransfer read =
      dos::win_read_at(file_, buffer, count, static_cast<uint64_t>(position_));
  if (read.failed) return -1;
  position_ += read.done;
  return static_cast<int32_t>(read.done);
}

bool HostFile::is_open() const { return file_ != nullptr; }

bool HostFile::open_file_size(int64_t& size) const {
  LARGE_INTEGER bytes{};
  if (GetFileSizeEx(file_, &bytes) == 0) return false;
  size = bytes.QuadPart;
  return true;
}

}  // namespace hueshift::view
