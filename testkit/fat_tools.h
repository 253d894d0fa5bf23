// Disk images for tests, made and inspected with the tools everyone uses
// for them: mkfs.fat (dosfstools), mtools, sfdisk and fsck.fat. Each image
// lives in a scratch directory that goes with its owner.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hueshift::testkit {

// Runs `command` with /bin/sh; returns its exit status and, in `output`,
// its standard output and error.
inline int run_tool(const std::string& command, std::string* output = nullptr) {
  std::string text;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int status = ::pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes for the shell.
inline std::string shell_quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

inline std::vector<uint8_t> read_host_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A scratch directory for images, removed with its contents.
class ImageDir {
 public:
  ImageDir() {
    char name[] = "/tmp/hueshift-fat-XXXXXX";
    root_ = ::mkdtemp(name) != nullptr ? name : "/tmp";
  }
  ~ImageDir() { run_tool("rm -rf " + shell_quoted(root_)); }
  ImageDir(const ImageDir&) = delete;
  ImageDir& operator=(const ImageDir&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }

  // mtools on `image` ("disk.img", or "disk.img@@OFFSET" for a partition):
  // runs "TOOL -i IMAGE ARGS"; true when it succeeds.
  bool mtools(const std::string& tool, const std::string& image, const std::string& args,
              std::string* output = nullptr) const {
    const std::string command = "MTOOLS_SKIP_CHECK=1 MTOOLS_LOWER_CASE=0 " + tool + " -i " +
                                shell_quoted(path(image)) + " " + args;
    return run_tool(command, output) == 0;
  }

  // Writes `bytes` as host file `name` and copies it into the image at
  // `dos_path` ("::MENUS/MAIN.MEN"), keeping `mtime` ("2001-02-03 04:05:06")
  // when given.
  bool put(const std::string& image, const std::string& dos_path, const std::vector<uint8_t>& bytes,
           const std::string& mtime = "1999-03-04 10:20:30") const {
    const std::string host = path("put.tmp");
    if (!write_host_file(host, bytes)) return false;
    if (run_tool("touch -d " + shell_quoted(mtime) + " " + shell_quoted(host)) != 0) return false;
    return mtools("mcopy", image, "-m -o " + shell_quoted(host) + " " + shell_quoted(dos_path));
  }

 private:
  std::string root_;
};

// Writes DIR/qemu-nbd, a stand-in for qemu-nbd whose file fails as
// `rules` say (QEMU's blkdebug driver between the format and the file): it
// starts the real qemu-nbd (by its full path, so that DIR may come first in
// PATH) with the options it is given ("-f FORMAT", "--read-only",
// "--aio=...", "-- FILE"), the file seen through those rules. Returns its
// path.
inline std::string faulty_qemu_nbd(const ImageDir& dir, const std::string& rules) {
  write_host_file(dir.path("rules.cfg"), std::vector<uint8_t>(rules.begin(), rules.end()));
  std::string real;
  run_tool("command -v qemu-nbd", &real);
  real.resize(std::min(real.size(), real.find('\n')));
  const std::string script =
      "#!/bin/sh\n"
      "ro=; aio=; fmt=; file=\n"
      "while [ $# -gt 0 ]; do\n"
      "  case $1 in\n"
      "    -f) fmt=$2; shift 2 ;;\n"
      "    --read-only) ro=--read-only; shift ;;\n"
      "    --aio=*) aio=$1; shift ;;\n"
      "    --) file=$2; shift 2 ;;\n"
      "    *) shift ;;\n"
      "  esac\n"
      "done\n"
      "exec " +
      shell_quoted(real) +
      " $ro $aio --image-opts "
      "\"driver=$fmt,file.driver=blkdebug,file.config=" +
      dir.path("rules.cfg") + ",file.image.filename=$file\"\n";
  write_host_file(dir.path("qemu-nbd"), std::vector<uint8_t>(script.begin(), script.end()));
  ::chmod(dir.path("qemu-nbd").c_str(), 0755);
  return dir.path("qemu-nbd");
}

}  // namespace hueshift::testkit
