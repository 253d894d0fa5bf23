/*
 * Checks WinOutput through anonymous pipes: the bytes that arrive, their order across buffer
 * flushes, and the behaviour when nothing can be written. Writer and reader share one thread, so
 * the write end must be closed before `drain`, which reads until the pipe reports its end.
 */
#include "dos/win/win_output.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <string>

namespace hueshift::dos {
namespace {

// Everything that came through a pipe whose write end has been closed.
std::string drain(HANDLE read_end) {
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(read_end, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) ||
        n == 0) {
      break;
    }
    text.append(buffer.data(), n);
  }
  return text;
}

TEST(WinOutputTest, EachNewlineIsWrittenAsCrLfAndOtherBytesAsTheyAre) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // The pipe is asked to hold 1 MiB because nothing reads while the text is being written; a full
  // pipe would block the test.
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 1 << 20));
  {
    WinOutput out(write_end);
    out.print("\n%s: %s\n", "C:\\A.MEN", "cannot open");
    out.write("x\ry\x82\n", 5);
    out.flush();
    EXPECT_FALSE(out.failed());
  }
  CloseHandle(write_end);
  EXPECT_EQ(drain(read_end), "\r\nC:\\A.MEN: cannot open\r\nx\ry\x82\r\n");
  CloseHandle(read_end);
}

// Each line is 12 bytes with CR LF, so 20000 lines make 240000 bytes, several times the buffer of
// 65536. No flush is called: the end of the scope sends the rest.
TEST(WinOutputTest, TextBeyondTheBufferArrivesWholeAndInOrder) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 1 << 20));
  std::string expected;
  {
    WinOutput out(write_end);
    for (int i = 0; i < 20000; ++i) {
      out.print("line %05d\n", i);
      expected +=
          "line " + std::string(5 - std::to_string(i).size(), '0') + std::to_string(i) + "\r\n";
    }
  }
  CloseHandle(write_end);
  EXPECT_EQ(drain(read_end), expected);
  CloseHandle(read_end);
}

TEST(WinOutputTest, AClosedReaderOrNoOutputAtAllDropsTheTextAndGoesOn) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  // With no reader left, the first flush fails.
  CloseHandle(read_end);
  WinOutput out(write_end);
  out.print("lost\n");
  out.flush();
  EXPECT_TRUE(out.failed());
  out.print("also lost\n");
  out.flush();
  CloseHandle(write_end);

  WinOutput none(nullptr);
  none.print("nowhere\n");
  none.flush();
  EXPECT_TRUE(none.failed());
}

}  // namespace
}  // namespace hueshift::dos
