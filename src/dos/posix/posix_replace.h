// Host files replaced whole (HostDos::sys_replace_file), in batches.
//
// A replacement is a new file made unnamed in the old one's folder
// (O_TMPFILE) and given all of the old file's properties but its bytes,
// DOS attributes and date. It is staged: held open, unnamed, until the
// batch is put in place. Then one sync makes the new files of the batch
// durable (a syncfs of each file system, where syncfs reports errors; an
// fsync of each file elsewhere), and only then is each named and renamed
// over its old file. So a name reaches a new file only once its bytes are
// on the disk: a stop or a power cut at any moment leaves each file the
// old one or the new one whole, and a batch abandoned (a stop before it
// was put in place) leaves nothing, the new files being unnamed. The
// renames are made durable by the caller's next sync of the file systems
// (HostDos::sync_writes), or here, folder by folder, where syncfs does not
// report errors.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dos/posix/posix_fd.h"

namespace hueshift::dos {

// A new file for the regular file open as `old_fd` (status `old`) in the
// folder `folder`: unnamed, open for reading and writing, holding the
// `size` bytes at `data`, with the old file's owner and group (where this
// user may give them), rights and extended attributes, then the DOS
// `attributes` (posix_attributes.h) and the modification time `mtime`;
// `inode` is its inode. Invalid when any of it cannot be given.
UniqueFd make_replacement(int folder, int old_fd, const struct stat& old, const void* data,
                          uint32_t size, uint16_t attributes, std::time_t mtime, ino_t& inode);

class StagedReplacements {
 public:
  struct Staged {
    UniqueFd fresh;            // the new file, unnamed
    UniqueFd old;              // the old file, open (its lock stands on it or its other handles)
    uint64_t lock_device = 0;  // the old file as the backend's locks name it
    uint64_t lock_inode = 0;
    dev_t device = 0;  // the old file's device and inode, to find it again under its name
    ino_t inode = 0;
    int folder = -1;   // a descriptor of the folder, kept by the batch (keep_folder)
    std::string name;  // the old file's name in the folder
  };

  StagedReplacements() = default;
  StagedReplacements(const StagedReplacements&) = delete;
  StagedReplacements& operator=(const StagedReplacements&) = delete;

  // How many the batch holds at most (4,096): each holds up to three
  // descriptors (the new file, the old, its folder's), and together they
  // stay within the process's limit (RLIMIT_NOFILE, its soft limit raised
  // towards the hard one where needed).
  std::size_t capacity();
  bool empty() const { return staged_.empty(); }
  std::size_t size() const { return staged_.size(); }
  // A descriptor of the folder open as `dir` (its device and inode) that
  // stays open until the batch is put in place or abandoned, and in `path`
  // its host path (null where the host cannot tell); -1 when none can be
  // had.
  int keep_folder(int dir, dev_t device, ino_t inode, const std::string*& path);
  // Takes `staged` into the batch. A replacement of the same old file
  // staged before is abandoned, the later one standing for it.
  void add(Staged staged, const std::function<void(Staged&)>& release);
  // Puts the batch in place as the header says: the new files synced, then
  // each named (a temporary name beside the old, after it:
  // ".hueshift-restore-NAME.tmp", which a stop between the two leaves
  // until the next replacement of the file takes it away; a file of that
  // name with other bytes or links is a user's, stays, and fails the
  // replacement) and renamed over its old
  // file where the name still reaches that file. `release` is given each
  // replacement once it is done with (its old file's descriptor still in
  // it); `renamed` the first one renamed in each folder, for the caller's
  // sync of the folder's file system. False when the sync or any
  // replacement failed: those are abandoned, their old files unchanged.
  bool put_in_place(const std::function<void(Staged&)>& release,
                    const std::function<void(const Staged&)>& renamed);
  // Abandons the batch: no file is replaced.
  void abandon(const std::function<void(Staged&)>& release);

 private:
  std::vector<Staged> staged_;
  struct Folder {
    UniqueFd fd;
    std::string path;  // "" where the host cannot tell
  };
  std::map<std::pair<dev_t, ino_t>, Folder> folders_;
  std::size_t capacity_ = 0;
  // Gives the new file `fresh` the name `name` in `folder`; 0, or -1 with
  // errno set.
  int link_fresh(int fresh, int folder, const char* name);

  bool by_descriptor_ = true;  // linkat of the descriptor itself (AT_EMPTY_PATH) works
};

}  // namespace hueshift::dos
