// A disk image in a virtual machine's container (qcow2, VDI, VMDK, VHD,
// VHDX, ...), for the FAT backend, read and written through QEMU's block
// layer: qemu-nbd serves the container over a private socket and libnbd
// talks to it.
//
// libnbd is loaded when the first container is opened, so that raw images
// need neither it nor QEMU. The server is started with the container's
// format named and holds QEMU's own locks on the container (and on its
// backing files) for the whole run: a container that a running virtual
// machine or another qemu-nbd has open is refused, and none of them can
// open it while it is served. Unless the caller knows that a read-write
// open and close leave it as it was (`NbdServe::kWritableAtOnce`), it is
// served read-only until the first write (some formats change on a
// read-write open alone); that write restarts the server read-write. Writes
// go where QEMU puts them: into the container, never into the base image of
// an overlay. `finish` makes them durable and ends the server; a write or a
// flush the server refuses is a failed write.
//
// Every wait has a deadline (`NbdDeadlines`): the server's start, each
// request, the final flush and the server's exit. A server that does not
// answer in time is killed and the call fails with a line that says what
// it did not answer; one that does not start in time with io_uring is
// started again without it. Once a stop signal has come (the engine's
// `stop`), no wait lasts more than a short while longer: a healthy server
// answers well within it, and the run stops between pages as on any disk;
// one that hangs no longer holds the run. The server never outlives the
// program (posix_helper_process.h), and its socket leaves nothing in the file
// system: it has an abstract name, and takes the client's connection alone
// (no other process can connect to the server).
//
// Every request waits for its answer, so the client and the server take
// turns: while connected, both run on the processor the client ran on when
// it opened the image (the server inherits it). Handing a request over
// between processors costs a wake-up across them, which in a virtual
// machine's guest is several times the request's own work.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dos/container_image.h"
#include "dos/posix/posix_helper_process.h"

namespace hueshift::dos {

// How long each wait on the server may last, in milliseconds.
struct NbdDeadlines {
  int start = 10'000;      // from the server's start to its first answer
  int request = 30'000;    // a read or a write
  int finish = 60'000;     // the final flush, and the server's exit
  int after_stop = 2'000;  // any wait, once a stop signal has come
};

// Where the engine comes from; tests point it elsewhere.
struct NbdEngine {
  std::string library = "libnbd.so.0";
  std::string server = "qemu-nbd";  // looked up in PATH unless it holds a '/'
  std::string info = "qemu-img";    // the same; reads a container's chain (posix_container_chain.h)
  // Nonzero once a stop signal has come; null: never.
  std::function<int()> stop = nullptr;
  NbdDeadlines deadlines = {};
};

// `program` as the path to run: itself when it holds a '/', else the first
// executable of that name in PATH; empty when there is none.
std::string find_program(const std::string& program);

enum class NbdAccess {
  kReadWrite,  // served read-write
  kReadOnly,   // served read-only; writable() is false
  // Served read-only, yet writable() is true so that opens for writing are
  // tried as in a read-write run; every write fails. For a view that keeps
  // all writes itself.
  kReadOnlyOpenForWriting,
};

// How a read-write image is served before its first write.
enum class NbdServe {
  kReadOnlyUntilWritten,  // read-only, restarted read-write at the first write
  kWritableAtOnce,        // read-write from the start (see opens_unchanged_for_writing)
};

class NbdImage final : public ContainerImage {
 public:
  enum class OpenResult {
    kOpened,
    kNoServer,   // the server program is not installed
    kNoLibrary,  // libnbd is not installed
    kInUse,      // QEMU could not get its lock: another program has the container open
    kFailed,     // anything else: `error` holds the reason
  };

  // Serves `path` (a host path) as `format` (a QEMU format name) and
  // connects to it. On kOpened `out` holds the image; otherwise `error`
  // holds the reason in one line, when there is one.
  // `serve` matters for kReadWrite only.
  static OpenResult open(const std::string& path, const std::string& format, NbdAccess access,
                         const NbdEngine& engine, std::unique_ptr<NbdImage>& out,
                         std::string& error, NbdServe serve = NbdServe::kReadOnlyUntilWritten);

  ~NbdImage() override;

  uint64_t size() const override { return size_; }
  bool writable() const override { return access_ != NbdAccess::kReadOnly; }
  // Served read-only for a reader, it cannot tell what a writer would
  // meet: the writer's own open of the container answers that, before any
  // file (the mapping's line).
  OpenRefusal write_refusal() const override { return OpenRefusal::kNone; }
  bool read(uint64_t offset, void* buffer, std::size_t count) override;
  bool write(uint64_t offset, const void* buffer, std::size_t count) override;
  // Asks the server to flush what was written into the container (so that
  // a journal line written after it never runs ahead of the bytes it
  // names). Nothing is sent before the first write.
  bool sync() override;

  // Flushes what was written, ends the connection and waits for the server
  // to close the container.
  bool finish(std::string& error) override;
  bool engine_failed() const override { return !server_failure_.empty(); }

  // Sends `signo` to the server (for tests that end it under a run).
  bool signal_server(int signo);

  struct Library;
  class SharedProcessor;

 private:
  NbdImage(std::unique_ptr<Library> library, std::string file, std::string format, NbdEngine engine,
           NbdAccess access);

  // Starts the server, read-only or not, and connects to it.
  OpenResult connect(bool read_only, std::string& error);
  OpenResult start_server(bool read_only, bool io_uring, std::string& error);
  // Ends the connection and waits for the server to exit; false when it
  // had to be killed.
  bool disconnect();
  // Kills the server and drops the connection: after a wait that ran out.
  void abandon();
  enum class Wait { kDone, kFailed, kTimedOut };
  // Runs the connection until `done` (1: finished, -1: failed, 0: not
  // yet) says it is over, for at most `limit` ms (less once a stop signal
  // has come: `stopped` is then set).
  template <typename Done>
  Wait await(Done done, int limit, bool& stopped);
  // Sends one request (`send` returns its cookie) and waits for its
  // answer; false with `request_error_` (and `server_failure_` when the
  // server is gone or did not answer) set.
  template <typename Send>
  bool request(Send send, const std::string& what, int limit);
  // The line for a request that failed: the server's reason, or that the
  // server ended.
  std::string failed_request(const std::string& what);
  // [start, end): the whole blocks around [offset, offset + count); true
  // when they are the same bytes.
  bool aligned(uint64_t offset, std::size_t count, uint64_t& start, uint64_t& end) const;
  // False with `request_error_` set when a request fails.
  bool read_blocks(uint64_t offset, char* buffer, std::size_t count);
  bool write_blocks(uint64_t offset, const char* buffer, std::size_t count);
  // The block at `start` (a multiple of block_), from the pieces.
  bool read_block(uint64_t start, char* block);

  // Small reads (a directory entry, a FAT sector, a short file) come from
  // the few pieces of the image read last, each one request: a request
  // costs far more than its bytes. Every write goes to the server and into
  // the pieces it covers; a write that fails drops them.
  static constexpr std::size_t kPieceBytes = std::size_t{64} << 10;
  static constexpr std::size_t kPieces = 32;
  struct Piece {
    uint64_t start = UINT64_MAX;  // UINT64_MAX: holds nothing
    uint64_t used = 0;            // when it was last read, for choosing one to reuse
    std::vector<char> bytes;
  };
  // The piece that holds `offset`, read when no piece does; nullptr when
  // that read fails.
  const Piece* piece_at(uint64_t offset);
  void written(uint64_t offset, const char* bytes, std::size_t count, bool ok);
  std::array<Piece, kPieces> pieces_;
  uint64_t reads_ = 0;

  std::unique_ptr<Library> library_;
  std::unique_ptr<SharedProcessor> processor_;
  std::unique_ptr<HelperProcess> server_;
  std::string server_path_;
  std::string file_;
  std::string format_;
  NbdEngine engine_;
  NbdAccess access_;
  void* handle_ = nullptr;  // the libnbd handle while connected
  uint64_t size_ = 0;
  uint64_t block_ = 1;    // the server's smallest request
  bool io_uring_ = true;  // until a server could not start with it
  bool served_writable_ = false;
  bool written_ = false;  // a write was sent: finish flushes
  bool finished_ = false;
  std::string failure_;        // the first failed write, empty when none
  std::string request_error_;  // why the last request that failed failed
  // The server ended or did not answer: the first such line, empty when
  // none. finish() reports it.
  std::string server_failure_;
};

}  // namespace hueshift::dos
