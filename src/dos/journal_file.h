// The file that holds a job's journal (job/journal.h reads and writes its
// lines): read whole, and appended to one line at a time, each line durable
// before append returns, or, asked so, at the next durable one or at close. `HostJournalFile`
// (posix_journal_file.h) keeps it in the backup folder, locked for the whole run;
// `MemoryJournalFile` holds it in memory, with a fault, for tests and for the dry run's probe.
#pragma once

#include <string>
#include <utility>

namespace hueshift::dos {

class JournalFile {
 public:
  JournalFile() = default;
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;
  virtual ~JournalFile() = default;

  // The whole text as it stands. False when it cannot be read.
  virtual bool read_all(std::string& text) = 0;
  // Appends `line` (which ends in '\n') and, with `durable`, makes it and
  // every line before it durable. False unless all of it is stored (and
  // synced).
  virtual bool append(const std::string& line, bool durable) = 0;
  // Makes every line appended so far durable. False when it cannot.
  virtual bool sync() = 0;
};

// A journal in memory. `fail_appends` makes every append fail, storing
// nothing.
class MemoryJournalFile final : public JournalFile {
 public:
  MemoryJournalFile() = default;
  explicit MemoryJournalFile(std::string text) : text_(std::move(text)) {}

  bool read_all(std::string& text) override {
    text = text_;
    return true;
  }
  bool append(const std::string& line, bool /*durable*/) override {
    if (fail_appends) return false;
    text_ += line;
    return true;
  }
  bool sync() override { return true; }
  const std::string& text() const { return text_; }

  bool fail_appends = false;

 private:
  std::string text_;
};

}  // namespace hueshift::dos
