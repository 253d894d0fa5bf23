/*
 * Compares the message lookup with texts written out again here, and the loader's entry errors
 * with each code from 0 to 16.
 */
#include "work/convert_error.h"

#include <gtest/gtest.h>

#include <string>

namespace hueshift::work {
namespace {

TEST(ConvertError, MessagesByCode) {
  struct Case {
    ConvertError code;
    const char* message;
  };
  // A sample from both ends of the table: an entry dropped before code 22 or 25 would shift their
  // texts and fail here.
  const Case cases[] = {
      {kOk, ""},
      {kCannotOpen, "cannot open"},
      {kReadFailed, "read failed"},
      {kBadData, "bad data"},
      {kAttributeFileNoData, "attribute file contains no data"},
      {kNeedsEqualSign, "needs an equal sign for each entry"},
      {kFileNotFound, "file not found"},
      {kInterrupted, ""},
      {kChangedSince,
       "changed since this job converted it: it holds neither its original nor what the job "
       "left; leave it out, convert it with another HUESHIFT_BACKUP, or put the original back with "
       "huerestore --force"},
      {kChangedAfterStop,
       "changed since this job converted it: its conversion was cut short, and it holds bytes "
       "the job could not have written; leave it out, convert it with another HUESHIFT_BACKUP, or "
       "put the original back with huerestore --force"},
  };
  // Built into std::string so that the characters are compared, not the pointers.
  for (const Case& c : cases) EXPECT_EQ(std::string(convert_error_message(c.code)), c.message);
  // The largest uint16_t, far past the last entry, takes the out-of-range branch.
  EXPECT_EQ(std::string(convert_error_message(0xFFFF)), "");
}

TEST(ConvertError, OnlyEntryErrorsAreReportedByTheLoader) {
  // The counter is unsigned because an enum has no ++; each code is cast back for the call.
  for (unsigned code = kOk; code <= kInterrupted; ++code) {
    const bool entry = code == kBadOldColor || code == kNeedsEqualSign || code == kBadNewColor;
    EXPECT_EQ(reported_by_loader(static_cast<uint16_t>(code)), entry) << code;
  }
}

}  // namespace
}  // namespace hueshift::work
