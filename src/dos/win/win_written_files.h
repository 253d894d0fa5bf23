// The files a WinDos wrote since its last sync_writes, kept so that they can
// be flushed to the disk after their handles were closed.
//
// Windows has no sync of a whole file system that a program may ask for, so
// each file written is flushed on its own (FlushFileBuffers: its bytes and
// its entry, the dates and attributes). A file is kept by the folder it was
// opened from and its path below it, and by its identity (the volume's
// serial number and the file's index), and is found again for the flush by
// that path, never through a reparse point: a file that is no longer there,
// or that is another file now, cannot be flushed, which is a failure.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace hueshift::dos {

// How one file, open with write access, is flushed: FlushFileBuffers, or a
// test's double. True when it was.
using WinFlush = std::function<bool(HANDLE)>;

class WinWrittenFiles {
 public:
  WinWrittenFiles();

  // Notes the file open at `h`, reached from the folder `root` ("\\?\"
  // form, final backslash) by `below` ("A\B\NAME.EXT"), as written. A file
  // noted already is noted once.
  void note(HANDLE h, const std::wstring& root, const std::wstring& below);
  // Flushes the file open at `h` (with write access) now, and forgets it. A
  // failed flush fails the next flush_all.
  void flush_open(HANDLE h);
  // Flushes every file noted, each once, and forgets them. False when one
  // cannot be found again or flushed, or when a flush_open failed since the
  // last call.
  bool flush_all();
  // How files are flushed from now on.
  void set_flush(WinFlush flush) { flush_ = std::move(flush); }

 private:
  // A file by its volume's serial number and its index on the volume.
  using Identity = std::pair<DWORD, uint64_t>;
  struct Written {
    std::wstring root;
    std::wstring below;
  };
  static bool identify(HANDLE h, Identity& identity);
  // Opens the file `file` again and flushes it, when it is `identity`
  // (any file with none). False when it cannot.
  bool flush_again(const Written& file, const Identity* identity);

  std::map<Identity, Written> files_;
  std::vector<Written> unidentified_;  // whose identity could not be read
  bool failed_ = false;
  WinFlush flush_;
};

}  // namespace hueshift::dos
