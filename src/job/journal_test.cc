/*
 * Checks the journal at two levels. First come format_journal_line and parse_journal as plain
 * functions: the exact text of a line, the way back, and which damage is forgiven. Then a Journal
 * over a MemoryJournalFile is loaded and fed lines, and the tests look both at its histories and
 * at the text that reached the file. begin_of supplies the begin line most of them start from, and
 * setting fail_appends makes the file refuse writes.
 */
#include "job/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/journal_file.h"

namespace hueshift::job {
namespace {

// A complete begin entry but for map_bytes, which stays empty as in older journals. Date and time
// are packed the DOS way: 0x5B98 is year 1980 + 45, month 12, day 24, and 0x7A2F is 15:17:30, the
// seconds being stored halved.
JournalEntry begin_of(const std::string& path) {
  JournalEntry e;
  e.event = JournalEntry::Event::kBegin;
  e.at = "2026-12-24T20:59:10Z";
  e.path = path;
  e.host = "/srv/app/MENUS/MAIN.MEN";
  e.device = 2049;
  e.inode = 131;
  e.size = 7864;
  e.attributes = 0x21;
  e.date = 0x5B98;
  e.time = 0x7A2F;
  e.sha256 = std::string(64, 'a');
  e.map = std::string(64, 'b');
  e.copy = "C/MENUS/MAIN.MEN";
  e.copy_sha256 = std::string(64, 'a');
  return e;
}

TEST(JournalTest, LinesAreFlatJsonObjects) {
  JournalEntry done;
  done.event = JournalEntry::Event::kDone;
  done.at = "2026-12-24T20:59:11Z";
  done.path = "C:\\MENUS\\\x90.MEN";
  done.sha256 = std::string("c");
  done.map = std::string("d");
  EXPECT_EQ(format_journal_line(done),
            "{\"event\":\"done\",\"at\":\"2026-12-24T20:59:11Z\",\"path\":\"C:\\\\MENUS\\\\"
            "\\u0090.MEN\",\"sha256\":\"c\",\"map\":\"d\"}\n");
  // Numbers come out in decimal, so the attributes 0x21 read 33. With map_bytes empty the line
  // ends at copy_sha256, without an empty member.
  EXPECT_EQ(format_journal_line(begin_of("C:\\A.MEN")),
            "{\"event\":\"begin\",\"at\":\"2026-12-24T20:59:10Z\",\"path\":\"C:\\\\A.MEN\","
            "\"host\":\"/srv/app/MENUS/MAIN.MEN\",\"device\":2049,\"inode\":131,\"image\":\"\","
            "\"partition\":0,\"entry\":0,\"size\":7864,\"attributes\":33,\"date\":23448,"
            "\"time\":31279,\"sha256\":\"" +
                std::string(64, 'a') + "\",\"map\":\"" + std::string(64, 'b') +
                "\",\"copy\":\"C/MENUS/MAIN.MEN\",\"copy_sha256\":\"" + std::string(64, 'a') +
                "\"}\n");
}

TEST(JournalTest, ReadsBackWhatItWrites) {
  JournalEntry begin = begin_of("C:\\MENUS\\\x90\xE1.MEN");
  std::vector<JournalEntry> entries;
  std::size_t bad = 0;
  ASSERT_TRUE(parse_journal(format_journal_line(begin), entries, bad));
  ASSERT_EQ(entries.size(), 1u);
  // Comparing the two lines as text covers every member the format writes in one check.
  EXPECT_EQ(format_journal_line(entries[0]), format_journal_line(begin));
}

TEST(JournalTest, ATornLastLineIsIgnoredAndADamagedOneIsNot) {
  const std::string whole = format_journal_line(begin_of("C:\\A.MEN"));
  struct Case {
    std::string text;
    bool ok;
    std::size_t entries;
    std::size_t bad_line;
  };
  const Case cases[] = {
      {whole + whole.substr(0, 40), true, 1, 0},
      {whole + whole.substr(0, whole.size() - 1), true, 1, 0},
      {whole + "{\"event\":\"begin\",\"at\":\"x\"\n" + whole, false, 0, 2},
      {whole + "\n" + whole, true, 2, 0},
      // A newer version's event is passed over; a line that is no object is not.
      {"{\"event\":\"jump\",\"at\":\"x\",\"path\":\"C:\\\\A\"}\n" + whole, true, 1, 0},
      {whole + "{\"event\":\"jump\"\n", false, 0, 2},
      {"", true, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<JournalEntry> entries;
    std::size_t bad = 0;
    EXPECT_EQ(parse_journal(c.text, entries, bad), c.ok) << c.text;
    // After a failed read the entries are left unchecked: the tests ask nothing of them.
    if (c.ok) {
      EXPECT_EQ(entries.size(), c.entries) << c.text;
    }
    EXPECT_EQ(bad, c.bad_line) << c.text;
  }
}

// The begin is loaded as c:\a.men, the done line appended as C:\A.MEN and the search made for
// C:\a.MEN: all three must meet in one history, whose first begin survives the done line.
TEST(JournalTest, HistoriesFollowTheLastEventOfEachFile) {
  dos::MemoryJournalFile file(format_journal_line(begin_of("c:\\a.men")));
  Journal journal(file);
  std::string error;
  ASSERT_TRUE(journal.load(error)) << error;
  JournalEntry done;
  done.event = JournalEntry::Event::kDone;
  done.path = "C:\\A.MEN";
  done.sha256 = std::string("after");
  ASSERT_TRUE(journal.append(done));
  const FileHistory* history = journal.find("C:\\a.MEN");
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->last.event, JournalEntry::Event::kDone);
  EXPECT_EQ(history->first_begin.copy, "C/MENUS/MAIN.MEN");
  EXPECT_EQ(journal.find("C:\\B.MEN"), nullptr);
  file.fail_appends = true;
  EXPECT_FALSE(journal.append(done));
}

TEST(JournalTest, ALineAppendedAheadGoesBeforeTheLinesHeldWhichStayHeld) {
  dos::MemoryJournalFile file;
  Journal journal(file);
  std::string error;
  ASSERT_TRUE(journal.load(error)) << error;
  JournalEntry done;
  done.event = JournalEntry::Event::kDone;
  done.path = "C:\\A.MEN";
  journal.hold(done);
  JournalEntry met;
  met.event = JournalEntry::Event::kMet;
  met.path = "C:\\B.MEN";
  ASSERT_TRUE(journal.append_ahead(met));
  // The held done line must not have reached the file yet, though it was taken first.
  EXPECT_EQ(file.text(), format_journal_line(met));
  EXPECT_TRUE(journal.holds());
  EXPECT_TRUE(journal.met("C:\\B.MEN"));
  ASSERT_TRUE(journal.write_held());
  EXPECT_EQ(file.text(), format_journal_line(met) + format_journal_line(done));
  file.fail_appends = true;
  EXPECT_FALSE(journal.append_ahead(met));
}

}  // namespace
}  // namespace hueshift::job
