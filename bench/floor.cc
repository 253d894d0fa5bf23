// floor: the least that converting a tree of menu files in place costs with
// hueshift's own translation, the floor the program is measured against.
//
//   floor [--with CALL[,CALL...]] DIR
//
// As rewrite (one pread of each whole file, one pwrite back, readdir alone,
// nothing stat'ed or printed, headers not checked), but each page goes
// through translate_attributes, the variant hueshift chooses, with the
// monochrome map made at run time. rewrite stays as the peer with the plain
// look-up loop. Exits 0, or 1 when something failed.
//
// --with adds, for every file, calls that hueshift makes and the floor
// does not, each as hueshift makes it, so that each can be priced alone
// (bench/small_files.sh times the floor with each against the floor):
//   statx    the search's status of the entry, by name in its directory
//   xattr    the search's user.DOSATTRIB, by name (getxattrat where the
//            kernel has it), as hueshift reads it
//   dirstat  a status of the directory after the open
//   fdstat   a status of the opened file
//   fdxattr  user.DOSATTRIB of the opened file, through its descriptor
//   flock    an exclusive flock of the opened file
//   ofd      an exclusive open file description lock over the whole file
//   getlk    a probe for another's record lock (F_OFD_GETLK), taking none
//   dup      a copy of the descriptor, closed after the file
//   noatime  the open with O_NOATIME (no access time written by the read)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "colour/attribute_map.h"
#include "dos/posix/posix_attributes.h"
#include "file_walk.h"

namespace {

std::array<uint8_t, hueshift::bench::kFileBufferSize> buffer;

// The calls --with asks for, made around each file.
struct HostCalls {
  bool statx = false;
  bool xattr = false;
  bool dirstat = false;
  bool fdstat = false;
  bool fdxattr = false;
  bool flock = false;
  bool ofd = false;
  bool getlk = false;
  bool dup = false;
  bool noatime = false;
  hueshift::dos::XattrAccess access;
  int copy = -1;  // the descriptor's copy (dup), closed at the next file

  // Sets the flag that `name` names; false for an unknown name.
  bool ask(const std::string& name) {
    bool* flags[] = {&statx, &xattr, &dirstat, &fdstat, &fdxattr,
                     &flock, &ofd,   &getlk,   &dup,    &noatime};
    const char* names[] = {"statx", "xattr", "dirstat", "fdstat", "fdxattr",
                           "flock", "ofd",   "getlk",   "dup",    "noatime"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
      if (name == names[i]) return *flags[i] = true;
    }
    return false;
  }

  void listed(int dir_fd, const char* name) {
    if (copy >= 0) ::close(copy);
    copy = -1;
    if (statx) {
      struct statx stx {};
      ::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_MODE | STATX_INO | STATX_MTIME | STATX_SIZE | STATX_BTIME, &stx);
    }
    if (xattr) {
      uint8_t bits = 0;
      hueshift::dos::read_dosattrib(dir_fd, name, access, bits);
    }
  }
  int open_flags() const { return noatime ? O_NOATIME : 0; }
  bool opened(int dir_fd, int fd) {
    struct stat st {};
    if (dirstat && ::fstat(dir_fd, &st) != 0) return false;
    struct statx stx {};
    if (fdstat &&
        ::statx(fd, "", AT_EMPTY_PATH,
                STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_BTIME, &stx) != 0) {
      return false;
    }
    uint8_t bits = 0;
    if (fdxattr) hueshift::dos::read_dosattrib_fd(fd, bits);
    if (flock && ::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (ofd && ::fcntl(fd, F_OFD_SETLK, &whole) != 0) return false;
    if (getlk && ::fcntl(fd, F_OFD_GETLK, &whole) != 0) return false;
    if (dup) copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return !dup || copy >= 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  HostCalls calls;
  int at = 1;
  if (argc == 4 && std::strcmp(argv[1], "--with") == 0) {
    std::string list = argv[2];
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      if (!calls.ask(list.substr(start, comma - start))) {
        std::fprintf(stderr, "floor: unknown call in %s\n", argv[2]);
        return 1;
      }
      start = comma + 1;
    }
    at = 3;
  }
  if (argc != at + 1) {
    std::fprintf(stderr, "usage: floor [--with CALL[,CALL...]] DIR\n");
    return 1;
  }
  hueshift::colour::AttributeMap map = hueshift::colour::default_attribute_map();
  asm volatile("" : : "r"(map.data()) : "memory");
  const auto translate = [&map](uint8_t* data, std::size_t size) {
    hueshift::bench::for_each_page(data, size, [&](uint8_t* page, std::size_t page_size) {
      hueshift::colour::translate_attributes(map, page, page_size);
    });
  };
  const int fd = ::open(argv[at], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || !hueshift::bench::convert_tree(fd, buffer.data(), translate, calls)) {
    std::fprintf(stderr, "floor: failed under %s\n", argv[at]);
    return 1;
  }
  if (calls.copy >= 0) ::close(calls.copy);
  return 0;
}
