/*
 * Compares the refusal word for word, in the wording of the host it is built for.
 */
#include "driver/backup_value.h"

#include <gtest/gtest.h>

namespace hueshift::driver {
namespace {

TEST(BackupValue, AValueInQuotesIsRefusedWithWhatToType) {
#ifdef _WIN32
  EXPECT_EQ(quoted_backup_error("\"C:\\My Backup\""),
            "HUESHIFT_BACKUP: \"C:\\My Backup\": the quotes are part of the value (cmd keeps "
            "them): set HUESHIFT_BACKUP=C:\\My Backup");
  EXPECT_EQ(quoted_backup_error("'C:\\BAK'"),
            "HUESHIFT_BACKUP: 'C:\\BAK': the quotes are part of the value (cmd keeps them): set "
            "HUESHIFT_BACKUP=C:\\BAK");
#else
  EXPECT_EQ(quoted_backup_error("\"bak\""),
            "HUESHIFT_BACKUP: \"bak\": the quotes are part of the value (the shell took them as "
            "they are): HUESHIFT_BACKUP=bak");
#endif
  // In a"b and my 'old' copies the quotes stand only inside, so neither the first nor the last
  // character matches; the empty value returns before front() is read.
  for (const char* fine : {"", "C:\\BAK", "bak", "a\"b", "my 'old' copies"}) {
    EXPECT_EQ(quoted_backup_error(fine), "") << fine;
  }
}

}  // namespace
}  // namespace hueshift::driver
