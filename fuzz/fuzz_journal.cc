// Fuzz target: the job journal's reader.
//
// Input: a journal's text. The reader must never fail on a torn last line
// alone, and what it reads must read back the same when written again: each
// entry's line, formatted and parsed, gives the same line once more.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "job/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<hueshift::job::JournalEntry> entries;
  std::size_t bad_line = 0;
  const bool ok = hueshift::job::parse_journal(text, entries, bad_line);
  FUZZ_CHECK(ok == (bad_line == 0));
  if (!ok) return 0;
  // A torn end changes nothing: what was whole is read alike without it.
  const std::size_t end = text.rfind('\n');
  std::vector<hueshift::job::JournalEntry> whole;
  FUZZ_CHECK(hueshift::job::parse_journal(
      end == std::string::npos ? std::string() : text.substr(0, end + 1), whole, bad_line));
  FUZZ_CHECK(whole.size() == entries.size());
  std::string written;
  for (const hueshift::job::JournalEntry& entry : entries) {
    written += hueshift::job::format_journal_line(entry);
  }
  std::vector<hueshift::job::JournalEntry> again;
  FUZZ_CHECK(hueshift::job::parse_journal(written, again, bad_line));
  FUZZ_CHECK(again.size() == entries.size());
  std::string rewritten;
  for (const hueshift::job::JournalEntry& entry : again) {
    rewritten += hueshift::job::format_journal_line(entry);
  }
  FUZZ_CHECK(rewritten == written);
  return 0;
}
