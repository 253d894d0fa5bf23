/*
 * Translates between Linux file metadata and MS-DOS directory fields. For reading, read_dosattrib
 * picks a way to reach the extended attribute, read_value fetches it, and parse_dosattrib reduces
 * the text to one byte, which dos_attributes can then merge with the file mode.
 * give_dos_attributes goes the other way, from DOS bits to the attribute and the mode. The
 * XattrAccess passed by the caller is the state kept between lookups, so sharing one avoids
 * repeating a system call the kernel lacks. dos_stamp is independent and handles times alone.
 */
#include "dos/posix/posix_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "dos/dos.h"
#include "dos/posix/posix_fd.h"

namespace hueshift::dos {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// getxattrat(2) has no C library wrapper yet; its number is the same on
// x86-64 and AArch64.
#if defined(SYS_getxattrat)
constexpr long kSysGetxattrat = SYS_getxattrat;
#elif defined(__x86_64__) || defined(__aarch64__)
constexpr long kSysGetxattrat = 464;
#else
// A negative number makes getxattr_at fail with ENOSYS, just as an older kernel would, so
// read_dosattrib needs a single fallback path.
constexpr long kSysGetxattrat = -1;
#endif

// The kernel's struct xattr_args (version 0, 16 bytes).
struct XattrArgs {
  // Field order and widths are kernel ABI: 8 + 4 + 4 bytes without padding, and the call passes
  // sizeof as the structure's size.
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

// The kernel writes the value into `buffer`, which it gets as an address.
// NOLINTNEXTLINE(readability-non-const-parameter)
ssize_t getxattr_at(int dir_fd, const char* name, char* buffer, std::size_t size) {
  if (kSysGetxattrat < 0) {
    errno = ENOSYS;
    return -1;
  }
  XattrArgs args{reinterpret_cast<uintptr_t>(buffer), static_cast<uint32_t>(size), 0};
  return ::syscall(kSysGetxattrat, dir_fd, name, AT_SYMLINK_NOFOLLOW, kDosAttribXattr, &args,
                   sizeof args);
}

bool unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// Reads the value through `get` (a getxattr-like call), growing the buffer
// once when the value is longer than the usual few bytes.
template <typename Get>
XattrRead read_value(Get get, uint8_t& bits) {
  char small[64];
  ssize_t n = get(small, sizeof small);
  if (n >= 0)
    return parse_dosattrib(small, static_cast<std::size_t>(n), bits) ? XattrRead::kFound
                                                                     : XattrRead::kAbsent;
  if (unsupported(errno)) return XattrRead::kUnsupported;
  if (errno != ERANGE) return XattrRead::kAbsent;
  // A null buffer of size 0 asks only for the length. The value may change before the next call;
  // if it has grown past `large`, that read fails and counts as absent.
  ssize_t size = get(nullptr, 0);
  if (size <= 0) return XattrRead::kAbsent;
  std::vector<char> large(static_cast<std::size_t>(size));
  n = get(large.data(), large.size());
  if (n < 0) return XattrRead::kAbsent;
  return parse_dosattrib(large.data(), static_cast<std::size_t>(n), bits) ? XattrRead::kFound
                                                                          : XattrRead::kAbsent;
}

}  // namespace

bool parse_dosattrib(const char* value, std::size_t length, uint8_t& bits) {
  // The length test comes first because the value need not end in a NUL and may be shorter than
  // three bytes.
  if (length < 3 || value[0] != '0' || value[1] != 'x' || hex_digit(value[2]) < 0) return false;
  unsigned number = 0;
  for (std::size_t i = 2; i < length && hex_digit(value[i]) >= 0; ++i) {
    // Masking at each step keeps the low byte, however many digits follow: "0x1234" goes 0x01,
    // 0x12, 0x23, 0x34.
    number = ((number << 4) | static_cast<unsigned>(hex_digit(value[i]))) & 0xFFu;
  }
  bits = static_cast<uint8_t>(number);
  return true;
}

uint8_t dos_attributes(bool directory, uint32_t mode, bool has_dosattrib, uint8_t dosattrib) {
  unsigned a = directory ? kAttrDirectory : kAttrArchive;
  if ((mode & S_IWUSR) == 0) a |= kAttrReadOnly;
  if (has_dosattrib) {
    // The stored archive bit wins even when clear: a writable file with 0x02 stored yields 0x02,
    // not 0x22. Read-only is only ever added, so a stored value without it cannot hide a missing
    // write bit.
    a = (a & ~unsigned{kAttrArchive}) | (dosattrib & kAttrArchive);
    a |= dosattrib & (kAttrReadOnly | kAttrHidden | kAttrSystem);
  }
  return static_cast<uint8_t>(a);
}

XattrRead read_dosattrib(int dir_fd, const char* name, XattrAccess& access, uint8_t& bits) {
  if (access.at) {
    // A value that is read but does not parse also gives kAbsent, without setting errno; a stale
    // ENOSYS would then wrongly switch this route off.
    errno = 0;
    XattrRead r = read_value(
        [&](char* buffer, std::size_t size) { return getxattr_at(dir_fd, name, buffer, size); },
        bits);
    if (r != XattrRead::kAbsent || errno != ENOSYS) return r;
    access.at = false;  // an older kernel: the other ways from now on
  }
  if (access.via_proc) {
    char path[4200];
    int n = std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dir_fd, name);
    // A truncated path could name a different entry, so it is not tried.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return XattrRead::kAbsent;
    return read_value(
        [&](char* buffer, std::size_t size) {
          return ::lgetxattr(path, kDosAttribXattr, buffer, size);
        },
        bits);
  }
  // O_NONBLOCK keeps a FIFO without a writer from stalling the open; the type check below then
  // rejects it.
  UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return XattrRead::kAbsent;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    return XattrRead::kAbsent;
  }
  return read_dosattrib_fd(fd.get(), bits);
}

XattrRead read_dosattrib_fd(int fd, uint8_t& bits) {
  return read_value(
      [&](char* buffer, std::size_t size) {
        return ::fgetxattr(fd, kDosAttribXattr, buffer, size);
      },
      bits);
}

bool give_dos_attributes(int fd, uint32_t mode, bool has_dosattrib, uint16_t attributes) {
  const auto wanted = static_cast<uint8_t>(attributes & (kAttrHidden | kAttrSystem | kAttrArchive));
  // An existing value is rewritten even for archive alone, since its old bits would otherwise
  // persist. With none stored, 0x21 changes only the mode, while 0x22 writes "0x22".
  if (has_dosattrib || wanted != kAttrArchive) {
    char value[8];
    const int length = std::snprintf(value, sizeof value, "0x%02x", wanted);
    // This precedes the mode change because Linux checks write permission for user attributes,
    // which clearing the owner's write bit could remove. `length` leaves out the terminating NUL.
    if (::fsetxattr(fd, kDosAttribXattr, value, static_cast<std::size_t>(length), 0) != 0) {
      return false;
    }
  }
  // Drops the file type bits, so 0100644 becomes 0644, and read-only then gives 0444.
  const mode_t now = mode & 07777;
  const mode_t given = (attributes & kAttrReadOnly) != 0 ? now & ~mode_t{S_IWUSR} : now | S_IWUSR;
  return given == now || ::fchmod(fd, given) == 0;
}

DosStamp dos_stamp(int64_t seconds) {
  constexpr DosStamp kFirst{(0 << 9) | (1 << 5) | 1, 0};
  // Years count from 1980 and seconds in steps of two, so 127 is 2107 and 29 is second 58.
  constexpr DosStamp kLast{(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | (58 / 2)};
  // Outside these bounds no time zone can bring the local year into range,
  // and time_t arithmetic stays far from overflow.
  constexpr int64_t kDay = 86400;
  constexpr int64_t kWellBefore = 315532800 - 2 * kDay;  // 1979-12-30 UTC
  constexpr int64_t kWellAfter = 4354819200 + 2 * kDay;  // 2108-01-03 UTC
  if (seconds < kWellBefore) return kFirst;
  if (seconds > kWellAfter) return kLast;
  time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (::localtime_r(&t, &local) == nullptr) return seconds < 0 ? kFirst : kLast;
  return pack_dos_stamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec);
}

}  // namespace hueshift::dos
