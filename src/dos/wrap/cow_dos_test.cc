#include "dos/wrap/cow_dos.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dos/testing/fault_dos.h"
#include "dos/testing/memory_dos.h"
#include "dos/wrap/dos_wrapper.h"

namespace hueshift::dos {
namespace {

using Bytes = std::vector<uint8_t>;

std::string read_all(Dos& dos, const char* path) {
  const int16_t h = dos.sys_open(path, kOpenRead);
  if (h < 0) return "<cannot open>";
  std::string text;
  char buffer[4];
  int32_t n;
  while ((n = dos.sys_read(h, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  dos.sys_close(h);
  return text;
}

TEST(CowDos, WritesStayInTheViewAndLaterOpensSeeThem) {
  MemoryDos memory;
  memory.add_file("C:\\A.MEN", Bytes{'a', 'b', 'c', 'd', 'e'});
  FaultDos under(memory);
  CowDos view(under);
  EXPECT_EQ(read_all(view, "C:\\A.MEN"), "abcde");

  const int16_t h = view.sys_open("c:/a.men", kOpenReadWrite);
  ASSERT_GE(h, 0);
  char two[2];
  EXPECT_EQ(view.sys_read(h, two, 2), 2);
  EXPECT_EQ(view.sys_seek(h, 1, kSeekFromStart), 1);
  EXPECT_EQ(view.sys_write(h, "XY", 2), 2);
  EXPECT_EQ(view.sys_seek(h, 0, kSeekFromCurrent), 3);
  EXPECT_EQ(view.sys_read(h, two, 2), 2);
  EXPECT_EQ(std::string(two, 2), "de");
  EXPECT_EQ(view.sys_read(h, two, 2), 0);
  EXPECT_EQ(view.sys_seek(h, 0, kSeekFromEnd), 5);
  EXPECT_EQ(view.sys_write(h, "Z", 1), 1);  // past the end: the copy grows
  EXPECT_EQ(view.sys_close(h), 0);

  EXPECT_EQ(read_all(view, "C:\\A.MEN"), "aXYdeZ");
  EXPECT_EQ(*memory.file("C:\\A.MEN"), (Bytes{'a', 'b', 'c', 'd', 'e'}));
  EXPECT_EQ(under.call_count(FaultDos::Op::kWrite), 0);
  EXPECT_EQ(memory.open_handles(), 0);
  ASSERT_NE(view.changed_file("C:\\A.MEN"), nullptr);
  EXPECT_EQ(view.changed_file("C:\\B.MEN"), nullptr);
}

// An open file's attributes are the other Dos's, asked through the
// handle the view holds there, until the file has a copy.
TEST(CowDos, TellsAnOpenFilesAttributesThroughItsHandleInTheOtherDos) {
  MemoryDos memory;
  memory.add_file("C:\\A.MEN", Bytes{'a'});
  memory.add_file("C:\\RO.MEN", Bytes{'r'}, kAttrReadOnly | kAttrArchive);
  const int16_t other = memory.sys_open("C:\\RO.MEN", kOpenRead);  // takes the first handle there
  ASSERT_GE(other, 0);
  CowDos view(memory);
  const int16_t h = view.sys_open("C:\\A.MEN", kOpenReadWrite);
  ASSERT_GE(h, 0);
  EXPECT_EQ(view.file_attributes(h), kAttrArchive);
  EXPECT_EQ(view.sys_write(h, "b", 1), 1);
  EXPECT_EQ(view.file_attributes(h), -1);  // the copy's: asked by path
  EXPECT_EQ(view.sys_close(h), 0);
  EXPECT_EQ(view.file_attributes(h), -1);
  EXPECT_EQ(memory.sys_close(other), 0);
}

// A file's copy is made at its first write: the write's own bytes, the
// rest from the file, and nothing read twice that a read from the start of
// the same handle gave (as when a converter reads a file whole and writes
// its pages back).
TEST(CowDos, ACopyTakesTheWriteAndReadsOnlyWhatItLeavesOut) {
  struct Case {
    int32_t read;  // bytes read first from the start (0: none)
    int32_t at;    // where the write begins
    int reads;     // reads that reach the other Dos, the first one included
  };
  const Case cases[] = {
      {0, 2, 2},  // nothing read before: the head and the tail are read
      {8, 2, 1},  // the whole (small) file was read: nothing more
      {8, 0, 1},  // the write covers the whole file
      {1, 3, 3},  // too little was read for the head: the first read, head and tail
  };
  for (const Case& c : cases) {
    MemoryDos memory;
    memory.add_file("C:\\A.MEN", Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
    FaultDos under(memory);
    CowDos view(under);
    const int16_t h = view.sys_open("C:\\A.MEN", kOpenReadWrite);
    ASSERT_GE(h, 0);
    char buffer[8];
    if (c.read > 0) {
      EXPECT_EQ(view.sys_read(h, buffer, static_cast<uint32_t>(c.read)), c.read);
    }
    EXPECT_EQ(view.sys_seek(h, c.at, kSeekFromStart), c.at);
    const uint32_t length = c.at == 0 ? 8u : 3u;
    EXPECT_EQ(view.sys_write(h, "XYZXYZXY", length), static_cast<int32_t>(length));
    EXPECT_EQ(view.sys_close(h), 0);
    std::string expected = "abcdefgh";
    expected.replace(static_cast<std::size_t>(c.at), length, std::string("XYZXYZXY", length));
    EXPECT_EQ(read_all(view, "C:\\A.MEN"), expected) << c.read << " " << c.at;
    EXPECT_EQ(under.call_count(FaultDos::Op::kRead), c.reads) << c.read << " " << c.at;
    EXPECT_EQ(under.call_count(FaultDos::Op::kWrite), 0);
  }
}

TEST(CowDos, NotesEveryOpenForWritingWithWhatItFound) {
  MemoryDos under;
  under.add_file("C:\\A.MEN", Bytes{1, 2});
  under.add_file("C:\\RO.MEN", Bytes{3}, kAttrReadOnly);
  CowDos view(under);
  int16_t h = view.sys_open("C:\\A.MEN", kOpenReadWrite);
  view.sys_write(h, "\x09", 1);
  view.sys_close(h);
  EXPECT_EQ(view.sys_open("C:\\RO.MEN", kOpenReadWrite), -1) << "refused as underneath";
  h = view.sys_open("C:\\A.MEN", kOpenReadWrite);
  view.sys_close(h);

  const auto& opens = view.write_opens();
  ASSERT_EQ(opens.size(), 3u);
  EXPECT_EQ(opens[0].path, "C:\\A.MEN");
  EXPECT_EQ(opens[0].changed_contents, nullptr);
  EXPECT_TRUE(opens[1].refused);
  ASSERT_NE(opens[2].changed_contents, nullptr);
  EXPECT_EQ(Bytes(opens[2].changed_contents->begin(), opens[2].changed_contents->end()),
            (Bytes{9, 2}));
  EXPECT_EQ(view.open_handles(), 0);
  EXPECT_EQ(under.open_handles(), 0);
}

TEST(CowDos, NotesTheDirectoriesSearched) {
  MemoryDos under;
  under.add_file("C:\\MENUS\\A.MEN", {});
  CowDos view(under);
  FindRecord record;
  view.sys_set_transfer_area(&record);
  view.sys_find_first("C:\\*.*", kAttrVolumeLabel);
  view.sys_find_first("C:\\MENUS\\*.*", kAttrDirectory);
  view.sys_find_first("c:\\menus\\????????.MEN", 0);
  view.sys_find_first("C:\\????????.???", 0);
  EXPECT_EQ(view.searched_directories(), (std::vector<std::string>{"C:\\MENUS\\", "C:\\"}));
}

// The names a search hands on from `record`, from its first answer on.
std::vector<std::string> found_names(Dos& dos, FindRecord& record, uint16_t found) {
  std::vector<std::string> names;
  for (; found == 0; found = dos.sys_find_next()) names.emplace_back(record.name.data());
  return names;
}

// A search whose mask lacks the hidden or system bit leaves those entries
// out as the other Dos would, and notes them; a search interrupted by
// another (the walk's way into a sub-directory, its record saved and put
// back) goes on with its own mask. A hinted search notes only the files
// its hint matches.
TEST(CowDos, NotesWhatASearchPassesOverForItsMask) {
  MemoryDos under;
  under.add_directory("C:\\SUB");
  under.add_file("C:\\A.MEN", {});
  under.add_file("C:\\H.MEN", {}, kAttrHidden);
  under.add_file("C:\\S.TXT", {}, kAttrSystem);
  under.add_file("C:\\SUB\\B.MEN", {});
  under.add_file("C:\\SUB\\HS.MEN", {}, kAttrHidden | kAttrSystem);
  under.add_file("C:\\SUB\\HIDE.TXT", {}, kAttrHidden);
  CowDos view(under);
  FindRecord record;
  view.sys_set_transfer_area(&record);
  uint16_t found = view.sys_find_first("C:\\*.*", kAttrDirectory);
  ASSERT_EQ(found, 0);
  const std::string first = record.name.data();
  const FindRecord saved = record;
  FcbName men{};
  ASSERT_TRUE(to_fcb_name("*.MEN", men));
  EXPECT_EQ(found_names(view, record, view.sys_find_first_hinted("C:\\SUB\\*.*", 0, men)),
            (std::vector<std::string>{"B.MEN"}));
  record = saved;
  std::vector<std::string> names = found_names(view, record, view.sys_find_next());
  names.insert(names.begin(), first);
  EXPECT_EQ(names, (std::vector<std::string>{"SUB", "A.MEN"}));
  std::vector<std::string> passed;
  for (const CowDos::PassedOver& entry : view.passed_over()) {
    passed.push_back(entry.directory + entry.name + " " + std::to_string(entry.bits));
  }
  EXPECT_EQ(passed, (std::vector<std::string>{"C:\\SUB\\HS.MEN 6", "C:\\H.MEN 2", "C:\\S.TXT 4"}));
  // With the bits in its mask, a search hands them on and notes nothing.
  EXPECT_EQ(
      found_names(view, record, view.sys_find_first("C:\\????????.???", kAttrHidden | kAttrSystem)),
      (std::vector<std::string>{"A.MEN", "H.MEN", "S.TXT"}));
  EXPECT_EQ(view.passed_over().size(), 3U);
}

TEST(CowDos, AFileThatCannotBeCopiedCannotBeWritten) {
  MemoryDos memory;
  memory.add_file("C:\\A.MEN", Bytes(10, 1));
  FaultDos under(memory);
  CowDos view(under);
  const int16_t h = view.sys_open("C:\\A.MEN", kOpenReadWrite);
  under.fail_call(FaultDos::Op::kRead, 1, 4);
  EXPECT_EQ(view.sys_write(h, "x", 1), -1);
  EXPECT_EQ(view.changed_file("C:\\A.MEN"), nullptr);
  char byte = 0;
  EXPECT_EQ(view.sys_read(h, &byte, 1), 1) << "reading goes on where it stood";
  EXPECT_EQ(view.sys_seek(h, 0, kSeekFromCurrent), 1);
  view.sys_close(h);
  EXPECT_EQ(memory.open_handles(), 0);
}

// A backend that answers FileQuery: here C:\A.MEN and C:\SUB\B.MEN are one
// file (a hard link), and C:\HELD.MEN is held by another process.
class LinkedDos final : public DosWrapper, public FileQuery {
 public:
  explicit LinkedDos(Dos& inner) : DosWrapper(inner) {}
  int16_t sys_open(const char* path, uint16_t mode) override {
    ++opens_for_writing_;
    if ((mode & 7) == kOpenRead) --opens_for_writing_;
    return DosWrapper::sys_open(path, mode);
  }
  OpenRefusal check_open(const char* path, uint16_t mode, std::string& detail) override {
    detail = "a note";
    if (cow_path_key(path) == "C:\\HELD.MEN" && (mode & 7) != kOpenRead) return OpenRefusal::kInUse;
    return inner().sys_get_attributes(path) < 0 ? OpenRefusal::kNotFound : OpenRefusal::kNone;
  }
  bool file_identity(const char* path, FileIdentity& identity) override {
    const std::string key = cow_path_key(path);
    if (inner().sys_get_attributes(path) < 0) return false;
    identity = FileIdentity{1,
                            key == "C:\\SUB\\B.MEN" ? std::hash<std::string>{}("C:\\A.MEN")
                                                    : std::hash<std::string>{}(key),
                            0};
    return true;
  }
  int opens_for_writing() const { return opens_for_writing_; }

 private:
  int opens_for_writing_ = 0;
};

TEST(CowDos, AsksAFileQueryAndKeepsOneCopyPerFile) {
  MemoryDos memory;
  memory.add_file("C:\\A.MEN", Bytes{'a', 'b'});
  memory.add_file("C:\\SUB\\B.MEN", Bytes{'a', 'b'});
  memory.add_file("C:\\HELD.MEN", Bytes{'h'});
  LinkedDos under(memory);
  CowDos view(under);
  const int16_t h = view.sys_open("C:\\A.MEN", kOpenReadWrite);
  ASSERT_GE(h, 0);
  EXPECT_EQ(view.sys_write(h, "X", 1), 1);
  view.sys_close(h);
  // The other path reaches the same file: it reads what the write left.
  EXPECT_EQ(read_all(view, "C:\\SUB\\B.MEN"), "Xb");
  EXPECT_EQ(view.sys_open("C:\\HELD.MEN", kOpenReadWrite), -1);
  const int16_t again = view.sys_open("C:\\SUB\\B.MEN", kOpenReadWrite);
  ASSERT_GE(again, 0);
  view.sys_close(again);

  const std::vector<CowDos::WriteOpen>& opens = view.write_opens();
  ASSERT_EQ(opens.size(), 3u);
  EXPECT_EQ(opens[0].path, "C:\\A.MEN");
  EXPECT_TRUE(opens[0].identified);
  EXPECT_FALSE(opens[0].refused);
  EXPECT_EQ(opens[1].path, "C:\\HELD.MEN");
  EXPECT_TRUE(opens[1].refused);
  EXPECT_EQ(opens[1].refusal, OpenRefusal::kInUse);
  EXPECT_EQ(opens[1].refusal_detail, "a note");
  EXPECT_EQ(opens[2].path, "C:\\SUB\\B.MEN");
  EXPECT_TRUE(opens[0].identity == opens[2].identity);
  ASSERT_NE(opens[2].changed_contents, nullptr);
  EXPECT_EQ(Bytes(opens[2].changed_contents->begin(), opens[2].changed_contents->end()),
            (Bytes{'X', 'b'}));
  // Every file opened, read or written, once by its identity: the two
  // paths of one file are one.
  ASSERT_EQ(view.opened_files().size(), 2u);
  EXPECT_TRUE(view.opened_files()[0] == opens[0].identity);
  EXPECT_TRUE(view.opened_files()[1] == opens[1].identity);
  // Nothing was opened for writing underneath: the query answered.
  EXPECT_EQ(under.opens_for_writing(), 0);
  EXPECT_EQ(*memory.file("C:\\A.MEN"), (Bytes{'a', 'b'}));
}

// A backend whose check hands its open over (as the host's does), or
// not; C:\RO.MEN cannot be opened for writing. It counts the handles it
// handed over and the opens the view made itself.
class HandingDos final : public DosWrapper, public FileQuery {
 public:
  explicit HandingDos(Dos& inner) : DosWrapper(inner) {}
  int16_t sys_open(const char* path, uint16_t mode) override {
    ++opens;
    return DosWrapper::sys_open(path, mode);
  }
  OpenRefusal check_open(const char* path, uint16_t mode, std::string& detail) override {
    detail.clear();
    if (inner().sys_get_attributes(path) < 0) return OpenRefusal::kNotFound;
    return cow_path_key(path) == "C:\\RO.MEN" && (mode & 7) != kOpenRead ? OpenRefusal::kReadOnly
                                                                         : OpenRefusal::kNone;
  }
  bool file_identity(const char* path, FileIdentity& identity) override {
    if (inner().sys_get_attributes(path) < 0) return false;
    identity = FileIdentity{1, std::hash<std::string>{}(cow_path_key(path)), 0};
    return true;
  }
  OpenRefusal check_open_reading(const char* path, uint16_t mode, std::string& detail,
                                 FileIdentity& identity, bool& identified,
                                 int16_t* handle) override {
    identified = file_identity(path, identity);
    const OpenRefusal answer = check_open(path, mode, detail);
    if (handle == nullptr) {
      ++asked_without_handle;
      return answer;
    }
    *handle = -1;
    // A faulty backend's handle given with a refusal is closed all the same.
    if ((answer == OpenRefusal::kNone && hand_over) || hand_over_refused) {
      *handle = DosWrapper::sys_open(path, kOpenRead);
      if (*handle >= 0) ++handed;
    }
    return answer;
  }

  bool hand_over = true;
  bool hand_over_refused = false;
  int opens = 0;
  int handed = 0;
  int asked_without_handle = 0;
};

TEST(CowDos, ReadsThroughTheOpenItsCheckHandsOver) {
  struct Case {
    const char* name;
    bool hand_over;
    bool hand_over_refused;
    const char* path;
    bool opened;        // the view's open succeeds
    int handed;         // handles the check handed over
    int opens;          // opens the view made itself, for the open, the read and the write
    const char* after;  // the view's file after the write
  };
  const Case cases[] = {
      {"handed over", true, false, "C:\\A.MEN", true, 1, 0, "Xbc"},
      {"none handed", false, false, "C:\\A.MEN", true, 0, 1, "Xbc"},
      {"cannot be written", true, false, "C:\\RO.MEN", false, 0, 0, "abc"},
      {"cannot be written, a handle given", false, true, "C:\\RO.MEN", false, 1, 0, "abc"},
      {"not there", true, false, "C:\\NONE.MEN", false, 0, 0, "<cannot open>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDos memory;
    memory.add_file("C:\\A.MEN", Bytes{'a', 'b', 'c'});
    memory.add_file("C:\\RO.MEN", Bytes{'a', 'b', 'c'});
    HandingDos under(memory);
    under.hand_over = c.hand_over;
    under.hand_over_refused = c.hand_over_refused;
    CowDos view(under);
    const int16_t h = view.sys_open(c.path, kOpenReadWrite);
    EXPECT_EQ(h >= 0, c.opened);
    if (h >= 0) {
      char first = 0;
      EXPECT_EQ(view.sys_read(h, &first, 1), 1);
      EXPECT_EQ(first, 'a');
      EXPECT_EQ(view.sys_seek(h, 0, kSeekFromStart), 0);
      EXPECT_EQ(view.sys_write(h, "X", 1), 1);
      // The copy made, the file's handle underneath is let go.
      EXPECT_EQ(memory.open_handles(), 0);
      EXPECT_EQ(view.sys_close(h), 0);
    }
    EXPECT_EQ(under.handed, c.handed);
    EXPECT_EQ(under.opens, c.opens);
    EXPECT_EQ(memory.open_handles(), 0);
    ASSERT_EQ(view.write_opens().size(), 1U);
    EXPECT_EQ(view.write_opens()[0].refused, !c.opened);
    EXPECT_EQ(read_all(view, c.path), c.after);
    EXPECT_EQ(memory.open_handles(), 0);
  }
}

TEST(CowDos, LetsAHandedOverHandleGoWhereItNeedsNone) {
  MemoryDos memory;
  memory.add_file("C:\\A.MEN", Bytes{'a', 'b', 'c'});
  HandingDos under(memory);
  CowDos view(under);
  // A file with a copy already: its next open reads the copy, and the
  // handle the check gave is closed at once.
  const int16_t first = view.sys_open("C:\\A.MEN", kOpenReadWrite);
  ASSERT_GE(first, 0);
  EXPECT_EQ(view.sys_write(first, "X", 1), 1);
  const int16_t second = view.sys_open("C:\\A.MEN", kOpenReadWrite);
  ASSERT_GE(second, 0);
  EXPECT_EQ(memory.open_handles(), 0);
  char byte = 0;
  EXPECT_EQ(view.sys_read(second, &byte, 1), 1);
  EXPECT_EQ(byte, 'X');
  view.sys_close(second);
  view.sys_close(first);

  // Every handle of the view taken: the check is asked for no handle, and
  // the open is refused, as the host's full table refuses it.
  std::vector<int16_t> taken;
  for (int16_t h = view.sys_open("C:\\A.MEN", kOpenRead); h >= 0;
       h = view.sys_open("C:\\A.MEN", kOpenRead)) {
    taken.push_back(h);
  }
  EXPECT_EQ(taken.size(), 20U);
  EXPECT_EQ(view.sys_open("C:\\A.MEN", kOpenReadWrite), -1);
  EXPECT_EQ(under.asked_without_handle, 1);
  EXPECT_EQ(memory.open_handles(), 0);  // every one reads the copy
  for (const int16_t h : taken) view.sys_close(h);
  EXPECT_EQ(view.open_handles(), 0);
}

}  // namespace
}  // namespace hueshift::dos
