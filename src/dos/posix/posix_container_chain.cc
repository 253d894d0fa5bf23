/*
 * Lists the host files behind a container by walking from image to image. Unless a qcow2 header
 * alone settles it, qemu-img describes each image, the files it names are turned into local paths,
 * checked and appended, and its backing file becomes the next image to ask about. ChainReader
 * carries the walk: it writes into the caller's list and reason, and keeps file identities in step
 * with that list, so a file has to be added before it can be named as the source of another. The
 * first refusal ends the walk and leaves the files found until then in the list.
 */
#include "dos/posix/posix_container_chain.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "dos/container_format.h"
#include "dos/image_info.h"
#include "dos/posix/posix_fd.h"
#include "dos/posix/posix_helper_process.h"

namespace hueshift::dos {
namespace {

// Chains longer than this are refused: QEMU would open every level.
constexpr int kMaxLevels = 32;
// A VMDK text descriptor is read whole when it is no larger than this.
constexpr std::size_t kMaxDescriptor = std::size_t{64} << 10;

// Device and inode together name one file however its path is spelled, so a hard link or a
// symbolic link to a listed file compares equal to it.
struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

// The limit is tested before each read of up to 4096 bytes, so the result can run past it: a limit
// of 1024 may return 4096 bytes. A read error ends the text just as the end of the file does.
// pread starts at 0 whatever the descriptor's own offset is, so output that a helper wrote through
// the same open file needs no rewinding.
std::string read_all(int fd, std::size_t limit) {
  std::string text;
  std::array<char, 4096> buffer{};
  off_t at = 0;
  while (text.size() < limit) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

// `name` as QEMU opens it beside `folder`: itself when absolute, else
// joined to it; empty when it is no local file name (a ':' before any '/'
// makes it a protocol's: "nbd://", "json:{...}", "file:").
std::string local_path(const std::string& name, const std::string& folder) {
  if (name.empty()) return {};
  if (name[0] == '/') return name;
  const std::size_t colon = name.find(':');
  // Without any '/' the second find gives npos, the largest value, so "a:b" comes back empty too,
  // while "dir/a:b" is joined to the folder.
  if (colon != std::string::npos && colon < name.find('/')) return {};
  return folder + "/" + name;
}

// `path` has to hold a '/': "/d/a.vmdk" gives "/d", and "/a.vmdk" gives "/" where the plain
// substring would be empty.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string working_folder() {
  std::array<char, PATH_MAX> cwd{};
  return ::getcwd(cwd.data(), cwd.size()) != nullptr ? cwd.data() : ".";
}

// QEMU's option syntax: a comma in a value is doubled.
std::string option_value(const std::string& text) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == ',') out += ',';
  }
  return out;
}

const char* role_name(ContainerFile::Role role) {
  switch (role) {
    case ContainerFile::Role::kContainer:
      return "the container";
    case ContainerFile::Role::kBacking:
      return "a backing file";
    case ContainerFile::Role::kDataFile:
      return "a data file";
    case ContainerFile::Role::kExtent:
      return "an extent";
  }
  return "a file";
}

class ChainReader {
 public:
  ChainReader(const NbdEngine& engine, std::vector<ContainerFile>& files, std::string& why)
      : engine_(engine), files_(files), why_(why) {}

  // Adds `path` in `role`, named by the image at files_[by] (none for the
  // container); false with `why_` when it is no regular file or one the
  // chain already holds (a VMDK naming itself as its extent is no new file).
  bool add(const std::string& path, ContainerFile::Role role, bool written,
           std::size_t by = SIZE_MAX) {
    // stat follows symbolic links, so a link is judged and identified by the file it leads to.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      why_ = std::string(role_name(role)) + ", " + path + ": " + std::strerror(errno);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      why_ = std::string(role_name(role)) + ", " + path + ", is no regular file";
      return false;
    }
    const Identity id{st.st_dev, st.st_ino};
    for (std::size_t i = 0; i < ids_.size(); ++i) {
      if (ids_[i] != id) continue;
      if (role == ContainerFile::Role::kExtent && i == by) return true;
      const std::string& named_by = by < files_.size() ? files_[by].path : path;
      if (role == ContainerFile::Role::kBacking) {
        // In a -> b -> a, b stands at index 1 and its backing file matches index 0, so both files
        // are named; a file that backs itself matches at `by`.
        why_ = i == by ? "its backing chain loops: " + named_by + " is its own backing file"
                       : "its backing chain loops: the backing file of " + named_by + " is " +
                             files_[i].path + ", which comes before it";
      } else {
        why_ =
            std::string(role_name(role)) + ", " + path + ", is the same file as " + files_[i].path;
      }
      return false;
    }
    ids_.push_back(id);
    files_.push_back(ContainerFile{path, role, written});
    return true;
  }

  // Asks qemu-img of the image at `path` (`format` empty: QEMU tells it).
  ChainResult ask(const std::string& path, const std::string& format, ImageInfo& info) {
    const std::string program = find_program(engine_.info);
    if (program.empty()) return ChainResult::kNoEngine;
    std::string options;
    if (!format.empty()) options = "driver=" + option_value(format) + ",";
    // Naming the file driver keeps the path from being parsed as a protocol. With format qcow2,
    // "/d/a,b" becomes "driver=qcow2,file.driver=file,file.filename=/d/a,,b".
    options += "file.driver=file,file.filename=" + option_value(path);
    // The extents of a VMDK descriptor as local files too.
    if (format == "vmdk") {
      const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
      const std::string start = fd.valid() ? read_all(fd.get(), kMaxDescriptor) : std::string();
      if (start.rfind("# Disk DescriptorFile", 0) == 0) {
        // Each extent gets its option by index: two of them add
        // ",extents.0.driver=file,extents.1.driver=file".
        const std::size_t extents = vmdk_descriptor_extents(start).size();
        for (std::size_t i = 0; i < extents; ++i) {
          options += ",extents." + std::to_string(i) + ".driver=file";
        }
      }
    }
    // Files in memory take whatever the helper writes, so it cannot block on a full pipe while
    // this process only waits for its end.
    const UniqueFd output(::memfd_create("hueshift-qemu-img", MFD_CLOEXEC));
    const UniqueFd errors(::memfd_create("hueshift-qemu-img-errors", MFD_CLOEXEC));
    HelperProcess helper;
    int host_error = 0;
    if (!output.valid() || !errors.valid() ||
        !helper.start(HelperStart{.program = program,
                                  .args = {"info", "-U", "--output=json", "--image-opts", options},
                                  .listening_socket = -1,
                                  .output = output.get(),
                                  .errors = errors.get()},
                      host_error)) {
      // host_error is still 0 when a memfd could not be made, since the helper is then not
      // started; errno tells the reason in that case.
      why_ = std::string("cannot start qemu-img: ") +
             std::strerror(host_error != 0 ? host_error : errno);
      return ChainResult::kRefused;
    }
    if (!wait_for(helper)) {
      helper.kill_now();
      why_ = "qemu-img did not answer within " + std::to_string(engine_.deadlines.start / 1000) +
             " s what " + path + " holds";
      return ChainResult::kRefused;
    }
    if (helper.exit_status() != 0) {
      std::string line = read_all(errors.get(), 1024);
      // Only the first line is kept, as the reason has to fit in one; without a newline, find
      // gives npos and the size stays as it is.
      line.resize(std::min(line.size(), line.find('\n')));
      if (line.rfind("qemu-img: ", 0) == 0) line = line.substr(10);
      why_ = "qemu-img cannot read " + path + ": " +
             (line.empty() ? "it " + helper.how_it_ended() : line);
      return ChainResult::kRefused;
    }
    if (!parse_image_info(read_all(output.get(), std::size_t{1} << 20), info)) {
      why_ = "qemu-img's answer on " + path + " cannot be read";
      return ChainResult::kRefused;
    }
    return ChainResult::kRead;
  }

  // A file named by the image at `path`: refused unless it is local.
  std::string named_file(const std::string& name, const std::string& folder,
                         ContainerFile::Role role, const std::string& path) {
    std::string local = local_path(name, folder);
    if (local.empty()) {
      why_ = std::string(role_name(role)) + " of " + path + " is no local file (" + name +
             "): only local files are served";
    }
    return local;
  }

 private:
  // Waits for the helper under the start deadline, shortened once a stop
  // signal has come.
  bool wait_for(HelperProcess& helper) {
    // Counts down in milliseconds, in slices of at most 100, so that a stop signal is noticed
    // between them. A deadline of 250 waits 100, 100 and 50, then gives up with `left` at -50.
    int left = engine_.deadlines.start;
    bool stopped = false;
    while (!helper.finish_within(std::min(left, 100))) {
      left -= 100;
      if (!stopped && engine_.stop && engine_.stop() != 0) {
        stopped = true;
        // The smaller value is taken, so a stop can shorten the wait but not extend it.
        left = std::min(left, engine_.deadlines.after_stop);
      }
      if (left <= 0) return false;
    }
    return true;
  }

  const NbdEngine& engine_;
  std::vector<ContainerFile>& files_;
  std::string& why_;
  // ids_[i] is the identity of files_[i]; add() appends to both, and the index `by` relies on
  // their staying in step.
  std::vector<Identity> ids_;
};

// The first bytes of the file, with zeros wherever it is shorter or cannot be opened or read;
// read_all may return more than asked, so the copy is cut to the array.
std::array<uint8_t, kContainerProbeBytes> start_of(const std::string& path) {
  std::array<uint8_t, kContainerProbeBytes> start{};
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.valid()) {
    const std::string text = read_all(fd.get(), start.size());
    std::memcpy(start.data(), text.data(), std::min(text.size(), start.size()));
  }
  return start;
}

}  // namespace

ChainResult read_container_chain(const std::string& path, const std::string& format,
                                 const NbdEngine& engine, std::vector<ContainerFile>& files,
                                 std::string& why) {
  files.clear();
  ChainReader reader(engine, files, why);
  if (!reader.add(path, ContainerFile::Role::kContainer, true)) return ChainResult::kRefused;
  if (format == "qcow2") {
    const Qcow2Facts facts = qcow2_facts(start_of(path).data());
    if (facts.corrupt) {
      why =
          "the qcow2 container is marked corrupt, and QEMU serves it read-only "
          "(qemu-img check -r all repairs it)";
      return ChainResult::kRefused;
    }
    // The header alone shows that no other file is involved, so this common case works even where
    // qemu-img is not installed.
    if (facts.qcow2 && !facts.backing && !facts.external_data) return ChainResult::kRead;
  }
  const std::string cwd = working_folder();
  std::string current = path;
  std::string current_format = format;
  std::size_t current_index = 0;
  // A chain of 32 files passes, its last image being asked at level 31; if that one names a
  // backing file too, the loop runs out and the chain is refused.
  for (int level = 0; level < kMaxLevels; ++level) {
    ImageInfo info;
    const ChainResult asked = reader.ask(current, current_format, info);
    if (asked != ChainResult::kRead) return asked;
    if (level == 0 && info.corrupt) {
      why =
          "the qcow2 container is marked corrupt, and QEMU serves it read-only "
          "(qemu-img check -r all repairs it)";
      return ChainResult::kRefused;
    }
    // Data files and extents count as written only when the container itself names them; those of
    // a backing image are listed as unwritten.
    const bool top = level == 0;
    if (!info.data_file.empty()) {
      // QEMU opens a data file named relatively from its own working
      // folder, which is this process's.
      const std::string data =
          reader.named_file(info.data_file, cwd, ContainerFile::Role::kDataFile, current);
      if (data.empty() || !reader.add(data, ContainerFile::Role::kDataFile, top, current_index)) {
        return ChainResult::kRefused;
      }
    }
    for (const std::string& extent : info.extents) {
      const std::string local =
          reader.named_file(extent, folder_of(current), ContainerFile::Role::kExtent, current);
      if (local.empty() || !reader.add(local, ContainerFile::Role::kExtent, top, current_index)) {
        return ChainResult::kRefused;
      }
    }
    if (info.backing.empty()) return ChainResult::kRead;
    const std::string backing =
        reader.named_file(info.backing, folder_of(current), ContainerFile::Role::kBacking, current);
    if (backing.empty() ||
        !reader.add(backing, ContainerFile::Role::kBacking, false, current_index)) {
      return ChainResult::kRefused;
    }
    // The backing file was appended last, after any data file or extents: with a data file at
    // index 1 it stands at 2, and that index is what later messages name.
    current_index = files.size() - 1;
    current = backing;
    // This may be empty, and ask() then leaves the driver for QEMU to detect.
    current_format = info.backing_format;
  }
  why = "its backing chain is longer than " + std::to_string(kMaxLevels) + " files";
  return ChainResult::kRefused;
}

}  // namespace hueshift::dos
