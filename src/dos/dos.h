// The DOS service operations: the program's one seam to the operating system.
//
// Every file and directory effect of hueshift goes through a `Dos`, which is
// handed to the parts that need it. Each operation gives exactly what the
// MS-DOS system call of the same name gives its caller. The backends, each
// in a folder of its own beside this one: `HostDos` (posix/: a host folder
// seen as drive C:), `WinDos` (win/: the drives of Windows), `FatDos` (fat/:
// a FAT volume of a disk image), and for tests `MemoryDos` (testing/: drives
// held in memory). Over any of them (wrap/): `RoutingDos` (one backend per
// drive letter), `CowDos` (copy-on-write), `BackupDos` (the backup step),
// `ReadOnlyDos` (a source of files to read: a host file for hueview, the
// files of any Dos, one file's bytes), and `DosWrapper`, which forwards
// every call; `FaultDos` (testing/), one such wrapper, records calls and
// injects faults over any backend, for tests. testing/dos_contract_test.cc
// states the conventions below once and runs them over every backend.
//
// Conventions shared by every implementation:
// - Paths are NUL-terminated MS-DOS paths: optional drive ("C:"), components
//   separated by '\' (or '/'), absolute when a separator comes first.
// - File operations return -1 on any failure and drop the DOS error code.
// - Search operations return 0 or the DOS error code (the kErr* constants).
// - Byte 0 of the find record's reserved bytes is the drive byte: the
//   backends that a router of drive letters (RoutingDos) routes to, HostDos,
//   WinDos, FatDos and MemoryDos, keep their search state out of it, so that
//   the router can note there which drive a search runs on.
// - Handles are numbered from 5 (0 to 4 are DOS's standard devices); 20
//   files can be open at once, and an open takes the lowest free handle.
#pragma once

#include <cstdint>
#include <string>

#include "dos/dos_name.h"
#include "dos/find_record.h"

namespace hueshift::dos {

// Open modes (the DOS access code).
inline constexpr uint16_t kOpenRead = 0;
inline constexpr uint16_t kOpenReadWrite = 2;

// Seek origins.
inline constexpr uint16_t kSeekFromStart = 0;
inline constexpr uint16_t kSeekFromCurrent = 1;
inline constexpr uint16_t kSeekFromEnd = 2;

// Attribute bits of the attribute word, the find record and the search mask.
inline constexpr uint16_t kAttrReadOnly = 0x01;
inline constexpr uint16_t kAttrHidden = 0x02;
inline constexpr uint16_t kAttrSystem = 0x04;
inline constexpr uint16_t kAttrVolumeLabel = 0x08;
inline constexpr uint16_t kAttrDirectory = 0x10;
inline constexpr uint16_t kAttrArchive = 0x20;

// DOS error codes handed back by the search operations.
inline constexpr uint16_t kErrFileNotFound = 2;
inline constexpr uint16_t kErrPathNotFound = 3;
inline constexpr uint16_t kErrInvalidDrive = 15;
inline constexpr uint16_t kErrNoMoreFiles = 18;

// The most one read or write moves.
inline constexpr uint32_t kMaxTransfer = 0x7FFFFFFF;

// Where an open file lives on the host, for the job journal: a host file by
// its path, device and inode; a file in a disk image by the image's path,
// its partition (0: none) and the byte offset of its directory entry.
struct FileLocation {
  std::string host_path;
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string image_path;
  uint32_t partition = 0;
  uint64_t entry_offset = 0;
};

class Dos {
 public:
  Dos() = default;
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;
  virtual ~Dos() = default;

  // --- File operations ---------------------------------------------------

  // Attribute word of an existing visible file or directory, or -1.
  virtual int32_t sys_get_attributes(const char* path) = 0;

  // Opens an existing regular file (never creates or truncates it) with the
  // low byte of `mode`; position 0. Mode 2 fails for a read-only file.
  // Returns a handle >= 0, or -1.
  virtual int16_t sys_open(const char* path, uint16_t mode) = 0;

  // Closes a handle. Returns 0, or -1.
  virtual int16_t sys_close(int16_t handle) = 0;

  // Reads up to `count` bytes at the handle's position into `buffer`.
  // Returns the count moved (short only at end of file), 0 at the end, or -1.
  // Reads and writes take counts wider than DOS's 16 bits (at most
  // kMaxTransfer), so that a whole file moves with one call; like DOS's,
  // they stop where the file ends or the host fails, moving the bytes
  // before, and fail (-1) only when nothing was moved.
  virtual int32_t sys_read(int16_t handle, void* buffer, uint32_t count) = 0;

  // Writes `count` bytes at the handle's position. Returns the count moved,
  // or -1.
  virtual int32_t sys_write(int16_t handle, const void* buffer, uint32_t count) = 0;

  // Moves the position by `offset` from `origin`. Returns the new position,
  // or -1 when the host fails or the position does not fit in 31 bits.
  virtual int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) = 0;

  // Sets the attribute bits (read-only, hidden, system, archive) of an
  // existing visible file; the other bits are ignored. Returns 0, or -1
  // (also where the backend cannot store them).
  virtual int16_t sys_set_attributes(const char* /*path*/, uint16_t /*attributes*/) { return -1; }

  // The packed date and time of the open file, as its directory entry has
  // them. Returns 0, or -1.
  virtual int16_t sys_get_date_time(int16_t /*handle*/, uint16_t& /*date*/, uint16_t& /*time*/) {
    return -1;
  }

  // Gives the open file this date and time: its entry keeps them when the
  // handle is closed, whatever was written through it. Returns 0, or -1.
  virtual int16_t sys_set_date_time(int16_t /*handle*/, uint16_t /*date*/, uint16_t /*time*/) {
    return -1;
  }

  // Where the open file lives on the host. False when the backend cannot
  // tell.
  virtual bool file_location(int16_t /*handle*/, FileLocation& /*where*/) { return false; }

  // Not a DOS call: replaces the existing file `path` whole, with the `size`
  // bytes at `data`, the DOS `attributes` (as sys_set_attributes gives them),
  // `date` and `time`, so that a stop or a power cut at any moment leaves
  // the old file or the new one whole under the name, never a mix nor a new
  // file torn. The backend's host keeps the file's other properties (owner,
  // rights); the file becomes another file of the host (a new inode), which
  // `where` (when not null) names as file_location would once it is in
  // place. The replacement may be staged, so that many are made durable
  // together: it takes effect at the latest with the next sync_writes, which
  // makes it durable (and reports its failure: the file is then the old
  // one); until then the path may still reach the old file, and open
  // handles of this backend keep the old contents. A backend gone before
  // that sync has replaced nothing it staged. Returns 0, or -1 where the
  // backend cannot (the default; a host file with other links, whose other
  // names would keep the old bytes; one read-only or in use, as an open for
  // writing is refused): the file is then unchanged.
  virtual int16_t sys_replace_file(const char* /*path*/, const void* /*data*/, uint32_t /*size*/,
                                   uint16_t /*attributes*/, uint16_t /*date*/, uint16_t /*time*/,
                                   FileLocation* /*where*/) {
    return -1;
  }

  // --- Directory search operations ----------------------------------------

  // Writes "D:\" and the drive's current directory (upper case, no final
  // backslash; "D:\" alone for the root) into `buffer` (at least 67 bytes).
  // `drive` 0 is the current drive, 1 is A. Returns 0, or kErrInvalidDrive
  // (the buffer then holds the three characters and stale bytes).
  virtual uint16_t sys_current_directory(char* buffer, uint16_t drive) = 0;

  // Makes `record` the transfer area of the following searches. Returns 0.
  virtual uint16_t sys_set_transfer_area(FindRecord* record) = 0;

  // Starts a search for `pattern` (a path whose last component is a name
  // pattern with '?' and '*') under the attribute `mask`, and puts the first
  // eligible entry into the transfer area. Returns 0, kErrFileNotFound,
  // kErrPathNotFound or kErrNoMoreFiles.
  virtual uint16_t sys_find_first(const char* pattern, uint16_t mask) = 0;

  // sys_find_first with a hint from a caller that keeps, of the files it is
  // given, only those whose names match the 11-byte pattern `files`: the
  // search may leave out any other file (never a directory), and so spare
  // the look-ups that returning it would cost. The hint belongs to the
  // search, so a copy of its record goes on with the same one. A backend
  // without a use for it (and a wrapper that does not pass it on) runs
  // sys_find_first.
  virtual uint16_t sys_find_first_hinted(const char* pattern, uint16_t mask, const FcbName& files) {
    static_cast<void>(files);
    return sys_find_first(pattern, mask);
  }

  // Puts the next entry of the search held in the transfer area into it.
  // Returns 0, or kErrNoMoreFiles when there is none.
  virtual uint16_t sys_find_next() = 0;

  // Makes every write made through this Dos so far durable, the files'
  // bytes and the dates and attributes set, and puts the replacements
  // staged in place, durable (for a host, as a sync of each file system
  // written does; for an image, its host file's). The job calls it before
  // its journal says that files were converted or restored.
  // False when the host reports a failure. The default has nothing to sync.
  virtual bool sync_writes() { return true; }

  // --- Run control ----------------------------------------------------------

  // The number of a signal that asks the run to stop, or 0. The converter
  // asks between pages, so that a stop never leaves a page half written.
  virtual int stop_requested() { return 0; }
};

}  // namespace hueshift::dos
