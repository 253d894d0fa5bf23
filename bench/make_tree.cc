// make_tree: lays out benchmark data, copies of one file under 8.3 names.
//
//   make_tree TEMPLATE ROOT DIRS FILES
//
// Creates FILES files in each of DIRS new directories ROOT/D0001 ...
// (in ROOT itself when DIRS is 0), named F0000001.MEN ..., each a copy of
// TEMPLATE (a file the fixture writer made), or empty when TEMPLATE is "-".
// ROOT must exist. Exits 0, or 1 with a message when anything fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool parse_count(const char* text, uint32_t& value) {
  const char* end = text + std::strlen(text);
  auto [at, ec] = std::from_chars(text, end, value);
  return ec == std::errc{} && at == end && at != text;
}

bool read_template(const char* path, std::vector<char>& bytes) {
  if (std::strcmp(path, "-") == 0) return true;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[65536];
  ssize_t n = 0;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  ::close(fd);
  return n == 0;
}

bool write_file(const std::string& path, const std::vector<char>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = bytes.empty() ||
                  ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t dirs = 0;
  uint32_t files = 0;
  std::vector<char> bytes;
  if (argc != 5 || !parse_count(argv[3], dirs) || !parse_count(argv[4], files) || dirs > 9999 ||
      files > 9999999) {
    std::fprintf(stderr,
                 "usage: make_tree TEMPLATE ROOT DIRS FILES (DIRS <= 9999, FILES <= 9999999)\n");
    return 1;
  }
  if (!read_template(argv[1], bytes)) {
    std::fprintf(stderr, "make_tree: cannot read %s\n", argv[1]);
    return 1;
  }
  char name[32];
  for (uint32_t d = dirs == 0 ? 0 : 1; d <= dirs; ++d) {
    std::string dir = argv[2];
    if (d > 0) {
      std::snprintf(name, sizeof name, "/D%04u", static_cast<unsigned>(d));
      dir += name;
      if (::mkdir(dir.c_str(), 0755) != 0) {
        std::fprintf(stderr, "make_tree: cannot make %s\n", dir.c_str());
        return 1;
      }
    }
    for (uint32_t f = 1; f <= files; ++f) {
      std::snprintf(name, sizeof name, "/F%07u.MEN", static_cast<unsigned>(f));
      if (!write_file(dir + name, bytes)) {
        std::fprintf(stderr, "make_tree: cannot write %s%s\n", dir.c_str(), name);
        return 1;
      }
    }
  }
  return 0;
}
