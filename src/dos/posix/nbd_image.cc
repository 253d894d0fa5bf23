#include "dos/posix/nbd_image.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <libnbd.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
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
  decltype(&nbd_get_errno) get_errno = nullptr;
  decltype(&nbd_aio_connect_socket) connect = nullptr;
  decltype(&nbd_aio_is_ready) is_ready = nullptr;
  decltype(&nbd_aio_is_connecting) is_connecting = nullptr;
  decltype(&nbd_aio_is_closed) is_closed = nullptr;
  decltype(&nbd_aio_is_dead) is_dead = nullptr;
  decltype(&nbd_aio_get_fd) get_fd = nullptr;
  decltype(&nbd_aio_get_direction) get_direction = nullptr;
  decltype(&nbd_aio_notify_read) notify_read = nullptr;
  decltype(&nbd_aio_notify_write) notify_write = nullptr;
  decltype(&nbd_aio_command_completed) completed = nullptr;
  decltype(&nbd_get_size) get_size = nullptr;
  decltype(&nbd_get_block_size) get_block_size = nullptr;
  decltype(&nbd_is_read_only) is_read_only = nullptr;
  decltype(&nbd_aio_pread) pread = nullptr;
  decltype(&nbd_aio_pwrite) pwrite = nullptr;
  decltype(&nbd_aio_flush) flush = nullptr;
  decltype(&nbd_aio_disconnect) disconnect = nullptr;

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
           bind(get_error, "nbd_get_error") && bind(get_errno, "nbd_get_errno") &&
           bind(connect, "nbd_aio_connect_socket") && bind(is_ready, "nbd_aio_is_ready") &&
           bind(is_connecting, "nbd_aio_is_connecting") && bind(is_closed, "nbd_aio_is_closed") &&
           bind(is_dead, "nbd_aio_is_dead") && bind(get_fd, "nbd_aio_get_fd") &&
           bind(get_direction, "nbd_aio_get_direction") &&
           bind(notify_read, "nbd_aio_notify_read") && bind(notify_write, "nbd_aio_notify_write") &&
           bind(completed, "nbd_aio_command_completed") && bind(get_size, "nbd_get_size") &&
           bind(get_block_size, "nbd_get_block_size") && bind(is_read_only, "nbd_is_read_only") &&
           bind(pread, "nbd_aio_pread") && bind(pwrite, "nbd_aio_pwrite") &&
           bind(flush, "nbd_aio_flush") && bind(disconnect, "nbd_aio_disconnect");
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

// Standard error of the server, kept in a memory file for the line that
// says why it did not start.
std::string first_line_of(int memory) {
  if (memory < 0) return {};
  std::vector<char> text(1024);
  const ssize_t n = ::pread(memory, text.data(), text.size(), 0);
  if (n <= 0) return {};
  std::string line(text.data(), static_cast<std::size_t>(n));
  line.resize(std::min(line.size(), line.find('\n')));
  if (line.rfind("qemu-nbd: ", 0) == 0) line = line.substr(10);
  return line;
}

// What the server wrote after "[" on a later line ("Is another process
// using the image [/path]?"): the file whose lock it could not get.
std::string locked_file_named(int memory) {
  std::vector<char> text(4096);
  const ssize_t n = memory >= 0 ? ::pread(memory, text.data(), text.size(), 0) : -1;
  if (n <= 0) return {};
  const std::string all(text.data(), static_cast<std::size_t>(n));
  const std::size_t open = all.find("image [");
  const std::size_t close = open == std::string::npos ? open : all.find("]?", open);
  return close == std::string::npos ? std::string() : all.substr(open + 7, close - open - 7);
}

// True when another process holds a lock (QEMU takes open file description
// locks on a few bytes of each file it opens) on `path`.
bool locked_by_another(const std::string& path) {
  if (path.empty()) return false;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return false;
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  return ::fcntl(fd.get(), F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
}

// A listening socket and a client connected to it, with nothing in the
// file system however the program ends: the socket has an abstract name
// (Linux's autobind), which no other process can use either. It takes one
// connection at the most (a backlog of 0): when the client's connect
// succeeds, the connection queued is the client's; right after it, the
// listening side is shut for reading, so that every later connect is
// refused, and the server accepts the client's connection alone. A connect
// that does not succeed at once (another process got in first) fails here.
bool connected_pair(UniqueFd& listening, UniqueFd& client) {
  listening = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  client = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  socklen_t length = sizeof(sa_family_t);
  if (!listening.valid() || !client.valid() || ::bind(listening.get(), generic, length) != 0 ||
      ::listen(listening.get(), 0) != 0) {
    return false;
  }
  length = sizeof address;
  if (::getsockname(listening.get(), generic, &length) != 0 ||
      ::connect(client.get(), generic, length) != 0) {
    return false;
  }
  return ::shutdown(listening.get(), SHUT_RD) == 0;
}

int64_t milliseconds_now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::string seconds(int milliseconds) {
  if (milliseconds % 1000 == 0) return std::to_string(milliseconds / 1000) + " s";
  return std::to_string(milliseconds) + " ms";
}

// QEMU 7.2's io_uring never finishes a read that ends at the end of a file
// whose length is not a multiple of 512 bytes (a VMDK's text descriptor):
// such a container is served without it.
bool io_uring_safe(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size % 512 == 0;
}

}  // namespace

std::string find_program(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
  }
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = end > start ? folders.substr(start, end - start) : ".";
    candidate += '/';
    candidate += program;
    struct stat st {};
    if (::access(candidate.c_str(), X_OK) == 0 && ::stat(candidate.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
      return candidate;
    }
    start = end + 1;
  }
  return {};
}

namespace {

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
  const std::string server = find_program(engine.server);
  if (server.empty()) return OpenResult::kNoServer;
  auto library = std::make_unique<Library>();
  if (!library->load(engine.library)) return OpenResult::kNoLibrary;
  // An absolute path: QEMU would take a relative one with a ':' before any
  // '/' for a protocol prefix.
  std::unique_ptr<NbdImage> image(
      new NbdImage(std::move(library), absolute(path), format, engine, access));
  image->server_path_ = server;
  image->io_uring_ = io_uring_safe(image->file_);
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
  // without it) the server does not start, or hangs, and starts again
  // without it.
  if (io_uring_) {
    const OpenResult result = start_server(read_only, true, error);
    if (result == OpenResult::kOpened || result == OpenResult::kInUse) return result;
    if (engine_.stop && engine_.stop() != 0) return result;
    io_uring_ = false;
  }
  return start_server(read_only, false, error);
}

template <typename Done>
NbdImage::Wait NbdImage::await(Done done, int limit, bool& stopped) {
  const int64_t begin = milliseconds_now();
  int64_t deadline = begin + limit;
  stopped = false;
  for (;;) {
    const int state = done();
    if (state != 0) return state > 0 ? Wait::kDone : Wait::kFailed;
    if (!stopped && engine_.stop && engine_.stop() != 0) {
      stopped = true;
      deadline = std::min(deadline, milliseconds_now() + engine_.deadlines.after_stop);
    }
    const int64_t left = deadline - milliseconds_now();
    if (left <= 0) return Wait::kTimedOut;
    const unsigned direction = library_->get_direction(nbd(handle_));
    pollfd wait{library_->get_fd(nbd(handle_)), 0, 0};
    if ((direction & LIBNBD_AIO_DIRECTION_READ) != 0) wait.events |= POLLIN;
    if ((direction & LIBNBD_AIO_DIRECTION_WRITE) != 0) wait.events |= POLLOUT;
    if (wait.fd < 0) return Wait::kFailed;
    // In slices, so that a stop signal that comes between the check above
    // and the poll is seen soon all the same.
    const int r = ::poll(&wait, 1, static_cast<int>(std::min<int64_t>(left, 100)));
    if (r < 0 && errno != EINTR) return Wait::kFailed;
    if (r <= 0) continue;
    if ((wait.revents & (POLLIN | POLLHUP)) != 0) {
      if (library_->notify_read(nbd(handle_)) != 0) return Wait::kFailed;
    } else if ((wait.revents & POLLOUT) != 0) {
      if (library_->notify_write(nbd(handle_)) != 0) return Wait::kFailed;
    } else if ((wait.revents & (POLLERR | POLLNVAL)) != 0) {
      return Wait::kFailed;
    }
  }
}

NbdImage::OpenResult NbdImage::start_server(bool read_only, bool io_uring, std::string& error) {
  UniqueFd listening;
  UniqueFd client;
  if (!connected_pair(listening, client)) {
    error = std::string("cannot make the server's socket: ") + std::strerror(errno);
    return OpenResult::kFailed;
  }
  const UniqueFd said(::memfd_create("hueshift-qemu-nbd", MFD_CLOEXEC));
  HelperStart start{.program = server_path_,
                    .args = {"-f", format_},
                    .listening_socket = listening.get(),
                    .output = -1,
                    .errors = said.get()};
  if (read_only) start.args.emplace_back("--read-only");
  if (io_uring) start.args.emplace_back("--aio=io_uring");
  start.args.emplace_back("--");
  start.args.push_back(file_);
  auto server = std::make_unique<HelperProcess>();
  int host_error = 0;
  if (!server->start(start, host_error)) {
    error = std::string("cannot start qemu-nbd: ") + std::strerror(host_error);
    return OpenResult::kFailed;
  }
  listening.reset();  // the server holds it now: when the server ends, the connection ends

  nbd_handle* handle = library_->create();
  if (handle == nullptr) {
    error = library_->last_error();
    return OpenResult::kFailed;
  }
  // The handle owns the socket from here on, connected or not. A server
  // that fails at once (a lock another process holds) can be gone before
  // the connect, which then fails on the dropped connection: its reason
  // is what it said, as when it drops the connection later.
  const bool connected = library_->connect(handle, client.release()) == 0;
  handle_ = handle;
  server_ = std::move(server);
  bool stopped = false;
  const auto answered = [&] {
    if (library_->is_ready(handle) != 0) return 1;
    return library_->is_dead(handle) != 0 || library_->is_closed(handle) != 0 ? -1 : 0;
  };
  const Wait waited = connected ? await(answered, engine_.deadlines.start, stopped) : Wait::kFailed;
  if (waited != Wait::kDone) {
    const std::string libnbd_said = library_->last_error();
    // A server that dropped the connection is ending: what it says comes
    // before its end.
    const bool ended =
        waited == Wait::kFailed && server_->finish_within(std::min(engine_.deadlines.start, 1000));
    const std::string how = ended ? server_->how_it_ended() : std::string();
    abandon();
    if (waited == Wait::kTimedOut) {
      error = "qemu-nbd did not answer within " +
              seconds(stopped ? engine_.deadlines.after_stop : engine_.deadlines.start) +
              (stopped ? " of the stop signal" : " of its start");
      return OpenResult::kFailed;
    }
    const std::string server_said = first_line_of(said.get());
    error = !server_said.empty() ? server_said
            : how.empty()        ? libnbd_said
                                 : libnbd_said + " (qemu-nbd " + how + ")";
    if (server_said.find("lock") != std::string::npos &&
        (locked_by_another(file_) || locked_by_another(locked_file_named(said.get())))) {
      return OpenResult::kInUse;
    }
    return OpenResult::kFailed;
  }
  const int64_t size = library_->get_size(handle);
  if (size < 0 || (!read_only && library_->is_read_only(handle) != 0) ||
      (size_ != 0 && static_cast<uint64_t>(size) != size_)) {
    error = size < 0     ? library_->last_error()
            : !read_only ? "the server does not offer the image for writing"
                         : "the image changed its size";
    abandon();
    return OpenResult::kFailed;
  }
  // The server may ask for requests in whole blocks of some size (QEMU
  // does for formats with sectors of their own). An image that does not
  // end on a block boundary is sent requests as they come.
  const int64_t block = library_->get_block_size(handle, LIBNBD_SIZE_MINIMUM);
  block_ = block > 1 && block <= 65536 && size % block == 0 ? static_cast<uint64_t>(block) : 1;
  size_ = static_cast<uint64_t>(size);
  served_writable_ = !read_only;
  return OpenResult::kOpened;
}

void NbdImage::abandon() {
  if (server_ != nullptr) server_->kill_now();
  if (handle_ != nullptr) library_->close(nbd(handle_));
  handle_ = nullptr;
}

bool NbdImage::disconnect() {
  if (handle_ == nullptr) {
    if (server_ != nullptr) server_->kill_now();
    return true;
  }
  // A clean end: the server closes the container (writing out what QEMU
  // still holds of it) and exits.
  bool stopped = false;
  bool clean = library_->is_ready(nbd(handle_)) != 0 && library_->disconnect(nbd(handle_), 0) == 0;
  if (clean) {
    clean =
        await(
            [&] {
              return library_->is_closed(nbd(handle_)) != 0 || library_->is_dead(nbd(handle_)) != 0
                         ? 1
                         : 0;
            },
            engine_.deadlines.finish, stopped) == Wait::kDone;
  }
  library_->close(nbd(handle_));
  handle_ = nullptr;
  if (server_ == nullptr) return clean;
  const int limit = stopped ? engine_.deadlines.after_stop : engine_.deadlines.finish;
  if (clean && server_->finish_within(limit)) return true;
  server_->kill_now();
  return false;
}

std::string NbdImage::failed_request(const std::string& what) {
  if (server_ != nullptr && (library_->is_dead(nbd(handle_)) != 0 ||
                             library_->is_closed(nbd(handle_)) != 0 || server_->poll_end())) {
    server_->finish_within(100);
    const std::string how = server_->how_it_ended();
    server_failure_ = "qemu-nbd " + (how.empty() ? std::string("closed the connection") : how) +
                      " at a " + what + ": nothing more of the " + format_ +
                      " container was read or written";
    return server_failure_;
  }
  const int host_error = library_->get_errno();
  return "qemu-nbd failed a " + what + ": " +
         (host_error != 0 ? std::string(std::strerror(host_error)) : library_->last_error());
}

template <typename Send>
bool NbdImage::request(Send send, const std::string& what, int limit) {
  if (handle_ == nullptr) {
    request_error_ = !server_failure_.empty() ? server_failure_ : "the image is not connected";
    return false;
  }
  const int64_t cookie = send();
  if (cookie < 0) {
    request_error_ = failed_request(what);
    return false;
  }
  bool stopped = false;
  const Wait waited =
      await([&] { return library_->completed(nbd(handle_), static_cast<uint64_t>(cookie)); }, limit,
            stopped);
  if (waited == Wait::kDone) return true;
  if (waited == Wait::kTimedOut) {
    request_error_ = "qemu-nbd did not answer a " + what + " within " +
                     seconds(stopped ? engine_.deadlines.after_stop : limit) +
                     (stopped ? " of the stop signal" : "");
    if (server_failure_.empty()) server_failure_ = request_error_;
    abandon();
    return false;
  }
  request_error_ = failed_request(what);
  return false;
}

bool NbdImage::read_blocks(uint64_t offset, char* buffer, std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(count - done, kMaxRequest);
    const uint64_t at = offset + done;
    char* into = buffer + done;
    if (!request(
            [&] {
              return library_->pread(nbd(handle_), into, n, at, nbd_completion_callback{}, 0);
            },
            "read", engine_.deadlines.request)) {
      return false;
    }
    done += n;
  }
  return true;
}

bool NbdImage::write_blocks(uint64_t offset, const char* buffer, std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(count - done, kMaxRequest);
    const uint64_t at = offset + done;
    const char* from = buffer + done;
    if (!request(
            [&] {
              return library_->pwrite(nbd(handle_), from, n, at, nbd_completion_callback{}, 0);
            },
            "write", engine_.deadlines.request)) {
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
      if (why.starts_with("qemu-nbd did not answer")) server_failure_ = why;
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

bool NbdImage::sync() {
  if (!failure_.empty() || finished_) return false;
  if (!written_ || handle_ == nullptr) return true;
  if (request([&] { return library_->flush(nbd(handle_), nbd_completion_callback{}, 0); }, "flush",
              engine_.deadlines.finish)) {
    return true;
  }
  failure_ = request_error_;
  return false;
}

bool NbdImage::finish(std::string& error) {
  if (finished_) return true;
  finished_ = true;
  bool ok = failure_.empty();
  if (!ok) error = failure_;
  if (ok && written_ && handle_ != nullptr &&
      !request([&] { return library_->flush(nbd(handle_), nbd_completion_callback{}, 0); }, "flush",
               engine_.deadlines.finish)) {
    error = request_error_;
    ok = false;
  }
  if (!disconnect() && ok && written_) {
    error = "qemu-nbd did not close the " + format_ + " container within " +
            seconds(engine_.deadlines.finish) + ": it may not hold every write";
    server_failure_ = error;
    ok = false;
  }
  if (!server_failure_.empty()) {
    error = server_failure_;
    ok = false;
  }
  processor_.reset();
  return ok;
}

bool NbdImage::signal_server(int signo) { return server_ != nullptr && server_->signal(signo); }

}  // namespace hueshift::dos
