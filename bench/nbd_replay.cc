// bench_nbd_replay TRACE FORMAT FILE: the floor of a run on a container,
// its engine alone. Serves FILE (in QEMU's FORMAT) with qemu-nbd through
// libnbd as hueshift serves it (--aio=io_uring, client and server held to
// the processor the client runs on) and sends it, one after the other and
// each awaited, the requests that TRACE lists: qemu-nbd's
// nbd_receive_request trace lines of a hueshift run ("type = 0x0, from =
// 65536, len = 65536"), the same reads, writes and flushes at the same
// offsets and lengths; then the end of the connection, which waits for the
// server to close FILE. Writes send zeros: FILE must be a copy kept for
// this.
#include <libnbd.h>
#include <sched.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Request {
  unsigned type;  // 0 read, 1 write, 3 flush
  uint64_t from;
  uint32_t length;
};

bool parse(const std::string& line, Request& out) {
  const std::size_t at = line.find(".type = 0x");
  if (at == std::string::npos) return false;
  unsigned type = 0;
  uint64_t from = 0;
  uint32_t length = 0;
  if (std::sscanf(line.c_str() + at, ".type = 0x%x, from = %" SCNu64 ", len = %" SCNu32, &type,
                  &from, &length) != 3) {
    return false;
  }
  out = Request{type, from, length};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_nbd_replay TRACE FORMAT FILE\n");
    return 2;
  }
  std::vector<Request> requests;
  std::ifstream trace(argv[1]);
  for (std::string line; std::getline(trace, line);) {
    Request request{};
    if (parse(line, request) && request.type != 2) requests.push_back(request);
  }
  const int cpu = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  sched_setaffinity(0, sizeof one, &one);

  nbd_handle* nbd = nbd_create();
  std::string format = argv[2];
  std::string file = argv[3];
  std::string server = "qemu-nbd";
  std::string f = "-f";
  std::string aio = "--aio=io_uring";
  std::string dashes = "--";
  char* args[] = {server.data(), f.data(),    format.data(), aio.data(),
                  dashes.data(), file.data(), nullptr};
  if (nbd == nullptr || nbd_connect_systemd_socket_activation(nbd, args) != 0) {
    std::fprintf(stderr, "bench_nbd_replay: %s\n", nbd_get_error());
    return 1;
  }
  std::vector<char> buffer(std::size_t{32} << 20);
  for (const Request& r : requests) {
    int failed = 0;
    if (r.type == 0) {
      failed = nbd_pread(nbd, buffer.data(), r.length, r.from, 0);
    } else if (r.type == 1) {
      failed = nbd_pwrite(nbd, buffer.data(), r.length, r.from, 0);
    } else if (r.type == 3) {
      failed = nbd_flush(nbd, 0);
    }
    if (failed != 0) {
      std::fprintf(stderr, "bench_nbd_replay: %s\n", nbd_get_error());
      return 1;
    }
  }
  nbd_shutdown(nbd, 0);
  nbd_close(nbd);
  std::printf("%zu requests\n", requests.size());
  return 0;
}
