/*
 * Gives access to a disk image through an NBD server process, using libnbd loaded at run time.
 * open looks for the server, loads the library, starts the server on the image and hands handle
 * and library to a new NbdImage; a step that fails once the handle exists closes it. read and
 * write split transfers into bounded requests, and the first failed write is remembered. finish
 * reports it, or flushes, then ends the server; the destructor runs it too but drops the error.
 */
#include "dos/nbd_image.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <libnbd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dos/host_fd.h"

namespace hueshift::dos {

// The libnbd calls used, from the library loaded at run time.
struct NbdImage::Library {
  // The pointers below are valid only while dl is open, so a handle must be closed before its
  // Library goes.
  void* dl = nullptr;
  decltype(&nbd_create) create = nullptr;
  decltype(&nbd_close) close = nullptr;
  decltype(&nbd_get_error) get_error = nullptr;
  decltype(&nbd_connect_systemd_socket_activation) connect = nullptr;
  decltype(&nbd_get_size) get_size = nullptr;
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
           bind(get_size, "nbd_get_size") && bind(is_read_only, "nbd_is_read_only") &&
           bind(pread, "nbd_pread") && bind(pwrite, "nbd_pwrite") && bind(flush, "nbd_flush") &&
           bind(shutdown, "nbd_shutdown") && bind(kill_subprocess, "nbd_kill_subprocess");
  }

  // libnbd keeps the text per thread and later calls may replace it, hence the copy; ask right
  // after the failure.
  std::string last_error() const {
    const char* text = get_error();
    return text != nullptr ? text : "the NBD connection failed";
  }
};

namespace {

// The largest request sent at once; qemu-nbd takes up to 32 MiB.
constexpr std::size_t kMaxRequest = std::size_t{4} << 20;

nbd_handle* nbd(void* handle) { return static_cast<nbd_handle*>(handle); }

bool executable_in_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // An empty piece of PATH means the current folder. The <= keeps a trailing one: for "/bin:" (5
  // characters) the second pass starts at 5 and tries ".".
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    if (::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Standard error, sent to a memory file for as long as one of these lives:
// what the server prints while it starts is kept for the error line
// instead of reaching the terminal.
class CapturedStderr {
 public:
  // Asking for 3 or above keeps the saved copy clear of the standard descriptors. dup2 clears
  // close-on-exec on its target, so the server inherits the memory file as its standard error. If
  // either descriptor is missing, nothing is redirected.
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
    // pread leaves the file position alone; the server writes through the same one.
    const ssize_t n = ::pread(memory_.get(), text.data(), text.size(), 0);
    if (n <= 0) return {};
    std::string line(text.data(), static_cast<std::size_t>(n));
    line = line.substr(0, line.find('\n'));
    if (line.rfind("qemu-nbd: ", 0) == 0) line = line.substr(10);
    return line;
  }

 private:
  UniqueFd memory_;
  UniqueFd saved_;
};

// In folder /data, "a:b.img" becomes "/data/a:b.img"; when the current folder cannot be read, the
// path is returned as it came.
std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> cwd(PATH_MAX);
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return path;
  return std::string(cwd.data()) + "/" + path;
}

}  // namespace

NbdImage::NbdImage(std::unique_ptr<Library> library, void* handle, uint64_t size, NbdAccess access)
    : library_(std::move(library)), handle_(handle), size_(size), access_(access) {}

// The body runs before library_ is destroyed, so the handle is closed while the library is still
// loaded.
NbdImage::~NbdImage() {
  std::string ignored;
  finish(ignored);
}

NbdImage::OpenResult NbdImage::open(const std::string& path, const std::string& format,
                                    NbdAccess access, const NbdEngine& engine,
                                    std::unique_ptr<NbdImage>& out, std::string& error) {
  error.clear();
  if (!executable_in_path(engine.server)) return OpenResult::kNoServer;
  auto library = std::make_unique<Library>();
  if (!library->load(engine.library)) return OpenResult::kNoLibrary;
  nbd_handle* handle = library->create();
  if (handle == nullptr) {
    error = library->last_error();
    return OpenResult::kFailed;
  }
  // An absolute path: QEMU would take a relative one with a ':' before any
  // '/' for a protocol prefix.
  const std::string file = absolute(path);
  // For example: qemu-nbd -f qcow2 --read-only -- /data/a.img. The pointers borrow from engine,
  // format and file, which must outlive connect.
  std::vector<const char*> argv = {engine.server.c_str(), "-f", format.c_str()};
  if (access != NbdAccess::kReadWrite) argv.push_back("--read-only");
  argv.push_back("--");
  argv.push_back(file.c_str());
  argv.push_back(nullptr);
  int connected = 0;
  std::string server_said;
  {
    // Standard error is redirected for the whole process, other threads included, so the block
    // ends right after connect.
    const CapturedStderr captured;
    connected = library->connect(handle, const_cast<char**>(argv.data()));
    if (connected != 0) server_said = captured.first_line();
  }
  if (connected != 0) {
    error = !server_said.empty() ? server_said : library->last_error();
    library->close(handle);
    // Only the server's own line is searched; libnbd's text alone gives kFailed.
    return server_said.find("lock") != std::string::npos ? OpenResult::kInUse : OpenResult::kFailed;
  }
  const int64_t size = library->get_size(handle);
  // is_read_only gives 1 for yes and -1 on failure; either refuses a read-write open.
  if (size < 0 || (access == NbdAccess::kReadWrite && library->is_read_only(handle) != 0)) {
    error = size < 0 ? library->last_error() : "the server offers the image read-only";
    library->close(handle);
    return OpenResult::kFailed;
  }
  out.reset(new NbdImage(std::move(library), handle, static_cast<uint64_t>(size), access));
  return OpenResult::kOpened;
}

bool NbdImage::read(uint64_t offset, void* buffer, std::size_t count) {
  if (handle_ == nullptr || !image_range_ok(size_, offset, count)) return false;
  auto* bytes = static_cast<char*>(buffer);
  // 10 MiB go as requests of 4, 4 and 2 MiB. A failure midway leaves the earlier pieces in buffer.
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(count - done, kMaxRequest);
    if (library_->pread(nbd(handle_), bytes + done, n, offset + done, 0) != 0) return false;
    done += n;
  }
  return true;
}

bool NbdImage::write(uint64_t offset, const void* buffer, std::size_t count) {
  if (handle_ == nullptr || access_ != NbdAccess::kReadWrite ||
      !image_range_ok(size_, offset, count)) {
    return false;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  written_ = true;
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(count - done, kMaxRequest);
    if (library_->pwrite(nbd(handle_), bytes + done, n, offset + done, 0) != 0) {
      // The first error text is kept: one failed write makes finish report failure even if later
      // writes succeed. A write refused above, by range or access, leaves no such mark.
      if (failure_.empty()) failure_ = library_->last_error();
      return false;
    }
    done += n;
  }
  return true;
}

bool NbdImage::finish(std::string& error) {
  if (handle_ == nullptr) return true;
  nbd_handle* handle = nbd(handle_);
  // Cleared first, so that later calls find nothing to do: read, write and signal_server return
  // false, and a second finish returns true with error untouched, whatever the first returned.
  handle_ = nullptr;
  bool ok = failure_.empty();
  if (!ok) error = failure_;
  // After a failed write the result is settled and the flush is skipped, yet the server is still
  // shut down below.
  if (ok && written_ && library_->flush(handle, 0) != 0) {
    error = library_->last_error();
    ok = false;
  }
  // A clean end: the server closes the container (writing out what QEMU
  // still holds of it) and exits; closing the handle waits for that.
  library_->shutdown(handle, 0);
  library_->close(handle);
  return ok;
}

// Reaches only a server that libnbd itself started for this handle.
bool NbdImage::signal_server(int signo) {
  return handle_ != nullptr && library_->kill_subprocess(nbd(handle_), signo) == 0;
}

}  // namespace hueshift::dos
