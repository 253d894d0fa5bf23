// The walk and the whole-file conversion that the baselines share: every
// regular file below a directory, read with one pread into a buffer, handed
// to a translation, written back with one pwrite. Directories are read with
// readdir alone, trusting the entry type it gives; nothing is stat'ed.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hueshift::bench {

// Big enough for every benchmark file; a file that fills it counts as failed.
inline constexpr std::size_t kFileBufferSize = std::size_t{16} << 20;

// What a walk does around each file besides opening, reading, writing and
// closing it: nothing, for the baselines. (bench_floor --with adds calls
// that hueshift makes, one kind at a time, to price each.)
struct NoCalls {
  void listed(int /*dir_fd*/, const char* /*name*/) {}  // before the open
  int open_flags() const { return 0; }
  bool opened(int /*dir_fd*/, int /*fd*/) { return true; }  // after the open
};

// Reads the file `name` of the directory `dir_fd` whole into `buffer`
// (kFileBufferSize bytes), calls `translate(buffer, size)` and writes it
// back, with `calls` around it. False when anything failed.
template <typename Translate, typename Calls>
bool convert_file(int dir_fd, const char* name, uint8_t* buffer, Translate& translate,
                  Calls& calls) {
  calls.listed(dir_fd, name);
  const int fd = ::openat(dir_fd, name, O_RDWR | O_CLOEXEC | calls.open_flags());
  if (fd < 0) return false;
  bool ok = calls.opened(dir_fd, fd);
  const ssize_t n = ::pread(fd, buffer, kFileBufferSize, 0);
  ok = ok && n >= 0 && static_cast<std::size_t>(n) < kFileBufferSize;
  if (ok) {
    translate(buffer, static_cast<std::size_t>(n));
    ok = ::pwrite(fd, buffer, static_cast<std::size_t>(n), 0) == n;
  }
  return ::close(fd) == 0 && ok;
}

// Converts every file below the directory open as `dir_fd` (which it
// closes) with convert_file.
template <typename Translate, typename Calls>
bool convert_tree(int dir_fd, uint8_t* buffer, Translate& translate, Calls& calls) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) return false;
  bool ok = true;
  while (const dirent* de = ::readdir(dir)) {
    if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
    if (de->d_type == DT_DIR) {
      const int sub = ::openat(::dirfd(dir), de->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ok = sub >= 0 && convert_tree(sub, buffer, translate, calls) && ok;
    } else if (de->d_type == DT_REG) {
      ok = convert_file(::dirfd(dir), de->d_name, buffer, translate, calls) && ok;
    }
  }
  ::closedir(dir);
  return ok;
}

template <typename Translate>
bool convert_tree(int dir_fd, uint8_t* buffer, Translate& translate) {
  NoCalls none;
  return convert_tree(dir_fd, buffer, translate, none);
}

// Calls `page(data, size)` for every page of the menu file of `size` bytes
// at `data` that lies wholly in it, record by record; headers are not
// checked.
template <typename Page>
void for_each_page(uint8_t* data, std::size_t size, Page page) {
  std::size_t at = 0;
  while (at + 16 <= size) {
    const std::size_t page_size = data[at + 2] | (data[at + 3] << 8);
    const unsigned pages = data[at + 12];
    at += 16 + 3u * data[at + 13];
    for (unsigned p = 0; p < pages && at + page_size <= size; ++p, at += page_size) {
      page(data + at, page_size);
    }
  }
}

}  // namespace hueshift::bench
