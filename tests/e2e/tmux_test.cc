// hueview in a real terminal: run under tmux, the screen read back with its
// colours (capture-pane -e) and compared cell by cell with the sample
// file's bytes; and the designer driven by keys (send-keys), its saved
// table then loaded by hueshift.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "testkit/programs.h"
#include "testkit/scratch_dir.h"
#include "view/page/cp437.h"

namespace hueshift::e2e {
namespace {

using testkit::run_command;
using testkit::shell_quote;

const std::string kSamples = HUESHIFT_SAMPLES_DIR;
const std::string kHueview = testkit::hueview_path();

// One screen cell as the terminal holds it.
struct Cell {
  uint32_t glyph = ' ';
  int foreground = 39;  // SGR colour: 30-37, 90-97, or 39 for the default
  int background = 49;  // 40-47, 100-107, or 49
  bool blink = false;
};

// Reads capture-pane -e output into rows of cells.
std::vector<std::vector<Cell>> parse_screen(const std::string& text) {
  std::vector<std::vector<Cell>> rows(1);
  Cell pen;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      const std::size_t end = text.find_first_of("ABCDEFGHJKmsu", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') {
        std::vector<int> params;
        int value = 0;
        for (std::size_t k = i + 2; k <= end; ++k) {
          if (text[k] == ';' || k == end) {
            params.push_back(value);
            value = 0;
          } else {
            value = value * 10 + (text[k] - '0');
          }
        }
        for (int p : params) {
          if (p == 0) pen = Cell{};
          if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97) || p == 39) pen.foreground = p;
          if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107) || p == 49) pen.background = p;
          if (p == 5) pen.blink = true;
          if (p == 25) pen.blink = false;
        }
      }
      i = end + 1;
      continue;
    }
    if (c == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    uint32_t glyph = c;
    int more = 0;
    if (c >= 0xF0) {
      glyph = c & 0x07;
      more = 3;
    } else if (c >= 0xE0) {
      glyph = c & 0x0F;
      more = 2;
    } else if (c >= 0xC0) {
      glyph = c & 0x1F;
      more = 1;
    }
    for (int k = 1; k <= more && i + k < text.size(); ++k) {
      glyph = (glyph << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += 1 + more;
    Cell cell = pen;
    cell.glyph = glyph;
    rows.back().push_back(cell);
  }
  return rows;
}

std::string tmux(const std::string& socket, const std::string& args) {
  return run_command("tmux -L " + socket + " -f /dev/null " + args).out;
}

TEST(HueviewInTmux, PagesAreDrawnCellByCell) {
  if (run_command("command -v tmux").status != 0) GTEST_SKIP() << "tmux is not installed";

  const std::string socket = "hueview-test-" + std::to_string(::getpid());
  const std::string command = "env -u NO_COLOR LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
                              shell_quote(kHueview) + " --show --menu 1 --page 1 " +
                              shell_quote(kSamples + "/MAIN.MEN") + "; sleep 60";
  tmux(socket, "new-session -d -x 120 -y 40 " + shell_quote(command));

  // Wait (a minute at the most) for the verdict line, the last thing
  // hueview prints.
  std::string screen;
  for (int tries = 0; tries < 600; ++tries) {
    screen = tmux(socket, "capture-pane -p -e -t 0");
    if (screen.find("ok: hueshift") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  tmux(socket, "kill-server");
  ASSERT_NE(screen.find("ok: hueshift"), std::string::npos) << screen;

  const auto rows = parse_screen(screen);
  std::size_t first = 0;
  while (first < rows.size()) {
    std::string text;
    for (const Cell& cell : rows[first]) text += static_cast<char>(cell.glyph & 0x7F);
    if (text.rfind("  menu 1, page 1:", 0) == 0) break;
    ++first;
  }
  ASSERT_LT(first + 10, rows.size()) << screen;

  std::ifstream in(kSamples + "/MAIN.MEN", std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  constexpr std::size_t kPage = 31;  // header and five fields
  constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int checked = 0;
  for (int r = 0; r < 10; ++r) {
    const auto& row = rows[first + 1 + r];
    ASSERT_GE(row.size(), 40u) << "row " << r;
    for (int c = 0; c < 40; ++c) {
      const std::size_t cell_at = kPage + static_cast<std::size_t>(r * 40 + c) * 2;
      const auto character = static_cast<uint8_t>(file[cell_at]);
      const auto a = static_cast<uint8_t>(file[cell_at + 1]);
      const Cell& cell = row[c];
      EXPECT_EQ(cell.glyph, view::cp437_glyph(character)) << r << "," << c;
      EXPECT_EQ(cell.foreground, ((a & 0x08) != 0 ? 90 : 30) + kAnsi[a & 7]) << r << "," << c;
      EXPECT_EQ(cell.background, 40 + kAnsi[(a >> 4) & 7]) << r << "," << c;
      EXPECT_EQ(cell.blink, (a & 0x80) != 0) << r << "," << c;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 400);
}

// The screen after `command` (run in a 120 x 40 tmux terminal) has printed
// "ok: hueshift", with its colours.
std::string screen_of(const std::string& command) {
  static int sessions = 0;
  const std::string socket =
      "hueview-colours-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions);
  tmux(socket, "new-session -d -x 120 -y 40 " + shell_quote(command + "; sleep 60"));
  std::string screen;
  for (int tries = 0; tries < 600; ++tries) {
    screen = tmux(socket, "capture-pane -p -e -t 0");
    if (screen.find("ok: hueshift") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  tmux(socket, "kill-server");
  return screen;
}

// In a terminal every line of --colours carries a swatch in its own
// colours; under NO_COLOR the same text comes without colours.
TEST(HueviewInTmux, ColoursCarryTheirSwatchUnlessNoColor) {
  if (run_command("command -v tmux").status != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string run = "LANG=C.UTF-8 LC_ALL=C.UTF-8 " + shell_quote(kHueview) + " --colours " +
                          shell_quote(kSamples + "/MAIN.MEN");
  const auto coloured = parse_screen(screen_of("env -u NO_COLOR " + run));
  const auto plain = parse_screen(screen_of("env NO_COLOR=1 " + run));
  struct Swatch {
    const char* code;
    int foreground;
    int background;
  };
  const Swatch swatches[] = {{"1E", 93, 44}, {"1F", 97, 44}, {"4E", 93, 41}, {"70", 30, 47}};
  int found = 0;
  for (const auto* rows : {&coloured, &plain}) {
    for (const auto& row : *rows) {
      std::string text;
      for (const Cell& cell : row) text += static_cast<char>(cell.glyph & 0x7F);
      for (const Swatch& swatch : swatches) {
        if (text.rfind("   " + std::string(swatch.code) + "   ", 0) != 0) continue;
        ++found;
        for (std::size_t c = 0; c < text.size(); ++c) {
          const bool in_swatch = rows == &coloured && c >= 2 && c < 6;
          EXPECT_EQ(row[c].foreground, in_swatch ? swatch.foreground : 39) << text << " " << c;
          EXPECT_EQ(row[c].background, in_swatch ? swatch.background : 49) << text << " " << c;
        }
      }
    }
  }
  EXPECT_EQ(found, 8);
}

// The designer in a tmux terminal of 120 x 40, started in `directory`.
class Designer {
 public:
  // `environment`: more NAME=VALUE words for env(1), quoted as needed.
  Designer(const std::string& directory, const std::string& args,
           const std::string& environment = "")
      : socket_(new_socket()) {
    const std::string command =
        "cd " + shell_quote(directory) + " && env LANG=C.UTF-8 LC_ALL=C.UTF-8 " + environment +
        " " + shell_quote(kHueview) + " --design " + args + "; echo designer ended $?; sleep 60";
    tmux(socket_, "new-session -d -x 120 -y 40 " + shell_quote(command));
  }
  ~Designer() { tmux(socket_, "kill-server"); }
  Designer(const Designer&) = delete;
  Designer& operator=(const Designer&) = delete;

  void keys(const std::string& keys) { tmux(socket_, "send-keys -t 0 " + keys); }
  // A press and release of the left button on column `x`, row `y` (from
  // 0), as an xterm reports them; then a pause, so that the next click is
  // not taken for a double click.
  void click(int x, int y) {
    for (const char button : {' ', '#'}) {
      const std::string report = {
          '\x1b', '[', 'M', button, static_cast<char>(33 + x), static_cast<char>(33 + y)};
      tmux(socket_, "send-keys -t 0 -l " + shell_quote(report));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  // The screen, with its colours, once it shows `text` (within a minute or
  // so); "" when it never does.
  std::string screen_with(const std::string& text) {
    for (int tries = 0; tries < 600; ++tries) {
      // One capture, read with and without its colours, so that the text
      // found and the screen handed back are of the same moment.
      std::string screen = tmux(socket_, "capture-pane -p -e -t 0");
      std::string plain;
      for (const auto& row : parse_screen(screen)) {
        for (const Cell& cell : row)
          plain += cell.glyph < 0x80 ? static_cast<char>(cell.glyph) : '?';
        plain += '\n';
      }
      if (plain.find(text) != std::string::npos) return screen;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }

 private:
  static std::string new_socket() {
    static int sessions = 0;
    return "hueview-design-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions);
  }

  std::string socket_;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The cells of rows 1-10, columns 0-39 of `rows` (menu 1, page 1 of
// MAIN.MEN, where the designer draws it) against that page of `file`.
void expect_page_shown(const std::vector<std::vector<Cell>>& rows, const std::string& file) {
  constexpr std::size_t kPage = 31;  // header and five fields
  constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  ASSERT_GE(rows.size(), 11U);
  for (int r = 0; r < 10; ++r) {
    const auto& row = rows[1 + r];
    ASSERT_GE(row.size(), 40U) << "row " << r;
    for (int c = 0; c < 40; ++c) {
      const std::size_t at = kPage + static_cast<std::size_t>(r * 40 + c) * 2;
      const auto character = static_cast<uint8_t>(file[at]);
      const auto a = static_cast<uint8_t>(file[at + 1]);
      EXPECT_EQ(row[c].glyph, view::cp437_glyph(character)) << r << "," << c;
      EXPECT_EQ(row[c].foreground, ((a & 0x08) != 0 ? 90 : 30) + kAnsi[a & 7]) << r << "," << c;
      EXPECT_EQ(row[c].background, 40 + kAnsi[(a >> 4) & 7]) << r << "," << c;
    }
  }
}

// A user opens the sample, points at the frame (white on blue) and at red
// in the palette's backgrounds, sees the page change, saves and quits;
// hueshift with the saved table leaves the file exactly as the designer
// showed it.
TEST(DesignerInTmux, WhatItShowsIsWhatHueshiftDoesWithTheSavedTable) {
  if (run_command("command -v tmux").status != 0) GTEST_SKIP() << "tmux is not installed";
  testkit::ScratchDir dir;
  const std::string original = read_file(kSamples + "/MAIN.MEN");
  dir.make_file("MAIN.MEN", original);
  std::string shown;
  {
    Designer designer(dir.root(), "MAIN.MEN");
    const std::string before = designer.screen_with("Tab/arrows attribute");
    ASSERT_NE(before, "") << "the designer did not start";
    expect_page_shown(parse_screen(before), original);
    designer.click(0, 4);  // the frame, left of "1. Customer records"
    ASSERT_NE(designer.screen_with("1F white on blue, intense -> 1F"), "");
    designer.click(40 + 2 * 4, 35);  // background 4 of the palette, above the keys
    shown = designer.screen_with("1F white on blue, intense -> 4F white on red, intense");
    ASSERT_NE(shown, "") << "the choice was not shown";
    designer.keys("s");
    ASSERT_NE(designer.screen_with("saved DESIGN.TAB"), "");
    designer.keys("q");
    ASSERT_NE(designer.screen_with("designer ended 0"), "");
  }
  EXPECT_EQ(read_file(dir.path("DESIGN.TAB")),
            "; Colour table for hueshift: OLDCOLOR=NEWCOLOR, both hexadecimal.\n"
            "1F=4F   ; white on blue, intense -> white on red, intense\n");
  const testkit::ProgramResult converted =
      testkit::run_hueshift(dir.root(), {"-DESIGN.TAB", "MAIN.MEN"});
  ASSERT_EQ(converted.exit_status, 0) << converted.out;
  const std::string result = read_file(dir.path("MAIN.MEN"));
  ASSERT_NE(result, original);
  expect_page_shown(parse_screen(shown), result);
}

// A file specification with a wild card and /S brings the files of the
// sub-directories into the designer, named by their DOS paths and drawn as
// they are.
TEST(DesignerInTmux, ASpecificationSelectsFilesOfSubDirectories) {
  if (run_command("command -v tmux").status != 0) GTEST_SKIP() << "tmux is not installed";
  testkit::ScratchDir dir;
  const std::string original = read_file(kSamples + "/MAIN.MEN");
  ASSERT_TRUE(dir.make_dir("MENUS"));
  ASSERT_TRUE(dir.make_dir("MENUS/OLD"));
  dir.make_file("MENUS/OLD/MAIN.MEN", original);
  dir.make_file("MENUS/HELP.HLP", read_file(kSamples + "/HELP.HLP"));
  Designer designer(dir.root(), "'MENUS\\*.MEN/S'");
  const std::string shown =
      designer.screen_with("hueview --design: C:\\MENUS\\OLD\\MAIN.MEN, menu 1, page 1 (1 of ");
  ASSERT_NE(shown, "") << "the designer did not start on the selected file";
  expect_page_shown(parse_screen(shown), original);
  designer.keys("q");
  ASSERT_NE(designer.screen_with("designer ended 0"), "");
}

// At 120 columns a warning longer than the screen is wrapped, not cut: the
// place of its first cell, at its end, is on the screen.
TEST(DesignerInTmux, LongWarningsWrapToTheScreen) {
  if (run_command("command -v tmux").status != 0) GTEST_SKIP() << "tmux is not installed";
  testkit::ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("MENUS"));
  ASSERT_TRUE(dir.make_dir("MENUS/ARCHIVED"));
  dir.make_file("MENUS/ARCHIVED/MAIN.MEN", read_file(kSamples + "/MAIN.MEN"));
  dir.make_file("HIDE.TAB", "1F=11\n");
  Designer designer(dir.root(), "--map HIDE.TAB 'MENUS\\*.MEN/S'");
  ASSERT_NE(designer.screen_with("Tab/arrows attribute"), "") << "the designer did not start";
  designer.keys("w");
  const std::string shown = designer.screen_with("menu 1, page 1, row 5, column 20");
  EXPECT_NE(shown, "") << "the end of the warning is not on the screen";
  designer.keys("q");
  designer.keys("y");
  ASSERT_NE(designer.screen_with("designer ended"), "");
}

// A specification that hueshift refuses is said inside the designer, on
// its first screen, not only on standard error once it ends.
TEST(DesignerInTmux, ASpecificationsErrorIsShownInside) {
  if (run_command("command -v tmux").status != 0) GTEST_SKIP() << "tmux is not installed";
  testkit::ScratchDir dir;
  dir.make_file("MAIN.MEN", read_file(kSamples + "/MAIN.MEN"));
  Designer designer(dir.root(), "MAIN.MEN 'NOPE\\*.MEN'");
  const std::string shown = designer.screen_with("hueview: NOPE\\*.MEN: bad file specification");
  EXPECT_NE(shown, "") << "the error is not in the designer";
  EXPECT_NE(designer.screen_with("Tab/arrows attribute"), "");
  designer.keys("q");
  ASSERT_NE(designer.screen_with("designer ended 0"), "");
}

// The table is never saved over a file being designed, however the file
// was named: by a specification, or on a drive of an image (whose host file
// would be lost with every file in it).
TEST(DesignerInTmux, NeverSavesOverTheFilesItDesigns) {
  if (run_command("command -v tmux").status != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string original = read_file(kSamples + "/MAIN.MEN");
  {
    testkit::ScratchDir dir;
    ASSERT_TRUE(dir.make_dir("MENUS"));
    ASSERT_TRUE(dir.make_dir("MENUS/OLD"));
    dir.make_file("MENUS/OLD/MAIN.MEN", original);
    Designer designer(dir.root(), "--save MENUS/OLD/MAIN.MEN 'MENUS\\*.MEN/S'");
    ASSERT_NE(designer.screen_with("Tab/arrows attribute"), "");
    designer.keys("f s");
    EXPECT_NE(designer.screen_with(
                  "not saved: MENUS/OLD/MAIN.MEN: is one of the files being viewed, not replaced"),
              "");
    designer.keys("q y");
    EXPECT_NE(designer.screen_with("designer ended 0"), "");
    EXPECT_EQ(read_file(dir.path("MENUS/OLD/MAIN.MEN")), original);
  }
  if (run_command("command -v mkfs.fat && command -v mcopy").status != 0) {
    GTEST_SKIP() << "mkfs.fat or mtools is not installed";
  }
  testkit::ScratchDir dir;
  dir.make_file("MAIN.MEN", original);
  ASSERT_EQ(run_command("cd " + shell_quote(dir.root()) +
                        " && mkfs.fat -C -F 16 disk.img 20000 >/dev/null && "
                        "MTOOLS_SKIP_CHECK=1 mcopy -i disk.img MAIN.MEN ::MAIN.MEN")
                .status,
            0);
  const std::string image = read_file(dir.path("disk.img"));
  for (const char* file : {"D:MAIN.MEN", "'D:\\*.MEN'"}) {
    Designer designer(dir.root(), std::string("--save disk.img ") + file,
                      "HUESHIFT_DRIVES=D=disk.img");
    ASSERT_NE(designer.screen_with("Tab/arrows attribute"), "") << file;
    designer.keys("f s");
    EXPECT_NE(
        designer.screen_with("not saved: disk.img: is one of the files being viewed, not replaced"),
        "")
        << file;
    designer.keys("q y");
    EXPECT_NE(designer.screen_with("designer ended 0"), "") << file;
    EXPECT_EQ(read_file(dir.path("disk.img")), image) << file;
  }
}

// The table is never saved through a hard link: the file's other name may
// be anything of the user's.
TEST(DesignerInTmux, NeverSavesThroughAHardLink) {
  if (run_command("command -v tmux").status != 0) GTEST_SKIP() << "tmux is not installed";
  testkit::ScratchDir dir;
  dir.make_file("MAIN.MEN", read_file(kSamples + "/MAIN.MEN"));
  dir.make_file("NOTES.TXT", "the user's own notes\n");
  ASSERT_EQ(::link(dir.path("NOTES.TXT").c_str(), dir.path("NEW.TAB").c_str()), 0);
  Designer designer(dir.root(), "--save NEW.TAB MAIN.MEN");
  ASSERT_NE(designer.screen_with("Tab/arrows attribute"), "");
  designer.keys("f s");
  EXPECT_NE(designer.screen_with(
                "not saved: NEW.TAB: is a hard link (the file has other names), not replaced"),
            "");
  designer.keys("q y");
  EXPECT_NE(designer.screen_with("designer ended 0"), "");
  EXPECT_EQ(read_file(dir.path("NOTES.TXT")), "the user's own notes\n");
}

// Quitting with changes asks: "y" leaves the opened table as it was, "s"
// saves it with its comments kept and quits. Without changes "q" quits at
// once.
TEST(DesignerInTmux, QuitAsksBeforeChangesAreLost) {
  if (run_command("command -v tmux").status != 0) GTEST_SKIP() << "tmux is not installed";
  testkit::ScratchDir dir;
  dir.make_file("MAIN.MEN", read_file(kSamples + "/MAIN.MEN"));
  const std::string table = read_file(kSamples + "/colors.tab");
  dir.make_file("COLORS.TAB", table);
  const std::string asked = "Changes not saved: s saves and quits, y quits without saving";
  {
    Designer designer(dir.root(), "--map COLORS.TAB MAIN.MEN");
    ASSERT_NE(designer.screen_with("Tab/arrows attribute"), "");
    designer.keys("q");
    ASSERT_NE(designer.screen_with("designer ended 0"), "") << "q without changes quits";
  }
  {
    Designer designer(dir.root(), "--map COLORS.TAB MAIN.MEN");
    ASSERT_NE(designer.screen_with("Tab/arrows attribute"), "");
    designer.keys("f q");
    ASSERT_NE(designer.screen_with(asked), "");
    designer.keys("y");
    ASSERT_NE(designer.screen_with("the design was not saved"), "");
    ASSERT_NE(designer.screen_with("designer ended 0"), "");
  }
  EXPECT_EQ(read_file(dir.path("COLORS.TAB")), table);
  {
    Designer designer(dir.root(), "--map COLORS.TAB MAIN.MEN");
    ASSERT_NE(designer.screen_with("Tab/arrows attribute"), "");
    designer.keys("f q");  // 1E: 74 (red on light grey) -> 75 (magenta)
    ASSERT_NE(designer.screen_with(asked), "");
    designer.keys("s");
    ASSERT_NE(designer.screen_with("hueview: saved COLORS.TAB"), "");
  }
  std::string expected = table;
  expected.replace(expected.find("1E=74"), 5, "1E=75");
  EXPECT_EQ(read_file(dir.path("COLORS.TAB")), expected);
}

}  // namespace
}  // namespace hueshift::e2e
