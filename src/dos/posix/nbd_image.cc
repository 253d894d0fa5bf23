#include "dos/posix/nbd_image.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <libnbd.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dos/posix/posix_fd.h"

namespace hueshift::dos {

// The libnbd calls used, from the library loaded at run time.
struct NbdImage::Library {
  void* dl = nullptr;
  decltype(&nbd_create) create = nullptr;
  decltype(&nbd_close) close = nullptr;
  decltype(&nbd_get_error) get_error = nullptr;
  decltype(&nbd_connect_systemd_socket_activation) connect = nullptr;
  decltype(&nbd_get_size) get_size = nullptr;
  decltype(&nbd_get_block_size) get_block_size = nullptr;
  decltype(&nbd_is_read_only) is_read_only = nullptr;
  decltype(&nbd_pread) pread = nullptr;
  decltype(&nbd_pwrite) pwrite = nullptr;
  decltype(&nbd_flush) flush = nullptr;
  decltype(&nbd_shutdown) shutdown = nullptr;
  decltype(&nbd_kill_subprocess) kill_subprocess = nullptr;

  Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (dl != nullptr) ::dlclose(dl);
  }

  template <typename Function>
  bool bind(Function& function, const char* name) {
    function = reinterpret_cast<Function>(::dlsym(dl, name));
    return function != nullptr;
  }

  bool load(const std::string& name) {
    dl = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    return dl != nullptr && bind(create, "nbd_create") && bind(close, "nbd_close") &&
           bind(get_error, "nbd_get_error") &&
           bind(connect, "nbd_connect_systemd_socket_activation") &&
           bind(get_size, "nbd_get_size") && bind(get_block_size, "nbd_get_block_size") &&
           bind(is_read_only, "nbd_is_read_only") && bind(pread, "nbd_pread") &&
           bind(pwrite, "nbd_pwrite") && bind(flush, "nbd_flush") &&
           bind(shutdown, "nbd_shutdown") && bind(kill_subprocess, "nbd_kill_subprocess");
  }

  std::string last_error() const {
    const char* text = get_error();
    return text != nullptr ? text : "the NBD connection failed";
  }
};

// The calling thread held to the processor it runs on, for as long as one
// of these lives; its own set of processors back after. Nothing is changed
// where the thread may run on one processor only, or where either call
// fails.
class NbdImage::SharedProcessor {
 public:
  SharedProcessor() {
    CPU_ZERO(&saved_);
    const int cpu = ::sched_getcpu();
    if (cpu < 0 || cpu >= CPU_SETSIZE || ::sched_getaffinity(0, sizeof saved_, &saved_) != 0 ||
        CPU_COUNT(&saved_) < 2 || !CPU_ISSET(cpu, &saved_)) {
      return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    held_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  SharedProcessor(const SharedProcessor&) = delete;
  SharedProcessor& operator=(const SharedProcessor&) = delete;
  ~SharedProcessor() {
    if (held_) ::sched_setaffinity(0, sizeof saved_, &saved_);
  }

 private:
  cpu_set_t saved_;
  bool held_ = false;
};

namespace {

// The largest request sent at once: qemu-nbd takes up to 32 MiB, but
// pieces of 64 KiB move through the socket faster than larger ones. (Sent
// together and awaited together, with both processes on one processor,
// they are no faster than one after the other.)
constexpr std::size_t kMaxRequest = std::size_t{64} << 10;

nbd_handle* nbd(void* handle) { return static_cast<nbd_handle*>(handle); }

bool executable_in_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = end > start ? folders.substr(start, end - start) : ".";
    candidate += '/';
    candidate += program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Standard error, sent to a memory file for as long as one of these lives:
// what the server prints while it starts is kept for the error line
// instead of reaching the terminal.
class CapturedStderr {
 public:
  CapturedStderr()
      : memory_(::memfd_create("hueshift-qemu-nbd", MFD_CLOEXEC)),
        saved_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) {
    if (memory_.valid() && saved_.valid()) ::dup2(memory_.get(), STDERR_FILENO);
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  ~CapturedStderr() {
    if (memory_.valid() && saved_.valid()) ::dup2(saved_.get(), STDERR_FILENO);
  }

  // The first line written, without the program's "name: " prefix.
  std::string first_line() const {
    if (!memory_.valid()) return {};
    std::vector<char> text(512);
    const ssize_t n = ::pread(memory_.get(), text.data(), text.size(), 0);
    if (n <= 0) return {};
    std::string line(text.data(), static_cast<std::size_t>(n));
    line.resize(std::min(line.size(), line.find('\n')));
    if (line.rfind("qemu-nbd: ", 0) == 0) line = line.substr(10);
    return line;
  }

 private:
  UniqueFd memory_;
  UniqueFd saved_;
};

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> cwd(PATH_MAX);
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return path;
  return std::string(cwd.data()) + "/" + path;
}

}  // namespace

NbdImage::NbdImage(std::unique_ptr<Library> library, std::string file, std::string format,
                   NbdEngine engine, NbdAccess access)
    : library_(std::move(library)),
      file_(std::move(file)),
      format_(std::move(format)),
      engine_(std::move(engine)),
      access_(access) {}

NbdImage::~NbdImage() {
  std::string ignored;
  finish(ignored);
}

NbdImage::OpenResult NbdImage::open(const std::string& path, const std::string& format,
                                    NbdAccess access, const NbdEngine& engine,
                                    std::unique_ptr<NbdImage>& out, std::string& error,
                                    NbdServe serve) {
  error.clear();
  if (!executable_in_path(engine.server)) return OpenResult::kNoServer;
  auto library = std::make_unique<Library>();
  if (!library->load(engine.library)) return OpenResult::kNoLibrary;
  // An absolute path: QEMU would take a relative one with a ':' before any
  // '/' for a protocol prefix.
  std::unique_ptr<NbdImage> image(
      new NbdImage(std::move(library), absolute(path), format, engine, access));
  image->own_session_ = executable_in_path("setsid");
  image->processor_ = std::make_unique<SharedProcessor>();
  const bool writable_at_once =
      access == NbdAccess::kReadWrite && serve == NbdServe::kWritableAtOnce;
  const OpenResult result = image->connect(!writable_at_once, error);
  if (result == OpenResult::kOpened) out = std::move(image);
  return result;
}

NbdImage::OpenResult NbdImage::connect(bool read_only, std::string& error) {
  // io_uring saves the server a hand-over to a worker thread for most
  // requests; where the host does not offer it to this process (a
  // container's seccomp filter, a kernel that disables it, a QEMU built
  // without it) the server does not start, and starts again without it.
  if (io_uring_) {
    const OpenResult result = start_server(read_only, true, error);
    if (result == OpenResult::kOpened || result == OpenResult::kInUse) return result;
    io_uring_ = false;
  }
  return start_server(read_only, false, error);
}

NbdImage::OpenResult NbdImage::start_server(bool read_only, bool io_uring, std::string& error) {
  nbd_handle* handle = library_->create();
  if (handle == nullptr) {
    error = library_->last_error();
    return OpenResult::kFailed;
  }
  // The server runs in a session of its own (setsid(1) calls setsid and
  // execs it, keeping the process that libnbd started): a Ctrl-C at the
  // terminal is for hueshift alone, which stops between pages, and must not
  // end the server under it.
  std::vector<const char*> argv;
  if (own_session_) argv.push_back("setsid");
  argv.insert(argv.end(), {engine_.server.c_str(), "-f", format_.c_str()});
  if (read_only) argv.push_back("--read-only");
  if (io_uring) argv.push_back("--aio=io_uring");
  argv.push_back("--");
  argv.push_back(file_.c_str());
  argv.push_back(nullptr);
  int connected = 0;
  std::string server_said;
  {
    const CapturedStderr captured;
    connected = library_->connect(handle, const_cast<char**>(argv.data()));
    if (connected != 0) server_said = captured.first_line();
  }
  if (connected != 0) {
    error = !server_said.empty() ? server_said : library_->last_error();
    library_->close(handle);
    return server_said.find("lock") != std::string::npos ? OpenResult::kInUse : OpenResult::kFailed;
  }
  const int64_t size = library_->get_size(handle);
  if (size < 0 || (!read_only && library_->is_read_only(handle) != 0) ||
      (handle_ == nullptr && size_ != 0 && static_cast<uint64_t>(size) != size_)) {
    error = size < 0     ? library_->last_error()
            : !read_only ? "the server does not offer the image for writing"
                         : "the image changed its size";
    library_->close(handle);
    return OpenResult::kFailed;
  }
  // The server may ask for requests in whole blocks of some size (QEMU
  // does for formats with sectors of their own). An image that does not
  // end on a block boundary is sent requests as they come.
  const int64_t block = library_->get_block_size(handle, LIBNBD_SIZE_MINIMUM);
  block_ = block > 1 && block <= 65536 && size % block == 0 ? static_cast<uint64_t>(block) : 1;
  handle_ = handle;
  size_ = static_cast<uint64_t>(size);
  served_writable_ = !read_only;
  return OpenResult::kOpened;
}

void NbdImage::disconnect() {
  if (handle_ == nullptr) return;
  // A clean end: the server closes the container (writing out what QEMU
  // still holds of it) and exits; closing the handle waits for that.
  library_->shutdown(nbd(handle_), 0);
  library_->close(nbd(handle_));
  handle_ = nullptr;
}

bool NbdImage::read_blocks(uint64_t offset, char* buffer, std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(count - done, kMaxRequest);
    if (library_->pread(nbd(handle_), buffer + done, n, offset + done, 0) != 0) {
      request_error_ = library_->last_error();
      return false;
    }
    done += n;
  }
  return true;
}

bool NbdImage::write_blocks(uint64_t offset, const char* buffer, std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(count - done, kMaxRequest);
    if (library_->pwrite(nbd(handle_), buffer + done, n, offset + done, 0) != 0) {
      request_error_ = library_->last_error();
      return false;
    }
    done += n;
  }
  return true;
}

bool NbdImage::read_block(uint64_t start, char* block) {
  if (kPieceBytes % block_ != 0) return read_blocks(start, block, block_);
  const Piece* piece = piece_at(start);
  if (piece == nullptr) return false;
  std::memcpy(block, piece->bytes.data() + (start - piece->start), block_);
  return true;
}

bool NbdImage::aligned(uint64_t offset, std::size_t count, uint64_t& start, uint64_t& end) const {
  start = offset / block_ * block_;
  end = (offset + count + block_ - 1) / block_ * block_;
  return start == offset && end == offset + count;
}

const NbdImage::Piece* NbdImage::piece_at(uint64_t offset) {
  const uint64_t start = offset - offset % kPieceBytes;
  Piece* reuse = &pieces_[0];
  for (Piece& piece : pieces_) {
    if (piece.start == start) {
      piece.used = ++reads_;
      return &piece;
    }
    if (piece.used < reuse->used) reuse = &piece;
  }
  reuse->start = UINT64_MAX;
  reuse->bytes.resize(static_cast<std::size_t>(std::min<uint64_t>(kPieceBytes, size_ - start)));
  if (!read_blocks(start, reuse->bytes.data(), reuse->bytes.size())) return nullptr;
  reuse->start = start;
  reuse->used = ++reads_;
  return reuse;
}

void NbdImage::written(uint64_t offset, const char* bytes, std::size_t count, bool ok) {
  for (Piece& piece : pieces_) {
    if (piece.start == UINT64_MAX || piece.start >= offset + count ||
        piece.start + piece.bytes.size() <= offset) {
      continue;
    }
    if (!ok) {
      piece.start = UINT64_MAX;
      continue;
    }
    const uint64_t from = std::max(offset, piece.start);
    const uint64_t to = std::min<uint64_t>(offset + count, piece.start + piece.bytes.size());
    std::memcpy(piece.bytes.data() + (from - piece.start), bytes + (from - offset),
                static_cast<std::size_t>(to - from));
  }
}

bool NbdImage::read(uint64_t offset, void* buffer, std::size_t count) {
  if (handle_ == nullptr || finished_ || !image_range_ok(size_, offset, count)) return false;
  if (count > 0 && count <= kPieceBytes / 4 && kPieceBytes % block_ == 0 &&
      offset / kPieceBytes == (offset + count - 1) / kPieceBytes) {
    const Piece* piece = piece_at(offset);
    if (piece == nullptr) return false;
    std::memcpy(buffer, piece->bytes.data() + (offset - piece->start), count);
    return true;
  }
  uint64_t start = 0;
  uint64_t end = 0;
  if (aligned(offset, count, start, end)) {
    return read_blocks(offset, static_cast<char*>(buffer), count);
  }
  std::vector<char> blocks(static_cast<std::size_t>(end - start));
  if (!read_blocks(start, blocks.data(), blocks.size())) return false;
  std::memcpy(buffer, blocks.data() + (offset - start), count);
  return true;
}

bool NbdImage::write(uint64_t offset, const void* buffer, std::size_t count) {
  if (finished_ || !failure_.empty() || access_ != NbdAccess::kReadWrite ||
      !image_range_ok(size_, offset, count)) {
    return false;
  }
  if (!served_writable_) {
    disconnect();
    std::string why;
    const OpenResult reopened = connect(false, why);
    if (reopened != OpenResult::kOpened) {
      failure_ = reopened == OpenResult::kInUse
                     ? "the image is in use: another program (a running virtual machine?) took a "
                       "lock on it"
                     : "qemu-nbd cannot open the " + format_ + " container for writing: " + why;
      return false;
    }
  }
  uint64_t start = 0;
  uint64_t end = 0;
  bool ok = false;
  if (aligned(offset, count, start, end)) {
    ok = write_blocks(offset, static_cast<const char*>(buffer), count);
  } else {
    // Whole blocks: the ones at either end read first (from the pieces,
    // which hold what was read and written last), then the bytes written
    // over them.
    std::vector<char> blocks(static_cast<std::size_t>(end - start));
    const std::size_t last = blocks.size() - block_;
    const bool head = offset != start;
    const bool tail = offset + count != end && !(head && last == 0);
    ok = (!head || read_block(start, blocks.data())) &&
         (!tail || read_block(start + last, blocks.data() + last));
    if (ok) {
      std::memcpy(blocks.data() + (offset - start), buffer, count);
      ok = write_blocks(start, blocks.data(), blocks.size());
    }
  }
  written_ = true;
  written(offset, static_cast<const char*>(buffer), count, ok);
  if (!ok) failure_ = request_error_;
  return ok;
}

bool NbdImage::finish(std::string& error) {
  if (finished_) return true;
  finished_ = true;
  bool ok = failure_.empty();
  if (!ok) error = failure_;
  if (ok && written_ && handle_ != nullptr && library_->flush(nbd(handle_), 0) != 0) {
    error = library_->last_error();
    ok = false;
  }
  disconnect();
  processor_.reset();
  return ok;
}

bool NbdImage::signal_server(int signo) {
  return handle_ != nullptr && library_->kill_subprocess(nbd(handle_), signo) == 0;
}

}  // namespace hueshift::dos
