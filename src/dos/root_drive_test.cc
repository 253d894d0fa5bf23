/*
 * Checks drive D: with its own numbers, 0 and 4, and with two foreign ones, looking at both the
 * result and the bytes left in the buffer.
 */
#include "dos/root_drive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dos/dos.h"

namespace hueshift::dos {
namespace {

TEST(RootDrive, CurrentDirectoryIsTheRootOfItsOwnLetterOnly) {
  const RootDrive drive('D');
  struct Case {
    uint16_t number;
    uint16_t result;
    const char* text;  // the first four bytes ("?" for a byte left as it was)
  };
  const Case cases[] = {{0, 0, "D:\\"},
                        {4, 0, "D:\\"},
                        {3, kErrInvalidDrive, "C:\\?"},
                        {1, kErrInvalidDrive, "A:\\?"}};
  for (const Case& c : cases) {
    char buffer[67];
    // The '?' filling shows which bytes the call left alone.
    std::string(67, '?').copy(buffer, 67);
    EXPECT_EQ(drive.current_directory(buffer, c.number), c.result) << c.number;
    // On success the NUL is checked separately below; on failure the fourth character must still
    // be '?'.
    EXPECT_EQ(std::string(buffer, c.result == 0 ? 3 : 4), c.text) << c.number;
    if (c.result == 0) {
      EXPECT_EQ(buffer[3], '\0');
    }
  }
  EXPECT_EQ(drive.current_directory(nullptr, 0), kErrInvalidDrive);
  EXPECT_TRUE(drive.named_by(0));
  EXPECT_TRUE(drive.named_by(4));
  EXPECT_FALSE(drive.named_by(3));
}

}  // namespace
}  // namespace hueshift::dos
