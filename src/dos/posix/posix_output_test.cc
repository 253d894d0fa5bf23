/*
 * Checks the text formatting of StringOutput and the buffering of FdOutput. The FdOutput tests
 * write into a pipe and drain its other end, so they see exactly which bytes have left the buffer
 * at each point. Nothing here needs a terminal, so the line-by-line path is not exercised.
 */
#include "dos/posix/posix_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "dos/output.h"

namespace hueshift::dos {
namespace {

TEST(StringOutputTest, PrintFormatsLikePrintf) {
  StringOutput out;
  out.print("%s: %s\n", "C:\\MAIN.MEN", "cannot open");
  out.print("Page %d of %u%c", -3, 7u, '\n');
  out.print("%02x %04X %3d|%-3s|\n", 0x0A, 0xBEEF, 5, "ab");
  out.print("%s", "");
  EXPECT_EQ(out.text(),
            "C:\\MAIN.MEN: cannot open\n"
            "Page -3 of 7\n"
            "0a BEEF   5|ab |\n");
  out.clear();
  EXPECT_EQ(out.text(), "");
}

TEST(StringOutputTest, WriteKeepsBytesAsTheyAre) {
  StringOutput out;
  // The length is given because the text holds a zero byte: the 4 bytes are 'a', 0, 'b' and 0xFF,
  // and a C string would stop after the first.
  out.write("a\0b\xFF", 4);
  EXPECT_EQ(out.text(), std::string("a\0b\xFF", 4));
}

TEST(StringOutputTest, LongTextIsCutAt4095Bytes) {
  StringOutput out;
  const std::string long_text(5000, 'x');
  // Of the 5000 bytes the first 4095 are kept and the other 905 are dropped.
  out.print("%s", long_text.c_str());
  EXPECT_EQ(out.text(), std::string(4095, 'x'));
}

// A pipe whose read end the test drains without blocking.
class Pipe {
 public:
  Pipe() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    // Only the read end is non-blocking, so drain can stop at an empty pipe while the write end is
    // still open.
    if (fds_[0] >= 0) ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    close_read();
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool ok() const { return fds_[0] >= 0; }
  int write_end() const { return fds_[1]; }
  void close_read() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    // Marks the end as closed, so the destructor does not close the number a second time.
    fds_[0] = -1;
  }
  // Room for `bytes` in the pipe, so that no write of the test blocks.
  bool reserve(int bytes) { return ::fcntl(fds_[1], F_SETPIPE_SZ, bytes) >= bytes; }
  std::string drain() {
    std::string text;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(fds_[0], chunk, sizeof chunk);
      // Ends on -1 when the pipe is empty for now, and on 0 when no writer is left.
      if (n <= 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  int fds_[2];
};

TEST(FdOutputTest, HoldsTextUntilFlushed) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok());
  // Declared after the pipe and so destroyed before it: the last flush still finds the write end
  // open.
  FdOutput out(pipe.write_end());
  out.print("File: %s\n", "C:\\MAIN.MEN");
  EXPECT_EQ(pipe.drain(), "");  // a pipe is no terminal: lines are held
  out.flush();
  EXPECT_EQ(pipe.drain(), "File: C:\\MAIN.MEN\n");
  out.flush();
  EXPECT_EQ(pipe.drain(), "");
  EXPECT_FALSE(out.failed());
}

TEST(FdOutputTest, DestructionFlushes) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok());
  {
    // The inner scope ends the output before the drain, so only the destructor can have written
    // the text.
    FdOutput out(pipe.write_end());
    out.print("%d", 42);
  }
  EXPECT_EQ(pipe.drain(), "42");
}

TEST(FdOutputTest, FullBufferIsHandedOn) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok());
  // 262144 bytes hold the 65536-byte block with room to spare; the kernel may refuse the size, and
  // the test is then skipped.
  if (!pipe.reserve(1 << 18)) GTEST_SKIP() << "the pipe cannot be enlarged";
  FdOutput out(pipe.write_end());
  const std::string block(65536, 'a');
  out.write(block.data(), block.size());
  EXPECT_EQ(pipe.drain(), "");  // exactly full: still held
  // The first new byte finds the buffer full, so the block goes out and "bc" starts the buffer
  // afresh.
  out.write("bc", 2);
  EXPECT_EQ(pipe.drain(), block);
  out.flush();
  EXPECT_EQ(pipe.drain(), "bc");
}

TEST(FdOutputTest, ClosedReaderMakesOutputFail) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok());
  struct sigaction ignore {};
  struct sigaction previous {};
  // By default SIGPIPE would end the test process; ignored, it lets write fail with EPIPE, which
  // flush records as a failure.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  pipe.close_read();
  {
    FdOutput out(pipe.write_end());
    out.print("lost\n");
    out.flush();
    EXPECT_TRUE(out.failed());
    out.print("also lost\n");  // dropped without a further attempt
    out.flush();
    EXPECT_TRUE(out.failed());
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace hueshift::dos
