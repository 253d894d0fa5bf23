// rewrite: the least that converting a tree of menu files in place costs,
// the baseline the program is measured against.
//
//   rewrite [--constant-map] DIR
//
// For every regular file below DIR: one pread of the whole file, every
// attribute byte of every page through the monochrome map (the plain
// 256-entry look-up), one pwrite back. Directories are read with readdir
// alone, trusting the entry type it gives; nothing is stat'ed, nothing is
// printed, headers are not checked. Exits 0, or 1 when something failed.
//
// The map is made at run time, as hueshift's is (which may come from a
// colour table), so the compiler cannot turn the look-up into arithmetic on
// a known table. With --constant-map the loop uses the map as a
// compile-time constant instead: the fastest this loop gets, which the
// compiler vectorises for this one map; reported beside the fair baseline.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "colour/attribute_map.h"

namespace {

constexpr hueshift::colour::AttributeMap kConstantMap = hueshift::colour::default_attribute_map();

// The map made at run time (main fills it), and whether to use it.
hueshift::colour::AttributeMap run_time_map;
bool constant_map = false;

// Big enough for every benchmark file; a file that fills it counts as failed.
std::array<uint8_t, 16u << 20> buffer;

// Walks the records of `size` bytes at `data` and maps each page's odd bytes
// through `*Map` (a template argument, so each map gets its own loop).
template <const hueshift::colour::AttributeMap* Map>
void translate_file(uint8_t* data, std::size_t size) {
  const hueshift::colour::AttributeMap& map = *Map;
  std::size_t at = 0;
  while (at + 16 <= size) {
    const std::size_t page_size = data[at + 2] | (data[at + 3] << 8);
    const unsigned pages = data[at + 12];
    at += 16 + 3u * data[at + 13];
    for (unsigned p = 0; p < pages && at + page_size <= size; ++p, at += page_size) {
      uint8_t* page = data + at;
      for (std::size_t i = 1; i < page_size; i += 2) page[i] = map[page[i]];
    }
  }
}

bool convert(int dir_fd, const char* name) {
  const int fd = ::openat(dir_fd, name, O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), 0);
  bool ok = n >= 0 && static_cast<std::size_t>(n) < buffer.size();
  if (ok) {
    if (constant_map) {
      translate_file<&kConstantMap>(buffer.data(), static_cast<std::size_t>(n));
    } else {
      translate_file<&run_time_map>(buffer.data(), static_cast<std::size_t>(n));
    }
    ok = ::pwrite(fd, buffer.data(), static_cast<std::size_t>(n), 0) == n;
  }
  return ::close(fd) == 0 && ok;
}

// Converts every file below the directory open as `dir_fd` (which it closes).
bool walk(int dir_fd) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) return false;
  bool ok = true;
  while (const dirent* de = ::readdir(dir)) {
    if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
    if (de->d_type == DT_DIR) {
      const int sub = ::openat(::dirfd(dir), de->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ok = sub >= 0 && walk(sub) && ok;
    } else if (de->d_type == DT_REG) {
      ok = convert(::dirfd(dir), de->d_name) && ok;
    }
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  constant_map = argc == 3 && std::strcmp(argv[1], "--constant-map") == 0;
  if (argc != (constant_map ? 3 : 2)) {
    std::fprintf(stderr, "usage: rewrite [--constant-map] DIR\n");
    return 1;
  }
  const char* dir = argv[argc - 1];
  run_time_map = kConstantMap;
  // The compiler must assume that the map may have changed here.
  asm volatile("" : : "r"(run_time_map.data()) : "memory");
  const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || !walk(fd)) {
    std::fprintf(stderr, "rewrite: failed under %s\n", dir);
    return 1;
  }
  return 0;
}
