// What a backend can tell about a file beside the DOS operations, which it
// does not change: why an open would be refused, and which file a path is.
// hueview asks this, so that its verdicts and its dry run say why hueshift
// would stop ("cannot open: the file is in use by another process") and can
// tell one file reached under two paths (two drive letters on one host
// folder, a hard link, the same image volume) from two files.
//
// Contracts:
// - `check_open` answers as `sys_open` with the same path and mode would,
//   but never writes and holds nothing beyond the call: at most it opens
//   for reading and, for the moment of one call that does not wait, locks
//   that descriptor exclusively (a writer's lock is met by readers' locks
//   too, which only an attempt tells); on Windows it opens with append
//   access, closed at once with nothing written, to meet the share modes of
//   the file's other holders.
// - `check_open_reading` is that check whose open, where the answer is
//   kNone, is handed over as a handle open for reading that holds no lock
//   (where the backend has locks): the check's moment stays all that the
//   dry run holds. No handle for any other answer.
// - `file_identity` gives the same identity for every path that reaches one
//   file, and different ones for different files.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

namespace hueshift::dos {

enum class OpenRefusal : uint8_t {
  kNone,                   // the open would succeed
  kNotFound,               // no visible file of that name
  kReadOnly,               // the read-only attribute, or no write permission on the host
  kInUse,                  // another process holds the file (a lock, or a share mode) against it
  kDamagedChain,           // an image file whose cluster chain is broken or shared
  kImageReadOnly,          // the disk image itself may not be written
  kImageInUse,             // another process holds a lock on the disk image
  kVolumeBeyondPartition,  // the volume claims more than its partition holds
  kDriveNotMapped,         // the path's drive letter is mapped to nothing
  kHostError,              // the host refused it for another reason
};

// The short text of a refusal, as a verdict gives it after "cannot open":
// "the file is read-only".
const char* open_refusal_text(OpenRefusal refusal);

// Which file a path reaches: a host file by device and inode; a file in a
// disk image by the image's device and inode and the byte offset of its
// directory entry in the image.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t entry = 0;  // an image's entry offset + 1; 0 for a host file

  friend bool operator<(const FileIdentity& a, const FileIdentity& b) {
    return std::tie(a.device, a.inode, a.entry) < std::tie(b.device, b.inode, b.entry);
  }
  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.entry == b.entry;
  }
};

class FileQuery {
 public:
  FileQuery() = default;
  FileQuery(const FileQuery&) = delete;
  FileQuery& operator=(const FileQuery&) = delete;
  virtual ~FileQuery() = default;

  // Why `sys_open(path, mode)` would fail, kNone when it would succeed.
  // `detail` is cleared, or set to a note that belongs with the answer (an
  // image file's long name: "long name \"Read me.men\"").
  virtual OpenRefusal check_open(const char* path, uint16_t mode, std::string& detail) = 0;
  // The identity of the regular file at `path`; false when there is none.
  virtual bool file_identity(const char* path, FileIdentity& identity) = 0;
  // Both at once, as the dry run asks of every file it would write:
  // check_open's answer, and file_identity's in `identity` with
  // `identified`. A backend that can answer both from one look at the file
  // overrides it; this one asks each in turn.
  virtual OpenRefusal check_open_identified(const char* path, uint16_t mode, std::string& detail,
                                            FileIdentity& identity, bool& identified) {
    identified = file_identity(path, identity);
    return check_open(path, mode, detail);
  }
  // check_open_identified, and where the answer is kNone and `handle` is
  // not null, the very file checked, open for reading as
  // `sys_open(path, kOpenRead)` opens it but holding no lock, in
  // `*handle`, which the caller closes with the backend's sys_close: so the
  // dry run checks and reads each file through one open, and reads the file
  // it checked even when another is put in its place between. `*handle` is
  // -1 for every other answer, and where the backend hands none over (no
  // free handle, or a backend that does not, as this one).
  virtual OpenRefusal check_open_reading(const char* path, uint16_t mode, std::string& detail,
                                         FileIdentity& identity, bool& identified,
                                         int16_t* handle) {
    if (handle != nullptr) *handle = -1;
    return check_open_identified(path, mode, detail, identity, identified);
  }
};

}  // namespace hueshift::dos
