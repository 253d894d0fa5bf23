#include "select/walker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dos/testing/fault_dos.h"
#include "dos/testing/memory_dos.h"

namespace hueshift::select {
namespace {

using dos::MemoryDos;
using Lines = std::vector<std::string>;

constexpr uint16_t date_of(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1980) * 512 + month * 32 + day);
}

// A selection as the parser would leave it for `full_path`: the directory
// prefix up to the last backslash, the name part as the pattern, /S with the
// directory bit in the mask when `subdirectories` is set.
SelectionState make_selection(std::string_view full_path, bool subdirectories) {
  SelectionState s;
  std::memcpy(s.full_path.data(), full_path.data(), full_path.size());
  const std::size_t prefix = full_path.rfind('\\') + 1;
  s.prefix_length = static_cast<uint16_t>(prefix);
  const std::string_view name = full_path.substr(prefix);
  std::memcpy(s.name_pattern.data(), name.data(), name.size());
  if (name.find('?') != std::string_view::npos) s.mode_flags |= kWildPattern;
  if (name == "????????.???") s.mode_flags |= kMatchAll;
  s.include_subdirectories = subdirectories ? 1 : 0;
  s.search_attributes = subdirectories ? dos::kAttrDirectory : 0;
  return s;
}

class WalkerTest : public ::testing::Test {
 public:
  // What a handler slot records: its tag, then `current_path` with the
  // entry's name written after the directory part (as the file converter
  // forms a file's name), and optionally the level's counters and flag.
  struct Slot {
    WalkerTest* test;
    const char* tag;
  };

  static uint16_t record(void* context) {
    const Slot& slot = *static_cast<Slot*>(context);
    return slot.test->record_call(slot.tag);
  }

  uint16_t record_call(const char* tag) {
    // The walker hands over `current_path` ending after the directory part.
    EXPECT_EQ(std::strlen(current_path_), current_path_length_);
    std::strcpy(current_path_ + current_path_length_, find_record_.name.data());
    std::string line = tag;
    if (!line.empty()) line += ' ';
    line += current_path_;
    if (record_level_) {
      const DirLevel& level = walker_.current_level();
      char text[48];
      std::snprintf(text, sizeof text, " %u/%u/%u back=%u", level.entries_handled,
                    level.files_handled, level.directories_handled, level.back_from_subdirectory);
      line += text;
    }
    log_.push_back(line);
    return log_.size() == stop_after_ ? stop_status_ : kWalkGoOn;
  }

  Handler slot(Slot& s) { return Handler{&WalkerTest::record, &s}; }

  // Walks with only `on_file` filled, as the program does.
  uint16_t walk_files(const SelectionState& selection) {
    WalkHandlers handlers;
    handlers.on_file = slot(file_slot_);
    return walker_.walk_selection(selection, handlers);
  }

  std::vector<std::string> searches() const {
    std::vector<std::string> paths;
    for (const dos::FaultDos::Call& call : faults_.calls()) {
      if (call.op == dos::FaultDos::Op::kFindFirst) paths.push_back(call.path);
    }
    return paths;
  }

  void add_file(const char* path, uint8_t attributes = dos::kAttrArchive,
                uint16_t date = MemoryDos::kDefaultDate) {
    dos_.add_file(path, {}, attributes, date);
  }

  // A: D1{X} B D2{Y} C, in this entry order, under `top` ("C:\" or "C:\T\").
  void add_example(const std::string& top) {
    add_file((top + "A").c_str());
    dos_.add_directory((top + "D1").c_str());
    add_file((top + R"(D1\X)").c_str());
    add_file((top + "B").c_str());
    dos_.add_directory((top + "D2").c_str());
    add_file((top + R"(D2\Y)").c_str());
    add_file((top + "C").c_str());
  }

  MemoryDos dos_;
  dos::FaultDos faults_{dos_};
  char current_path_[kCurrentPathSize] = {};
  uint16_t current_path_length_ = 0;
  dos::FindRecord find_record_{};
  Walker walker_{faults_, current_path_, current_path_length_, find_record_};
  Slot file_slot_{this, ""};
  Lines log_;
  bool record_level_ = false;
  std::size_t stop_after_ = 0;  // the call (1-based) that returns stop_status_
  uint16_t stop_status_ = 0;
};

struct ExampleCase {
  const char* top;
  uint8_t directory_order;
  Lines expected;
};

class WalkerExampleTest : public WalkerTest, public ::testing::WithParamInterface<ExampleCase> {};

TEST_P(WalkerExampleTest, FilesFirstOrEntryOrder) {
  const ExampleCase& c = GetParam();
  add_example(c.top);
  SelectionState s = make_selection(std::string(c.top) + "????????.???", true);
  s.directory_order = c.directory_order;
  EXPECT_EQ(walk_files(s), 1);
  EXPECT_EQ(log_, c.expected);
  // Back at the top, the path is the top directory's again.
  EXPECT_STREQ(current_path_, c.top);
  EXPECT_EQ(current_path_length_, std::strlen(c.top));
}

INSTANTIATE_TEST_SUITE_P(
    Example, WalkerExampleTest,
    ::testing::Values(
        ExampleCase{R"(C:\)", 0, {R"(C:\A)", R"(C:\B)", R"(C:\C)", R"(C:\D1\X)", R"(C:\D2\Y)"}},
        ExampleCase{R"(C:\)", 1, {R"(C:\A)", R"(C:\D1\X)", R"(C:\B)", R"(C:\D2\Y)", R"(C:\C)"}},
        ExampleCase{
            R"(C:\T\)", 0, {R"(C:\T\A)", R"(C:\T\B)", R"(C:\T\C)", R"(C:\T\D1\X)", R"(C:\T\D2\Y)"}},
        ExampleCase{R"(C:\T\)",
                    1,
                    {R"(C:\T\A)", R"(C:\T\D1\X)", R"(C:\T\B)", R"(C:\T\D2\Y)", R"(C:\T\C)"}}));

TEST_F(WalkerTest, NothingFoundReturnsOneWithoutACall) {
  dos_.add_directory(R"(C:\EMPTY)");
  add_file(R"(C:\M\A.HLP)");
  const SelectionState selections[] = {
      make_selection(R"(C:\EMPTY\????????.???)", true),  // only "." and ".."
      make_selection(R"(C:\EMPTY\????????.???)", false),
      make_selection(R"(C:\M\????????.MEN)", false),  // no name matches
      make_selection(R"(C:\M\????????.MEN)", true),
      make_selection(R"(C:\NONE\????????.???)", true),  // path not found
      make_selection(R"(C:\NONE\A.MEN)", false),
  };
  for (const SelectionState& s : selections) {
    SCOPED_TRACE(s.full_path.data());
    EXPECT_EQ(walk_files(s), 1);
    EXPECT_EQ(log_, Lines{});
    EXPECT_EQ(current_path_length_, s.prefix_length);
    EXPECT_EQ(std::string(current_path_), std::string(s.full_path.data(), s.prefix_length));
  }
}

TEST_F(WalkerTest, WithoutSubdirectoriesOnlyTheSearchSelects) {
  add_file(R"(C:\M\A.MEN)");
  add_file(R"(C:\M\B.HLP)");
  add_file(R"(C:\M\SUB.MEN\S.MEN)");  // a sub-directory whose name matches
  add_file(R"(C:\M\C.MEN)");

  SelectionState wild = make_selection(R"(C:\M\????????.MEN)", false);
  EXPECT_EQ(walk_files(wild), 1);
  EXPECT_EQ(log_, (Lines{R"(C:\M\A.MEN)", R"(C:\M\C.MEN)"}));
  EXPECT_EQ(searches(), Lines{R"(C:\M\????????.MEN)"});

  // The walker itself tests no name without /S: the search string decides.
  log_.clear();
  faults_.clear_calls();
  std::strcpy(wild.name_pattern.data(), "B.HLP");
  wild.mode_flags = 0;
  EXPECT_EQ(walk_files(wild), 1);
  EXPECT_EQ(log_, (Lines{R"(C:\M\A.MEN)", R"(C:\M\C.MEN)"}));

  log_.clear();
  EXPECT_EQ(walk_files(make_selection(R"(C:\M\B.HLP)", false)), 1);
  EXPECT_EQ(log_, Lines{R"(C:\M\B.HLP)"});

  // With the directory bit given by hand the sub-directory comes back from
  // the search, but without /S it is never entered.
  log_.clear();
  faults_.clear_calls();
  SelectionState masked = make_selection(R"(C:\M\????????.???)", false);
  masked.search_attributes = dos::kAttrDirectory;
  EXPECT_EQ(walk_files(masked), 1);
  EXPECT_EQ(log_, (Lines{R"(C:\M\A.MEN)", R"(C:\M\B.HLP)", R"(C:\M\C.MEN)"}));
  EXPECT_EQ(searches(), Lines{R"(C:\M\????????.???)"});
}

TEST_F(WalkerTest, SubdirectoryPatternAppliesToFilesOnly) {
  add_file(R"(C:\T\MAIN.MEN)");
  add_file(R"(C:\T\MAIN.HLP)");
  add_file(R"(C:\T\DOC\MAIN.MEN)");
  add_file(R"(C:\T\DOC\HELP.HLP)");
  add_file(R"(C:\T\X.MEN\MAIN.ME)");
  struct Case {
    const char* name;
    Lines expected;
  };
  const Case cases[] = {
      {"????????.???",
       {R"(C:\T\MAIN.MEN)", R"(C:\T\MAIN.HLP)", R"(C:\T\DOC\MAIN.MEN)", R"(C:\T\DOC\HELP.HLP)",
        R"(C:\T\X.MEN\MAIN.ME)"}},
      {"????????.MEN", {R"(C:\T\MAIN.MEN)", R"(C:\T\DOC\MAIN.MEN)"}},
      {"MAIN????.???",
       {R"(C:\T\MAIN.MEN)", R"(C:\T\MAIN.HLP)", R"(C:\T\DOC\MAIN.MEN)", R"(C:\T\X.MEN\MAIN.ME)"}},
      {"MAIN.MEN", {R"(C:\T\MAIN.MEN)", R"(C:\T\DOC\MAIN.MEN)"}},
      {"MAIN.ME", {R"(C:\T\X.MEN\MAIN.ME)"}},
      {"X.MEN", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    faults_.clear_calls();
    EXPECT_EQ(walk_files(make_selection(std::string(R"(C:\T\)") + c.name, true)), 1);
    EXPECT_EQ(log_, c.expected);
    // Every directory is searched for every name.
    EXPECT_EQ(searches(), (Lines{R"(C:\T\*.*)", R"(C:\T\DOC\*.*)", R"(C:\T\X.MEN\*.*)"}));
  }
}

TEST_F(WalkerTest, DateBoundsAreInclusiveAndUnsigned) {
  const uint16_t from = date_of(1991, 5, 10);
  const uint16_t to = date_of(1991, 6, 20);
  add_file(R"(C:\D\E)", dos::kAttrArchive, date_of(1991, 5, 9));
  add_file(R"(C:\D\F)", dos::kAttrArchive, from);
  add_file(R"(C:\D\G)", dos::kAttrArchive, to);
  add_file(R"(C:\D\H)", dos::kAttrArchive, date_of(1991, 6, 21));
  add_file(R"(C:\D\LATE)", dos::kAttrArchive, date_of(2100, 1, 1));  // above 0x7FFF
  struct Case {
    uint16_t from_date;
    uint16_t to_date;
    Lines expected;
  };
  const Case cases[] = {
      {0, 0xFFFF, {R"(C:\D\E)", R"(C:\D\F)", R"(C:\D\G)", R"(C:\D\H)", R"(C:\D\LATE)"}},
      {from, to, {R"(C:\D\F)", R"(C:\D\G)"}},
      {from, 0xFFFF, {R"(C:\D\F)", R"(C:\D\G)", R"(C:\D\H)", R"(C:\D\LATE)"}},
      {0, from, {R"(C:\D\E)", R"(C:\D\F)"}},
      {date_of(2099, 12, 31), 0xFFFF, {R"(C:\D\LATE)"}},
  };
  for (bool subdirectories : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.from_date) + " " + std::to_string(c.to_date));
      log_.clear();
      SelectionState s = make_selection(R"(C:\D\????????.???)", subdirectories);
      s.from_date = c.from_date;
      s.to_date = c.to_date;
      EXPECT_EQ(walk_files(s), 1);
      EXPECT_EQ(log_, c.expected);
    }
  }
}

TEST_F(WalkerTest, ModifiedOnlyNeedsTheArchiveBit) {
  add_file(R"(C:\D\NEW)", dos::kAttrArchive);
  add_file(R"(C:\D\OLD)", 0);
  add_file(R"(C:\D\NEWRO)", dos::kAttrArchive | dos::kAttrReadOnly);
  add_file(R"(C:\D\OLDRO)", dos::kAttrReadOnly);
  SelectionState s = make_selection(R"(C:\D\????????.???)", false);
  EXPECT_EQ(walk_files(s), 1);
  EXPECT_EQ(log_, (Lines{R"(C:\D\NEW)", R"(C:\D\OLD)", R"(C:\D\NEWRO)", R"(C:\D\OLDRO)"}));

  log_.clear();
  s.modified_only = 1;
  EXPECT_EQ(walk_files(s), 1);
  EXPECT_EQ(log_, (Lines{R"(C:\D\NEW)", R"(C:\D\NEWRO)"}));
}

TEST_F(WalkerTest, EachKindOfEntryGoesToItsSlot) {
  add_file(R"(C:\T\F1)");
  add_file(R"(C:\T\SUB\G)");
  add_file(R"(C:\T\F2)");
  Slot dot{this, "dot"};
  Slot dot_dot{this, "dotdot"};
  Slot directory{this, "dir"};
  Slot file{this, "file"};
  WalkHandlers handlers;
  handlers.on_dot = slot(dot);
  handlers.on_dot_dot = slot(dot_dot);
  handlers.on_directory = slot(directory);
  handlers.on_file = slot(file);
  record_level_ = true;

  struct Case {
    bool subdirectories;
    uint8_t directory_order;
    Lines expected;
  };
  const Case cases[] = {
      // /S: "." and ".." of every directory go to their slots only, and the
      // entered sub-directory reaches no slot.
      {true,
       0,
       {R"(dot C:\T\. 0/0/0 back=0)", R"(dotdot C:\T\.. 0/0/0 back=0)",
        R"(file C:\T\F1 1/1/0 back=0)", R"(file C:\T\F2 2/2/0 back=0)",
        R"(dot C:\T\SUB\. 0/0/0 back=0)", R"(dotdot C:\T\SUB\.. 0/0/0 back=0)",
        R"(file C:\T\SUB\G 1/1/0 back=0)"}},
      {true,
       1,
       {R"(dot C:\T\. 0/0/0 back=0)", R"(dotdot C:\T\.. 0/0/0 back=0)",
        R"(file C:\T\F1 1/1/0 back=0)", R"(dot C:\T\SUB\. 0/0/0 back=0)",
        R"(dotdot C:\T\SUB\.. 0/0/0 back=0)", R"(file C:\T\SUB\G 1/1/0 back=0)",
        R"(file C:\T\F2 2/2/0 back=1)"}},
      // Without /S (the directory bit given by hand) a sub-directory goes to
      // on_directory, after the files or where it stands.
      {false,
       0,
       {R"(dot C:\T\. 0/0/0 back=0)", R"(dotdot C:\T\.. 0/0/0 back=0)",
        R"(file C:\T\F1 1/1/0 back=0)", R"(file C:\T\F2 2/2/0 back=0)",
        R"(dir C:\T\SUB 3/2/1 back=0)"}},
      {false,
       1,
       {R"(dot C:\T\. 0/0/0 back=0)", R"(dotdot C:\T\.. 0/0/0 back=0)",
        R"(file C:\T\F1 1/1/0 back=0)", R"(dir C:\T\SUB 2/1/1 back=0)",
        R"(file C:\T\F2 3/2/1 back=0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.subdirectories << int{c.directory_order});
    log_.clear();
    SelectionState s = make_selection(R"(C:\T\????????.???)", c.subdirectories);
    s.search_attributes = dos::kAttrDirectory;
    s.directory_order = c.directory_order;
    EXPECT_EQ(walker_.walk_selection(s, handlers), kWalkDone);
    EXPECT_EQ(log_, c.expected);
  }
}

TEST_F(WalkerTest, BackFromSubdirectoryClearsAfterTheNextCall) {
  add_file(R"(C:\T\A)");
  dos_.add_directory(R"(C:\T\EMPTY)");
  add_file(R"(C:\T\B)");
  add_file(R"(C:\T\C)");
  record_level_ = true;
  SelectionState s = make_selection(R"(C:\T\????????.???)", true);
  s.directory_order = 1;
  EXPECT_EQ(walk_files(s), 1);
  EXPECT_EQ(log_,
            (Lines{R"(C:\T\A 1/1/0 back=0)", R"(C:\T\B 2/2/0 back=1)", R"(C:\T\C 3/3/0 back=0)"}));
}

TEST_F(WalkerTest, SubdirectoryWithOnlyDotEntriesHandsNothingOver) {
  add_file(R"(C:\T\A)");
  dos_.add_directory(R"(C:\T\EMPTY)");
  add_file(R"(C:\T\B)");
  add_file(R"(C:\T\SUB\C)");
  for (const uint8_t order : {uint8_t{0}, uint8_t{1}}) {
    log_.clear();
    SelectionState s = make_selection(R"(C:\T\????????.???)", true);
    s.directory_order = order;
    EXPECT_EQ(walk_files(s), 1);
    EXPECT_EQ(log_, (Lines{R"(C:\T\A)", R"(C:\T\B)", R"(C:\T\SUB\C)"}));
  }
}

TEST_F(WalkerTest, OnlySubdirectoryLastIsTheWholeSecondPass) {
  add_file(R"(C:\T\A)");
  add_file(R"(C:\T\B)");
  add_file(R"(C:\T\LAST\X)");
  EXPECT_EQ(walk_files(make_selection(R"(C:\T\????????.???)", true)), 1);
  EXPECT_EQ(log_, (Lines{R"(C:\T\A)", R"(C:\T\B)", R"(C:\T\LAST\X)"}));
  // The second pass resumes from the saved record: no second search of T.
  EXPECT_EQ(searches(), (Lines{R"(C:\T\*.*)", R"(C:\T\LAST\*.*)"}));
}

TEST_F(WalkerTest, PathIsCutBackAfterEachSubtree) {
  add_file(R"(C:\T\A)");
  add_file(R"(C:\T\D1\D2\D3\X)");
  add_file(R"(C:\T\D1\Y)");
  add_file(R"(C:\T\B)");
  SelectionState s = make_selection(R"(C:\T\????????.???)", true);
  s.directory_order = 1;
  EXPECT_EQ(walk_files(s), 1);
  EXPECT_EQ(log_, (Lines{R"(C:\T\A)", R"(C:\T\D1\D2\D3\X)", R"(C:\T\D1\Y)", R"(C:\T\B)"}));
  EXPECT_STREQ(current_path_, R"(C:\T\)");
}

TEST_F(WalkerTest, HandlerStatusStopsTheWalkAndTheNextWalkStartsFresh) {
  add_file(R"(C:\T\A)");
  add_file(R"(C:\T\SUB\X)");
  add_file(R"(C:\T\SUB\Y)");
  add_file(R"(C:\T\B)");
  add_file(R"(C:\U\Z)");
  record_level_ = true;
  stop_after_ = 3;
  stop_status_ = 7;
  const SelectionState t = make_selection(R"(C:\T\????????.???)", true);
  EXPECT_EQ(walk_files(t), 7);
  EXPECT_EQ(log_, (Lines{R"(C:\T\A 1/1/0 back=0)", R"(C:\T\B 2/2/0 back=0)",
                         R"(C:\T\SUB\X 1/1/0 back=0)"}));
  // Nothing is unwound: the path still names the file at hand.
  EXPECT_STREQ(current_path_, R"(C:\T\SUB\X)");
  EXPECT_EQ(current_path_length_, 9);

  log_.clear();
  stop_after_ = 0;
  EXPECT_EQ(walk_files(make_selection(R"(C:\U\????????.???)", true)), 1);
  EXPECT_EQ(log_, Lines{R"(C:\U\Z 1/1/0 back=0)"});

  log_.clear();
  EXPECT_EQ(walk_files(t), 1);
  EXPECT_EQ(log_, (Lines{R"(C:\T\A 1/1/0 back=0)", R"(C:\T\B 2/2/0 back=0)",
                         R"(C:\T\SUB\X 1/1/0 back=0)", R"(C:\T\SUB\Y 2/2/0 back=0)"}));
}

TEST_F(WalkerTest, HiddenSubdirectoryOnlyWithHiddenInTheMask) {
  add_file(R"(C:\T\A)");
  dos_.add_directory(R"(C:\T\HID)", dos::kAttrDirectory | dos::kAttrHidden);
  add_file(R"(C:\T\HID\X)");
  add_file(R"(C:\T\PLAIN\Y)");
  SelectionState s = make_selection(R"(C:\T\????????.???)", true);
  EXPECT_EQ(walk_files(s), 1);
  EXPECT_EQ(log_, (Lines{R"(C:\T\A)", R"(C:\T\PLAIN\Y)"}));

  log_.clear();
  s.search_attributes = dos::kAttrDirectory | dos::kAttrHidden;
  EXPECT_EQ(walk_files(s), 1);
  EXPECT_EQ(log_, (Lines{R"(C:\T\A)", R"(C:\T\HID\X)", R"(C:\T\PLAIN\Y)"}));
}

// The deepest directory below: C:\ and seven 8-character names, 66 characters.
constexpr char kDeep[] = R"(C:\AAAAAAAA\BBBBBBBB\CCCCCCCC\DDDDDDDD\EEEEEEEE\FFFFFFFF\GGGGGGGG\)";
static_assert(sizeof(kDeep) - 1 == 66);

TEST_F(WalkerTest, SubdirectoryWhoseSearchStringWouldNotFitIsPassedOver) {
  const std::string deep = kDeep;
  add_file((deep + R"(F\X)").c_str());   // search string of 71 characters: fits
  add_file((deep + R"(NO\Y)").c_str());  // 72 characters and the NUL: does not
  add_file((deep + "Z").c_str());
  SelectionState s = make_selection(R"(C:\????????.???)", true);
  s.directory_order = 1;
  EXPECT_EQ(walk_files(s), 1);
  EXPECT_EQ(log_, (Lines{deep + R"(F\X)", deep + "Z"}));
  const Lines paths = searches();
  ASSERT_EQ(paths.size(), 9u);
  EXPECT_EQ(paths.back(), deep + R"(F\*.*)");
  EXPECT_EQ(paths.back().size(), 71u);
}

TEST_F(WalkerTest, DeepChainEndsWhereTheSearchStringIsFull) {
  // One-letter directories, 40 deep, each holding a file: a level of depth d
  // has a path of 3 + 2d characters, and its search string 3 more.
  std::string path = R"(C:\)";
  for (int depth = 0; depth < 40; ++depth) {
    add_file((path + "F").c_str());
    path += "D\\";
  }
  EXPECT_EQ(walk_files(make_selection(R"(C:\????????.???)", true)), 1);
  ASSERT_EQ(log_.size(), 33u);  // depths 0 to 32
  EXPECT_EQ(log_.back().size(), 3u + 2 * 32 + 1);
  EXPECT_EQ(log_.back(), path.substr(0, 3 + 2 * 32) + "F");
}

TEST_F(WalkerTest, SubdirectoryBeyondTheLastLevelIsPassedOver) {
  Walker walker{faults_, current_path_, current_path_length_, find_record_,
                WalkLimits{.levels = 3, .current_path_size = kCurrentPathSize}};
  add_file(R"(C:\F0)");
  add_file(R"(C:\L1\F1)");
  add_file(R"(C:\L1\L2\F2)");
  add_file(R"(C:\L1\L2\L3\F3)");  // would be the fourth level
  add_file(R"(C:\L1\L2\G)");
  add_file(R"(C:\M\H)");
  SelectionState s = make_selection(R"(C:\????????.???)", true);
  s.directory_order = 1;
  WalkHandlers handlers;
  handlers.on_file = slot(file_slot_);
  EXPECT_EQ(walker.walk_selection(s, handlers), kWalkDone);
  EXPECT_EQ(log_,
            (Lines{R"(C:\F0)", R"(C:\L1\F1)", R"(C:\L1\L2\F2)", R"(C:\L1\L2\G)", R"(C:\M\H)"}));
}

TEST_F(WalkerTest, SubdirectoryWhosePathWouldNotFitIsPassedOver) {
  // A 12-byte path buffer: "C:\T\ABCDE\" and its NUL fill it exactly.
  Walker walker{faults_, current_path_, current_path_length_, find_record_,
                WalkLimits{.levels = kMaxLevels, .current_path_size = 12}};
  add_file(R"(C:\T\ABCDE\X)");
  add_file(R"(C:\T\ABCDEF\Y)");
  add_file(R"(C:\T\Z)");
  SelectionState s = make_selection(R"(C:\T\????????.???)", true);
  s.directory_order = 1;
  WalkHandlers handlers;
  handlers.on_file = slot(file_slot_);
  EXPECT_EQ(walker.walk_selection(s, handlers), kWalkDone);
  EXPECT_EQ(log_, (Lines{R"(C:\T\ABCDE\X)", R"(C:\T\Z)"}));

  // A directory part that does not fit at all is not searched.
  log_.clear();
  faults_.clear_calls();
  Walker tiny{faults_, current_path_, current_path_length_, find_record_,
              WalkLimits{.levels = kMaxLevels, .current_path_size = 5}};
  EXPECT_EQ(tiny.walk_selection(s, handlers), kWalkDone);
  EXPECT_EQ(log_, Lines{});
  EXPECT_EQ(searches(), Lines{});
}

// The refused sub-directory goes to on_refused with the reason, the entry in
// the find record and current_path at its parent; the walk goes on after it.
TEST_F(WalkerTest, RefusedSubdirectoriesGoToTheirSlotWithTheReason) {
  struct Case {
    const char* name;
    WalkLimits limits;
    std::vector<std::string> files;
    Lines expected;
  };
  const std::string deep = kDeep;
  const Case cases[] = {
      {"levels",
       WalkLimits{.levels = 2, .current_path_size = kCurrentPathSize},
       {R"(C:\L1\F1)", R"(C:\L1\L2\F2)", R"(C:\L1\M2\F3)", R"(C:\G)"},
       {R"(C:\G)", R"(C:\L1\F1)", R"(refused deep C:\L1\L2)", R"(refused deep C:\L1\M2)"}},
      {"current path",
       WalkLimits{.levels = kMaxLevels, .current_path_size = 12},
       {R"(C:\T\ABCDEF\Y)", R"(C:\T\Z)"},
       {R"(C:\T\Z)", R"(refused long C:\T\ABCDEF)"}},
      {"search string",
       WalkLimits{},
       {deep + R"(NO\Y)", deep + "Z"},
       {deep + "Z", "refused long " + deep + "NO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDos dos;
    for (const std::string& file : c.files) dos.add_file(file.c_str(), {});
    Walker walker{dos, current_path_, current_path_length_, find_record_, c.limits};
    struct Refused {
      WalkerTest* test;
      Walker* walker;
    } refused{this, &walker};
    WalkHandlers handlers;
    handlers.on_file = slot(file_slot_);
    handlers.on_refused = Handler{
        [](void* context) -> uint16_t {
          auto& r = *static_cast<Refused*>(context);
          const Refusal why = r.walker->refusal();
          EXPECT_NE(why, Refusal::kNone);
          return r.test->record_call(why == Refusal::kTooDeep ? "refused deep" : "refused long");
        },
        &refused};
    log_.clear();
    EXPECT_EQ(walker.walk_selection(make_selection(R"(C:\????????.???)", true), handlers), 1);
    EXPECT_EQ(log_, c.expected);
    EXPECT_EQ(walker.refusal(), Refusal::kNone) << "only valid inside the handler";
  }
}

TEST_F(WalkerTest, RefusalHandlerStatusStopsTheWalk) {
  Walker walker{dos_, current_path_, current_path_length_, find_record_,
                WalkLimits{.levels = 1, .current_path_size = kCurrentPathSize}};
  add_file(R"(C:\A)");
  add_file(R"(C:\D1\X)");
  add_file(R"(C:\D2\Y)");
  WalkHandlers handlers;
  handlers.on_file = slot(file_slot_);
  Slot refused{this, "refused"};
  handlers.on_refused = slot(refused);
  stop_after_ = 2;
  stop_status_ = 7;
  EXPECT_EQ(walker.walk_selection(make_selection(R"(C:\????????.???)", true), handlers), 7);
  EXPECT_EQ(log_, (Lines{R"(C:\A)", R"(refused C:\D1)"}));
}

}  // namespace
}  // namespace hueshift::select
