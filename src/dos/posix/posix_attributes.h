// How a host entry's properties read as MS-DOS directory fields: the
// attribute byte (from the entry's type, the owner's write bit and the
// user.DOSATTRIB extended attribute), the packed date and time of its last
// modification, and its size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/dos_fields.h"

namespace hueshift::dos {

// The name of the extended attribute that may carry DOS attribute bits.
inline constexpr const char* kDosAttribXattr = "user.DOSATTRIB";

// Reads the bits of a user.DOSATTRIB value: "0x" and at least one hex digit,
// then anything (a NUL, more text). Returns false, leaving `bits` alone, for
// any other form (Samba's binary form begins with a zero byte). `bits` gets
// the low byte of the number.
bool parse_dosattrib(const char* value, std::size_t length, uint8_t& bits);

// The attribute byte of a regular file or directory: 0x10 or 0x20 by type,
// 0x01 when the owner's write bit (S_IWUSR) of `mode` is clear. With
// `has_dosattrib`, `dosattrib` adds 0x02, 0x04 and 0x01 and its 0x20
// replaces the archive default; the directory bit stays the type's.
uint8_t dos_attributes(bool directory, uint32_t mode, bool has_dosattrib, uint8_t dosattrib);

enum class XattrRead { kAbsent, kFound, kUnsupported };

// How entries are named to read their extended attribute. `at` uses
// getxattrat (Linux 6.13 and later) on the directory descriptor and the
// name; it is cleared, for the rest of the run, the first time the kernel
// lacks that call. Otherwise `via_proc` names the entry through
// /proc/self/fd/N/NAME (no descriptor is opened), or, without it, the entry
// is opened (without blocking) to read it.
struct XattrAccess {
  bool at = true;
  bool via_proc = true;
};

// Looks up user.DOSATTRIB of the entry `name` of the directory `dir_fd`
// without following a symbolic link, as `access` says (which may learn that
// getxattrat is missing). kUnsupported when the file system has no user
// extended attributes; kAbsent when the value is missing, unreadable or in
// another form; kFound with `bits` set otherwise.
XattrRead read_dosattrib(int dir_fd, const char* name, XattrAccess& access, uint8_t& bits);

// The same for the file or directory open as `fd`.
XattrRead read_dosattrib_fd(int fd, uint8_t& bits);

// Gives the file open as `fd` (whose mode is `mode` now, with a
// user.DOSATTRIB when `has_dosattrib`) the DOS attribute bits of
// `attributes`: hidden, system and archive go to user.DOSATTRIB (not
// written where they are archive alone and there is none), read-only
// clears the owner's write bit (and its absence sets it). False when
// either cannot be given.
bool give_dos_attributes(int fd, uint32_t mode, bool has_dosattrib, uint16_t attributes);

// The local date and time of `seconds` since the epoch, clamped to
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
DosStamp dos_stamp(int64_t seconds);

}  // namespace hueshift::dos
