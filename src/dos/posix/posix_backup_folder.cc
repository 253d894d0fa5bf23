/*
 * Judges a folder, and on request the whole tree below it, by owner, mode, type and link count.
 * The top is opened and examined first; check_below then lists each folder, examines every entry
 * before removing or entering it, and calls itself for subfolders. Each level is reached through
 * its parent's descriptor, not by its full path, which serves only for messages. The first refusal
 * fills `error` and ends the walk, but stale copies removed before it stay removed.
 */
#include "dos/posix/posix_backup_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "dos/posix/posix_fd.h"

namespace hueshift::dos {
namespace {

// The length test demands something between the ten characters of the prefix and the four of the
// suffix: ".hueshift-7-1.tmp" matches, ".hueshift-.tmp" does not.
bool is_stale_copy(const char* name) {
  const std::size_t length = std::strlen(name);
  return std::strncmp(name, ".hueshift-", 10) == 0 && length > 14 &&
         std::strcmp(name + length - 4, ".tmp") == 0;
}

bool entry_is_safe(const struct stat& st, const std::string& path, std::string& error) {
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    error = path + ": neither a folder nor a file";
    return false;
  }
  static const uid_t user = ::geteuid();  // asked once, not for every file
  if (st.st_uid != user) {
    error = path + ": belongs to another user";
    return false;
  }
  // Either bit is enough: 0664 & 0022 leaves 0020, so a group-writable file is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = path + ": can be written by others than its owner";
    return false;
  }
  // A copy that is also another file (cp -al, a link made to it) would be
  // taken for the original, or written through.
  if (S_ISREG(st.st_mode) && st.st_nlink != 1) {
    error = path + ": has another link (a hard link to it elsewhere): not this folder's alone";
    return false;
  }
  return true;
}

// The names in the folder `dir` (which it keeps open).
bool names_in(int dir, std::vector<std::string>& names) {
  // closedir closes the descriptor its stream was made from, so the stream gets a duplicate. Both
  // share one read position, hence the rewind.
  const int copy = ::dup(dir);
  if (copy < 0) return false;
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return false;
  }
  ::rewinddir(stream);
  names.clear();
  while (const dirent* entry = ::readdir(stream)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(stream);
  return true;
}

// `depth` bounds the descent: the DOS paths of copies are far shallower.
// A temporary copy met, once checked, is removed when `remove_stale`.
bool check_below(int dir, const std::string& path, int depth, bool remove_stale,
                 std::string& error) {
  std::vector<std::string> names;
  // The top has depth 0, so a folder at depth 65 fails the whole check.
  if (depth > 64 || !names_in(dir, names)) {
    error = path + ": cannot be read";
    return false;
  }
  for (const std::string& name : names) {
    std::string inner = path;
    inner += '/';
    inner += name;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since the names were listed, so there is nothing left to judge.
      if (errno == ENOENT) continue;
      error = inner + ": " + std::strerror(errno);
      return false;
    }
    // fstatat described a symbolic link itself, so a link is refused here as neither folder nor
    // file.
    if (!entry_is_safe(st, inner, error)) return false;
    if (S_ISREG(st.st_mode) && remove_stale && is_stale_copy(name.c_str())) {
      ::unlinkat(dir, name.c_str(), 0);
    } else if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW makes the open fail if a link has taken the folder's place since fstatat.
      UniqueFd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub.valid()) {
        error = inner + ": " + std::strerror(errno);
        return false;
      }
      if (!check_below(sub.get(), inner, depth + 1, remove_stale, error)) return false;
    }
  }
  return true;
}

}  // namespace

bool check_backup_folder(const std::string& folder, Below below, std::string& error) {
  // Examined through its descriptor, so the folder judged is the one then walked, even if the name
  // changes meanwhile.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!dir.valid() || ::fstat(dir.get(), &st) != 0) {
    error = folder + ": " + std::strerror(errno);
    return false;
  }
  if (!entry_is_safe(st, folder, error)) return false;
  return below == Below::kUnchecked ||
         check_below(dir.get(), folder, 0, below == Below::kCheckedRemovingStale, error);
}

}  // namespace hueshift::dos
