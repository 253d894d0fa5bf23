#include "view/viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "view/test_dir.h"

namespace hueshift::view {
namespace {

const std::string kSamples = HUESHIFT_SAMPLES_DIR;

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Ran {
  int status;
  std::string out;
  std::string err;
};

Ran view(const ViewOptions& options, bool colour = false, const std::string& drive_root = ".") {
  dos::StringOutput out;
  dos::StringOutput err;
  const int status = run_view(options, ViewEnvironment{colour, drive_root}, out, err);
  return {status, out.text(), err.text()};
}

TEST(Viewer, ListsRecordsAndTheVerdictOfEachFile) {
  ViewOptions options;
  options.files = {kSamples + "/MAIN.MEN"};
  const Ran ran = view(options);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out,
            kSamples +
                "/MAIN.MEN\n"
                "  menu 1: rows 5-14, columns 20-59, 10 x 40, 5 fields, 2 pages, offset 0\n"
                "  menu 2: rows 11-16, columns 44-65, 6 x 22, 4 fields, 1 page, offset 1631\n"
                "  menu 3: rows 24-24, columns 0-79, 1 x 80, 0 fields, 1 page, offset 1923\n"
                "  ok: hueshift would convert 3 menus, 4 pages\n");
  EXPECT_EQ(ran.err, "");
}

TEST(Viewer, AnyFileThatWouldFailMakesTheStatusOne) {
  TestDir dir;
  const std::string main = read(kSamples + "/MAIN.MEN");
  const std::string cut = dir.write("cut.men", main.substr(0, main.size() - 1));
  ViewOptions options;
  options.files = {kSamples + "/MAIN.MEN", cut, dir.file("none.men")};
  const Ran ran = view(options);
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.out.find(cut + "\n"), std::string::npos);
  EXPECT_NE(ran.out.find("  \"read failed\": the file ends inside menu 3, page 1 (offset 1939, "
                         "160 bytes, 159 there); hueshift would rewrite 3 pages before it\n"),
            std::string::npos)
      << ran.out;
  EXPECT_NE(ran.out.find(dir.file("none.men") + "\n  \"cannot open\": No such file or directory\n"),
            std::string::npos);
  // The file is as it was.
  EXPECT_EQ(read(cut), main.substr(0, main.size() - 1));
}

TEST(Viewer, ShowDrawsTheChosenPageAsHueshiftWouldLeaveIt) {
  ViewOptions options;
  options.files = {kSamples + "/MAIN.MEN"};
  options.show = true;
  options.menu = 3;
  options.mono = true;
  const Ran ran = view(options, true);
  EXPECT_EQ(ran.status, 0);
  // The status line's 4E cells become 0F under the monochrome map.
  const std::string status_line = " F1 Help   Enter Select   Esc Quit" + std::string(46, ' ');
  EXPECT_NE(ran.out.find("  menu 3, page 1:\n\x1b[0;97;40m" + status_line + "\x1b[0m\n"),
            std::string::npos)
      << ran.out;
  EXPECT_EQ(ran.out.find("menu 1, page"), std::string::npos);
}

TEST(Viewer, PngPerPageWithTheFilesName) {
  TestDir dir;
  ViewOptions options;
  options.files = {kSamples + "/MAIN.MEN"};
  options.png_dir = dir.file("pngs");
  options.page = 1;
  const Ran ran = view(options);
  EXPECT_EQ(ran.status, 0) << ran.err;
  for (const char* name : {"MAIN.MEN-m1-p1.png", "MAIN.MEN-m2-p1.png", "MAIN.MEN-m3-p1.png"}) {
    const std::string path = options.png_dir + "/" + name;
    EXPECT_NE(ran.out.find("  wrote " + path + "\n"), std::string::npos);
    EXPECT_EQ(read(path).substr(1, 3), "PNG");
  }
  EXPECT_FALSE(std::filesystem::exists(options.png_dir + "/MAIN.MEN-m1-p2.png"));
}

TEST(Viewer, BadColourTableStopsBeforeAnyFile) {
  TestDir dir;
  ViewOptions options;
  options.files = {kSamples + "/MAIN.MEN"};
  dir.write("bad.tab", "1F=170\n");
  options.map_path = "bad.tab";
  const Ran ran = view(options, false, dir.path());
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err,
            "\nProcessing color map file: bad.tab\n\nbad.tab: entry 1: bad NEWCOLOR value\n");
}

TEST(Viewer, UnwritablePngDirectoryIsStatusTwo) {
  TestDir dir;
  ViewOptions options;
  options.files = {kSamples + "/MAIN.MEN"};
  options.png_dir = dir.write("file", "x");
  const Ran ran = view(options);
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.err, "hueview: " + options.png_dir + ": not a directory\n");
}

}  // namespace
}  // namespace hueshift::view
