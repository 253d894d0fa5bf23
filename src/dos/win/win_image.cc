#include "dos/win/win_image.h"

#include <algorithm>

namespace hueshift::dos {
namespace {

OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// The largest piece moved by one call: a DWORD count, kept well inside it.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

}  // namespace

WinImage::OpenResult WinImage::open(const std::wstring& path, bool writable,
                                    std::unique_ptr<WinImage>& out, DWORD& error) {
  error = 0;
  const DWORD access = GENERIC_READ | (writable ? GENERIC_WRITE : 0);
  HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
      return OpenResult::kInUse;
    }
    return OpenResult::kHostError;
  }
  auto give_up = [&](OpenResult result) {
    CloseHandle(h);
    return result;
  };
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK) return give_up(OpenResult::kNotAFile);
  if (!GetFileInformationByHandle(h, &info)) {
    error = GetLastError();
    return give_up(OpenResult::kHostError);
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return give_up(OpenResult::kNotAFile);
  }
  OVERLAPPED whole{};
  // Opened for reading, what a writer would meet: the image file's
  // read-only bit, or another program's lock, which a writer's exclusive
  // lock would meet. (A program that has the image open for writing
  // refused the open itself: it is shared with readers alone.)
  OpenRefusal refusal = OpenRefusal::kNone;
  if (!writable) {
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      refusal = OpenRefusal::kImageReadOnly;
    } else if (!LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY | LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD,
                           MAXDWORD, &whole)) {
      refusal = OpenRefusal::kImageInUse;
    } else {
      UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    }
  }
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (writable ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (!LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
    error = GetLastError();
    return give_up(error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
                       ? OpenResult::kInUse
                       : OpenResult::kLockFailed);
  }
  const uint64_t size =
      (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | static_cast<uint64_t>(info.nFileSizeLow);
  out.reset(new WinImage(h, size, writable));
  out->write_refusal_ = refusal;
  return OpenResult::kOpened;
}

WinImage::~WinImage() {
  OVERLAPPED whole{};
  UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(handle_);
}

bool WinImage::read(uint64_t offset, void* buffer, std::size_t count) {
  if (!image_range_ok(size_, offset, count)) return false;
  auto* data = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED at = at_offset(offset + done);
    DWORD n = 0;
    const DWORD piece = static_cast<DWORD>(std::min(count - done, kMaxPiece));
    if (!ReadFile(handle_, data + done, piece, &n, &at) || n == 0) return false;
    done += n;
  }
  return true;
}

bool WinImage::write(uint64_t offset, const void* buffer, std::size_t count) {
  if (!writable_ || !image_range_ok(size_, offset, count)) return false;
  // The file's length as it is now: a write past its end would make it
  // longer. (No other program can write it while it is held, but the
  // length is checked all the same.)
  LARGE_INTEGER now{};
  if (!GetFileSizeEx(handle_, &now) || now.QuadPart < 0 ||
      !image_range_ok(static_cast<uint64_t>(now.QuadPart), offset, count)) {
    return false;
  }
  const auto* data = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED at = at_offset(offset + done);
    DWORD n = 0;
    const DWORD piece = static_cast<DWORD>(std::min(count - done, kMaxPiece));
    written_ = true;
    if (!WriteFile(handle_, data + done, piece, &n, &at) || n == 0) return false;
    done += n;
  }
  return true;
}

bool WinImage::sync() {
  if (!written_) return true;
  written_ = false;
  return FlushFileBuffers(handle_) != 0;
}

}  // namespace hueshift::dos
