#include "dos/posix/posix_replace.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "dos/posix/posix_attributes.h"
#include "dos/posix/posix_descriptors.h"

namespace hueshift::dos {
namespace {

// Gives `to` the extended attributes of `from` (an access control list,
// ...) but user.DOSATTRIB, and says in `has_dosattrib` whether `from` has
// one. One this user may not set (security.*, say) is passed over. False
// when they cannot be listed.
bool copy_extended_attributes(int from, int to, bool& has_dosattrib) {
  has_dosattrib = false;
  std::vector<char> names(4096);
  ssize_t length = ::flistxattr(from, names.data(), names.size());
  if (length < 0 && errno == ERANGE) {
    length = ::flistxattr(from, nullptr, 0);
    if (length > 0) names.resize(static_cast<std::size_t>(length));
    length = length > 0 ? ::flistxattr(from, names.data(), names.size()) : length;
  }
  if (length < 0) return errno == ENOTSUP;
  std::vector<char> value(65536);
  for (std::size_t at = 0; at < static_cast<std::size_t>(length);
       at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (std::strcmp(name, kDosAttribXattr) == 0) {
      has_dosattrib = true;
      continue;
    }
    const ssize_t size = ::fgetxattr(from, name, value.data(), value.size());
    if (size >= 0) ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0);
  }
  return true;
}

bool write_all(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Whether `name` in `folder` is what a replacement stopped between its
// link and its rename leaves: a regular file of one link holding the bytes
// of `fresh` (the same restore made again), so that taking it away loses
// nothing.
bool is_leftover(int folder, const char* name, int fresh) {
  const UniqueFd file(
      ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  struct stat made {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || ::fstat(fresh, &made) != 0 ||
      !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size != made.st_size) {
    return false;
  }
  std::array<char, 65536> left{};
  std::array<char, 65536> ours{};
  for (off_t at = 0; at < st.st_size;) {
    const ssize_t n = ::pread(file.get(), left.data(), left.size(), at);
    if (n <= 0 || ::pread(fresh, ours.data(), static_cast<std::size_t>(n), at) != n ||
        std::memcmp(left.data(), ours.data(), static_cast<std::size_t>(n)) != 0) {
      return false;
    }
    at += n;
  }
  return true;
}

}  // namespace

UniqueFd make_replacement(int folder, int old_fd, const struct stat& old, const void* data,
                          uint32_t size, uint16_t attributes, std::time_t mtime, ino_t& inode) {
  // Made with the old file's rights where the folder and the mask give
  // them (the usual case, which then needs no change of mode).
  UniqueFd fresh(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, old.st_mode & 0777));
  if (!fresh.valid() || !write_all(fresh.get(), static_cast<const char*>(data), size)) {
    return UniqueFd();
  }
  // The owner where this user may give it (a file made by its owner has
  // its owner's already, unless the folder gives its group).
  static const uid_t user = ::geteuid();
  static const gid_t group = ::getegid();
  if (old.st_uid != user || old.st_gid != group) {
    if (::fchown(fresh.get(), old.st_uid, old.st_gid) != 0) {
      static_cast<void>(::fchown(fresh.get(), static_cast<uid_t>(-1), old.st_gid));
    }
  }
  bool has_dosattrib = false;
  struct stat made {};
  const timespec times[2] = {{0, UTIME_OMIT}, {mtime, 0}};
  // The rights as they were, then the DOS bits.
  if (!copy_extended_attributes(old_fd, fresh.get(), has_dosattrib) ||
      ::fstat(fresh.get(), &made) != 0 ||
      ((made.st_mode & 07777) != (old.st_mode & 07777) &&
       ::fchmod(fresh.get(), old.st_mode & 07777) != 0) ||
      !give_dos_attributes(fresh.get(), old.st_mode, has_dosattrib, attributes) ||
      ::futimens(fresh.get(), times) != 0) {
    return UniqueFd();
  }
  inode = made.st_ino;
  return fresh;
}

int StagedReplacements::link_fresh(int fresh, int folder, const char* name) {
  // By the descriptor itself where this process may (CAP_DAC_READ_SEARCH,
  // or a kernel that lets the opener of an unnamed file name it): no path
  // to look up. Otherwise, from the first refusal on, through /proc.
  if (by_descriptor_) {
    if (::linkat(fresh, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return -1;
    by_descriptor_ = false;
  }
  char own[64];
  std::snprintf(own, sizeof own, "/proc/self/fd/%d", fresh);
  return ::linkat(AT_FDCWD, own, folder, name, AT_SYMLINK_FOLLOW);
}

std::size_t StagedReplacements::capacity() {
  if (capacity_ == 0) {
    // Three descriptors each at most (the new file, the old, and its
    // folder's, where no other of the batch is in that folder), and 256
    // left to the rest of the run.
    constexpr std::size_t kMost = 4096;
    constexpr std::size_t kReserve = 256;
    const std::size_t descriptors = descriptor_limit(3 * kMost + kReserve);
    capacity_ = descriptors > kReserve + 3 ? std::min(kMost, (descriptors - kReserve) / 3) : 1;
  }
  return capacity_;
}

int StagedReplacements::keep_folder(int dir, dev_t device, ino_t inode, const std::string*& path) {
  path = nullptr;
  const auto key = std::make_pair(device, inode);
  auto found = folders_.find(key);
  if (found == folders_.end()) {
    Folder folder;
    folder.fd = UniqueFd(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (!folder.fd.valid()) return -1;
    char own[64];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", folder.fd.get());
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink(own, target.data(), target.size() - 1);
    if (length > 0 && target[0] == '/')
      folder.path.assign(target.data(), static_cast<std::size_t>(length));
    found = folders_.emplace(key, std::move(folder)).first;
  }
  if (!found->second.path.empty()) path = &found->second.path;
  return found->second.fd.get();
}

void StagedReplacements::add(Staged staged, const std::function<void(Staged&)>& release) {
  for (auto it = staged_.begin(); it != staged_.end(); ++it) {
    if (it->device == staged.device && it->inode == staged.inode) {
      release(*it);
      staged_.erase(it);
      break;
    }
  }
  staged_.push_back(std::move(staged));
}

bool StagedReplacements::put_in_place(const std::function<void(Staged&)>& release,
                                      const std::function<void(const Staged&)>& renamed) {
  if (staged_.empty()) return true;
  // The new files' bytes durable before any name reaches them.
  const bool by_file_system = syncfs_reports_errors();
  bool synced = true;
  if (by_file_system) {
    std::set<dev_t> devices;
    for (const Staged& staged : staged_) {
      if (devices.insert(staged.device).second && ::syncfs(staged.folder) != 0) synced = false;
    }
  } else {
    for (const Staged& staged : staged_) {
      if (::fsync(staged.fresh.get()) != 0) synced = false;
    }
  }
  bool ok = synced;
  std::set<int> folders;
  for (Staged& staged : staged_) {
    // Only over the file staged for: a file put under the name since (a
    // user's) stays.
    struct stat now {};
    bool placed = synced &&
                  ::fstatat(staged.folder, staged.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                  now.st_dev == staged.device && now.st_ino == staged.inode;
    if (placed) {
      // Named after the file it replaces, which the lock keeps to one
      // replacement at a time.
      const std::string name = ".hueshift-restore-" + staged.name + ".tmp";
      const char* temporary = name.c_str();
      int linked = link_fresh(staged.fresh.get(), staged.folder, temporary);
      if (linked != 0 && errno == EEXIST &&
          is_leftover(staged.folder, temporary, staged.fresh.get())) {
        // Left by a run stopped between the two: the next replacement of
        // the file (its restore finished) takes it away. Any other file of
        // that name is a user's, and stays.
        ::unlinkat(staged.folder, temporary, 0);
        linked = link_fresh(staged.fresh.get(), staged.folder, temporary);
      }
      placed = linked == 0;
      if (placed && ::renameat(staged.folder, temporary, staged.folder, staged.name.c_str()) != 0) {
        ::unlinkat(staged.folder, temporary, 0);
        placed = false;
      }
    }
    if (placed && folders.insert(staged.folder).second) renamed(staged);
    if (!placed) ok = false;
    release(staged);
  }
  if (!by_file_system) {
    for (const int folder : folders) {
      if (::fsync(folder) != 0) ok = false;
    }
  }
  staged_.clear();
  folders_.clear();
  return ok;
}

void StagedReplacements::abandon(const std::function<void(Staged&)>& release) {
  for (Staged& staged : staged_) release(staged);
  staged_.clear();
  folders_.clear();
}

}  // namespace hueshift::dos
