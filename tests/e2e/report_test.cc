// hueview --report over a job: the folder it writes, its images against
// hueview --png's own, and the page as a real browser (Debian's chromium,
// headless) draws it from the disk.
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "testkit/programs.h"
#include "testkit/scratch_dir.h"

namespace hueshift::e2e {
namespace {

using testkit::run_command;
using testkit::shell_quote;

const std::string kSamples = HUESHIFT_SAMPLES_DIR;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A job folder with the samples and their colour table, and its report.
struct Job {
  testkit::ScratchDir dir;
  testkit::ProgramResult report;
  std::string html;

  Job() {
    dir.make_file("MAIN.MEN", read_file(kSamples + "/MAIN.MEN"));
    dir.make_file("HELP.HLP", read_file(kSamples + "/HELP.HLP"));
    dir.make_file("COLORS.TAB", read_file(kSamples + "/colors.tab"));
    report = testkit::run_program(testkit::hueview_path(), dir.root(),
                                  {"--report", "review", "--", "-COLORS.TAB", "*.MEN", "*.HLP"});
    html = read_file(dir.path("review/index.html"));
  }
};

std::vector<std::string> image_sources(const std::string& html) {
  std::vector<std::string> sources;
  const std::regex source("<img src=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), source);
       it != std::sregex_iterator(); ++it) {
    sources.push_back((*it)[1]);
  }
  return sources;
}

TEST(Report, ListsThePlanAndShowsEveryPageBeforeAndAfter) {
  Job job;
  ASSERT_EQ(job.report.exit_status, 0) << job.report.out << job.report.err;
  EXPECT_NE(job.report.out.find("Dry run (nothing was written). What hueshift would do:\n"),
            std::string::npos);
  EXPECT_NE(job.report.out.find("\nwrote review/index.html\n"), std::string::npos);
  for (const char* line : {
           "<h1>hueshift -COLORS.TAB *.MEN *.HLP</h1>\n",
           "<p>2 conversions, 0 with warnings; the dry run ends with status 0.</p>\n",
           "<li><a href=\"#file-1\">C:\\MAIN.MEN</a>: ok: hueshift would convert 3 menus, 4 "
           "pages</li>\n",
           "<li><a href=\"#file-2\">C:\\HELP.HLP</a>: ok: hueshift would convert 2 menus, 3 "
           "pages</li>\n",
           "<tr><td><span class=\"swatch\" style=\"color:#ffffff;background:#0000aa\">1F</span> "
           "white on blue, intense</td><td>664</td><td><span class=\"swatch\" "
           "style=\"color:#000000;background:#aaaaaa\">70</span> black on light grey</td></tr>\n",
       }) {
    EXPECT_NE(job.html.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(job.html.find("<script"), std::string::npos);

  // The images are those hueview --png draws of each page, before and after.
  const testkit::ProgramResult before = testkit::run_program(
      testkit::hueview_path(), job.dir.root(), {"--png", "before", "MAIN.MEN", "HELP.HLP"});
  const testkit::ProgramResult after =
      testkit::run_program(testkit::hueview_path(), job.dir.root(),
                           {"--png", "after", "--map", "COLORS.TAB", "MAIN.MEN", "HELP.HLP"});
  ASSERT_EQ(before.exit_status, 0) << before.err;
  ASSERT_EQ(after.exit_status, 0) << after.err;
  const std::vector<std::string> sources = image_sources(job.html);
  ASSERT_EQ(sources.size(), 14U);  // 7 pages, two images each
  const std::regex name("images/([12])-m([0-9]+)-p([0-9]+)-(before|after)\\.png");
  for (const std::string& source : sources) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(source, m, name)) << source;
    const std::string file = m[1] == "1" ? "MAIN.MEN" : "HELP.HLP";
    const std::string own = job.dir.path(std::string(m[4]) + "/" + file + "-m" + std::string(m[2]) +
                                         "-p" + std::string(m[3]) + ".png");
    const std::string shown = read_file(job.dir.path("review/" + source));
    EXPECT_FALSE(shown.empty()) << source;
    EXPECT_EQ(shown, read_file(own)) << source;
  }
}

TEST(Report, AJobThatMakesTextInvisibleIsWarnedAbout) {
  testkit::ScratchDir dir;
  dir.make_file("MAIN.MEN", read_file(kSamples + "/MAIN.MEN"));
  dir.make_file("HIDE.TAB", "1F=11 ; white on blue -> blue on blue\n");
  const testkit::ProgramResult report = testkit::run_program(
      testkit::hueview_path(), dir.root(), {"--report", "r", "-HIDE.TAB", "MAIN.MEN"});
  ASSERT_EQ(report.exit_status, 0) << report.err;
  const std::string html = read_file(dir.path("r/index.html"));
  EXPECT_NE(html.find("<li>invisible: 1F becomes 11 (blue on blue) on 292 cells in C:\\MAIN.MEN; "
                      "first at C:\\MAIN.MEN, menu 1, page 1, row 5, column 20</li>\n"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<section id=\"file-1\" class=\"warned\">"), std::string::npos);
}

// A file selected twice is converted twice: the second conversion starts
// from what the first left.
TEST(Report, AFileSelectedTwiceStartsWhereTheFirstConversionLeftIt) {
  testkit::ScratchDir dir;
  dir.make_file("MAIN.MEN", read_file(kSamples + "/MAIN.MEN"));
  dir.make_file("COLORS.TAB", read_file(kSamples + "/colors.tab"));
  const testkit::ProgramResult report =
      testkit::run_program(testkit::hueview_path(), dir.root(),
                           {"--report", "r", "-COLORS.TAB", "MAIN.MEN", "main.men"});
  ASSERT_EQ(report.exit_status, 1) << report.err;  // not clean: converted twice
  const std::string html = read_file(dir.path("r/index.html"));
  EXPECT_NE(html.find("<p>2 conversions, 0 with warnings; the dry run ends with status 1.</p>\n"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("  C:\\MAIN.MEN: 2 times, converted each time\n"), std::string::npos);
  for (const char* page : {"m1-p1", "m1-p2", "m2-p1", "m3-p1"}) {
    const std::string first_after =
        read_file(dir.path("r/images/1-" + std::string(page) + "-after.png"));
    EXPECT_FALSE(first_after.empty()) << page;
    EXPECT_EQ(read_file(dir.path("r/images/2-" + std::string(page) + "-before.png")), first_after)
        << page;
    EXPECT_NE(read_file(dir.path("r/images/1-" + std::string(page) + "-before.png")), first_after)
        << page;
  }
}

// No file of the report is written through a hard link, nor over a file the
// reported command reads, however it is named: its colour table (a hard
// link at index.html) and the disk images of HUESHIFT_DRIVES (one at an
// image's name).
TEST(Report, NeverWritesOverTheCommandsFilesNorThroughALink) {
  const std::string table = read_file(kSamples + "/colors.tab");
  struct Case {
    const char* what;
    const char* command;  // run in the job folder
    const char* kept;     // the file that must keep its bytes
    const char* err;
  };
  const Case cases[] = {
      {"a hard link to the colour table",
       "mkdir -p r && ln COLORS.TAB r/index.html && hueview --report r -- -COLORS.TAB MAIN.MEN",
       "COLORS.TAB", "hueview: r/index.html: is one of the files being viewed, not replaced\n"},
      {"a hard link to a file of the user's",
       "mkdir -p r && ln PRECIOUS r/index.html && hueview --report r -- -COLORS.TAB MAIN.MEN",
       "PRECIOUS",
       "hueview: r/index.html: is a hard link (the file has other names), not replaced\n"},
      {"a disk image of the drives at an image's name",
       "mkdir -p r/images && mkfs.fat -C r/images/1-m1-p1-before.png 1440 >/dev/null && "
       "cp r/images/1-m1-p1-before.png DISK.IMG && "
       "HUESHIFT_DRIVES='C=.;D=r/images/1-m1-p1-before.png' hueview --report r -- -COLORS.TAB "
       "MAIN.MEN",
       "r/images/1-m1-p1-before.png",
       "hueview: r/images/1-m1-p1-before.png: is one of the files being viewed, not replaced\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what).find("disk image") != std::string::npos &&
        run_command("command -v mkfs.fat").status != 0) {
      GTEST_SKIP() << "mkfs.fat is not installed";
    }
    testkit::ScratchDir dir;
    dir.make_file("MAIN.MEN", read_file(kSamples + "/MAIN.MEN"));
    dir.make_file("COLORS.TAB", table);
    dir.make_file("PRECIOUS", "the user's own bytes\n");
    const std::string hueview = testkit::hueview_path();
    std::string command = c.command;
    command.replace(command.find("hueview"), 7, shell_quote(hueview));
    const testkit::Command ran =
        run_command("{ cd " + shell_quote(dir.root()) + " && " + command + " >/dev/null; }");
    EXPECT_EQ(ran.status, 2) << ran.out;
    EXPECT_EQ(ran.out, c.err);
    const std::string kept = read_file(dir.path(c.kept));
    if (std::string(c.kept) == "PRECIOUS") {
      EXPECT_EQ(kept, "the user's own bytes\n");
    } else if (std::string(c.kept).find("images") != std::string::npos) {
      EXPECT_EQ(kept, read_file(dir.path("DISK.IMG")));
    } else {
      EXPECT_EQ(kept, table);
    }
  }
}

// Debian's chromium opens the page from the disk, with JavaScript off, and
// draws its images: the screenshot holds the samples' blue (the VGA palette's
// 0000AA) over far more pixels than the page's own swatches do.
TEST(Report, ABrowserDrawsThePagesImages) {
  if (run_command("command -v chromium").status != 0) {
    GTEST_SKIP() << "chromium is not installed: the report was not checked in a browser";
  }
  Job job;
  ASSERT_EQ(job.report.exit_status, 0) << job.report.err;
  const std::string shot = job.dir.path("shot.png");
  const testkit::Command browser = run_command(
      "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-javascript "
      "--user-data-dir=" +
      shell_quote(job.dir.path("profile")) + " --window-size=1000,4000 --screenshot=" +
      shell_quote(shot) + " " + shell_quote("file://" + job.dir.path("review/index.html")));
  ASSERT_EQ(browser.status, 0) << browser.out;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, shot.c_str()), 0) << browser.out;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0);
  std::size_t blue = 0;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    if (rgb[i] == 0 && rgb[i + 1] == 0 && rgb[i + 2] == 0xAA) ++blue;
  }
  EXPECT_GT(blue, 50000U);
}

}  // namespace
}  // namespace hueshift::e2e
