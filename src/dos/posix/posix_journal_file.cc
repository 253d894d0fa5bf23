/*
 * Keeps a journal of text lines in one locked file. HostJournalFile::open must come first: it
 * takes both locks without waiting and, for an exclusive open, cuts off an unfinished last line
 * before anything can be appended. Appended lines are either synced at once or marked in unsynced_
 * for a later sync or the destructor.
 */
#include "dos/posix/posix_journal_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hueshift::dos {

HostJournalFile::Open HostJournalFile::open(const std::string& folder, const char* name,
                                            bool exclusive, std::string& error) {
  // The old descriptor goes first, because its flock would conflict with a new one on the same
  // file, even within this process.
  fd_.reset();
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    error = std::strerror(errno);
    return Open::kFailed;
  }
  const int flags = (exclusive ? O_RDWR | O_CREAT | O_APPEND : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
  // O_NOFOLLOW refuses a symbolic link at this name.
  UniqueFd fd(::openat(dir.get(), name, flags, 0600));
  if (!fd.valid()) {
    // fd_ stays empty here, so read_all gives empty text while append and sync return false.
    if (!exclusive && errno == ENOENT) return Open::kOk;  // nothing done yet
    error = std::strerror(errno);
    return Open::kFailed;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "the journal is not a regular file";
    return Open::kFailed;
  }
  if (::flock(fd.get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Open::kInUse;
    error = std::strerror(errno);
    return Open::kFailed;
  }
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) return Open::kInUse;
    error = std::strerror(errno);
    return Open::kFailed;
  }
  // Stored before the repair below, because read_all reads through fd_.
  fd_ = std::move(fd);
  if (exclusive) {
    // A line without its end was torn by a kill: its step never began.
    std::string text;
    if (!read_all(text)) {
      error = std::strerror(errno);
      return Open::kFailed;
    }
    const std::size_t end = text.rfind('\n');
    // For "a\nbc" the last newline is at 1, so 2 bytes are kept and "bc" is cut. Without a newline
    // nothing is kept.
    const std::size_t keep = end == std::string::npos ? 0 : end + 1;
    if (keep != text.size() &&
        (::ftruncate(fd_.get(), static_cast<off_t>(keep)) != 0 || ::fsync(fd_.get()) != 0)) {
      error = std::strerror(errno);
      return Open::kFailed;
    }
    // Syncing the folder makes the name of a newly created file durable, which syncing the file
    // alone does not promise.
    if (::fsync(dir.get()) != 0) {
      error = std::strerror(errno);
      return Open::kFailed;
    }
  }
  return Open::kOk;
}

bool HostJournalFile::read_all(std::string& text) {
  text.clear();
  if (!fd_.valid()) return true;
  char buffer[65536];
  // pread with an offset of its own starts at the beginning on every call, wherever the file
  // position is.
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd_.get(), buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

HostJournalFile::~HostJournalFile() {
  if (fd_.valid() && unsynced_) ::fdatasync(fd_.get());
}

bool HostJournalFile::sync() {
  if (!fd_.valid()) return false;
  if (!unsynced_) return true;
  if (::fdatasync(fd_.get()) != 0) return false;
  // Cleared only after success, so a failed sync leaves the lines marked for another attempt.
  unsynced_ = false;
  return true;
}

bool HostJournalFile::append(const std::string& line, bool durable) {
  if (!fd_.valid()) return false;
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_.get(), line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  unsynced_ = !durable;
  // fdatasync covers the whole file, so a durable line takes earlier unsynced lines with it.
  return !durable || ::fdatasync(fd_.get()) == 0;
}

}  // namespace hueshift::dos
