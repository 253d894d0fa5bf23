/*
 * Makes a uniquely named directory on construction and deletes its whole tree on destruction. The
 * methods between join their relative names to root_, which is set once and shared by all, and
 * report failure by their return value.
 */
#include "testkit/scratch_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace hueshift::testkit {

ScratchDir::ScratchDir() {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  std::string pattern =
      ((error ? std::filesystem::path("/tmp") : temporary) / "hueshift-test-XXXXXX").string();
  // mkdtemp fills in the X's within pattern itself. root_ stays empty on failure, which tells the
  // destructor that there is nothing to remove.
  if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (root_.empty()) return;
  // The error_code overloads keep file system errors from throwing, which would end the process in
  // a destructor.
  std::error_code ignored;
  // Read-only directories would keep their entries from a non-root user.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, and so does permissions: without the second test a link could
    // change a directory outside the tree. A directory is opened up before the iterator steps into
    // it.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(root_, ignored);
}

std::string ScratchDir::path(const std::string& relative) const { return root_ + "/" + relative; }

// A failed open leaves the stream in its failed state, so the write does nothing and the result is
// false.
bool ScratchDir::write(const std::string& relative, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(path(relative), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool ScratchDir::write(const std::string& relative, std::string_view bytes) const {
  std::ofstream out(path(relative), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string ScratchDir::make_file(const std::string& relative, std::string_view bytes) const {
  return write(relative, bytes) ? path(relative) : std::string();
}

// Makes one level only, and returns false for a name that exists already.
bool ScratchDir::make_dir(const std::string& relative) const {
  return ::mkdir(path(relative).c_str(), 0755) == 0;
}

bool ScratchDir::make_fifo(const std::string& relative) const {
  return ::mkfifo(path(relative).c_str(), 0644) == 0;
}

// The target is stored as given and need not exist. A relative one counts from the link's own
// folder: ../../ELSEWHERE at BAK/C/BIG.MEN means ELSEWHERE in the root.
bool ScratchDir::make_symlink(const std::string& target, const std::string& relative) const {
  return ::symlink(target.c_str(), path(relative).c_str()) == 0;
}

bool ScratchDir::make_sparse(const std::string& relative, int64_t size) const {
  const int fd = ::open(path(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Sets the length without writing data, so a huge file costs little room where the file system
  // supports holes; it reads as zeros.
  const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  // close stands first so that it runs even when ftruncate failed.
  return ::close(fd) == 0 && ok;
}

std::vector<uint8_t> ScratchDir::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  // Stream buffer iterators take every byte, white space included.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace hueshift::testkit
