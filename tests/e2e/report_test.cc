// hueview --report over a job: the folder it writes, its images against
// hueview --png's own, each drawn once, the summary of the whole job, the
// pages of a large job, and the page as a real browser (Debian's chromium,
// headless) draws it from the disk.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testkit/programs.h"
#include "testkit/scratch_dir.h"

namespace hueshift::e2e {
namespace {

using testkit::run_command;
using testkit::shell_quote;

const std::string kSamples = HUESHIFT_SAMPLES_DIR;

// Reads in binary, byte for byte. A file that cannot be opened gives an empty string rather than
// an error, so two missing files would compare equal; callers that compare images check for
// emptiness first.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A job folder with the samples and their colour table, and its report.
struct Job {
  testkit::ScratchDir dir;
  testkit::ProgramResult report;
  std::string html;

  // A constructor cannot use ASSERT, so a failed run leaves its traces in report and html, and
  // each test asserts report.exit_status before relying on the rest.
  Job() {
    dir.make_file("MAIN.MEN", read_file(kSamples + "/MAIN.MEN"));
    dir.make_file("HELP.HLP", read_file(kSamples + "/HELP.HLP"));
    dir.make_file("COLORS.TAB", read_file(kSamples + "/colors.tab"));
    // The patterns must reach the program unexpanded: the page's heading is expected to quote
    // *.MEN and *.HLP as typed.
    report = testkit::run_program(testkit::hueview_path(), dir.root(),
                                  {"--report", "review", "--", "-COLORS.TAB", "*.MEN", "*.HLP"});
    html = read_file(dir.path("review/index.html"));
  }
};

// Returns the sources in page order, repeats included. Only tags with src as the first attribute,
// in double quotes, are found.
std::vector<std::string> image_sources(const std::string& html) {
  std::vector<std::string> sources;
  // Named rather than built inside the loop header, because the iterators keep a pointer to the
  // regex and need it alive until the loop ends.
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
           "<h1>hueview report</h1>\n",
           "hueview --report review -- -COLORS.TAB '*.MEN' '*.HLP'</code></td></tr>\n",
           "<tr><th>HUESHIFT_BACKUP</th><td><i>not set</i></td></tr>\n",
           "<p>2 conversions in 1 folder, 0 with warnings; the dry run ends with status 0.</p>\n",
           "<h3>Blockers</h3>\n<p>none</p>\n<h3>Warnings</h3>\n<p>none</p>\n",
           "<li><a href=\"#folder-1\">C:\\</a>: 2 conversions, 0 with warnings</li>\n",
           "<li value=\"1\"><a href=\"#file-1\">C:\\MAIN.MEN</a>: ok: hueshift would convert 3 "
           "menus, 4 pages</li>\n",
           "<li value=\"2\"><a href=\"#file-2\">C:\\HELP.HLP</a>: ok: hueshift would convert 2 "
           "menus, 3 pages</li>\n",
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
  EXPECT_NE(job.html.find("<p>14 page images, each drawn once.</p>\n"), std::string::npos);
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
  // 1F and 11 share the background digit 1; only the text digit changes, from F to 1, which makes
  // the text the colour of its background.
  dir.make_file("HIDE.TAB", "1F=11 ; white on blue -> blue on blue\n");
  const testkit::ProgramResult report = testkit::run_program(
      testkit::hueview_path(), dir.root(), {"--report", "r", "-HIDE.TAB", "MAIN.MEN"});
  // An invisible-text warning leaves the status at 0, unlike a file selected twice, which gives 1.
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
  EXPECT_NE(html.find("<p>2 conversions in 1 folder, 0 with warnings; the dry run ends with "
                      "status 1.</p>\n"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("  C:\\MAIN.MEN: 2 times, converted each time\n"), std::string::npos);
  EXPECT_NE(html.find("<li>C:\\MAIN.MEN: selected 2 times, converted each time</li>\n"),
            std::string::npos);
  // The second conversion's pages before are the first one's after: the
  // same images, drawn once.
  for (const char* page : {"m1-p1", "m1-p2", "m2-p1", "m3-p1"}) {
    const std::string first_after = "images/1-" + std::string(page) + "-after.png";
    EXPECT_FALSE(read_file(dir.path("r/" + first_after)).empty()) << page;
    const std::string menu = std::string(page).substr(1, 1);
    const std::string number = std::string(page).substr(4, 1);
    std::string image = "<img src=\"" + first_after;
    image += "\" alt=\"menu " + menu;
    image += ", page " + number;
    image += " before\">";
    EXPECT_NE(html.find(image), std::string::npos) << page;
    EXPECT_FALSE(
        std::filesystem::exists(dir.path("r/images/2-" + std::string(page) + "-before.png")))
        << page;
    EXPECT_NE(read_file(dir.path("r/images/1-" + std::string(page) + "-before.png")),
              read_file(dir.path("r/" + first_after)))
        << page;
  }
}

// A collection: the same menu in two folders, and a help file. The summary
// counts every attribute over the whole job, ranks the warnings and lists
// the folders; the copy's section refers to the first, and no image is
// drawn twice. The header names HUESHIFT_DRIVES as it was set.
TEST(Report, SummarisesTheJobAndDrawsRepeatedPagesOnce) {
  testkit::ScratchDir dir;
  dir.make_dir("A");
  dir.make_dir("B");
  dir.make_file("A/MAIN.MEN", read_file(kSamples + "/MAIN.MEN"));
  dir.make_file("A/HELP.HLP", read_file(kSamples + "/HELP.HLP"));
  dir.make_file("B/MAIN.MEN", read_file(kSamples + "/MAIN.MEN"));
  dir.make_file("HIDE.TAB", "1F=11 ; white on blue -> blue on blue\n");
  testkit::RunOptions options;
  options.environment = {"HUESHIFT_DRIVES=C=" + dir.root()};
  const testkit::ProgramResult report = testkit::run_program(
      testkit::hueview_path(), dir.root(),
      {"--report", "r", "-HIDE.TAB", "\\A\\MAIN.MEN", "\\A\\HELP.HLP", "\\B\\MAIN.MEN"}, options);
  ASSERT_EQ(report.exit_status, 0) << report.out << report.err;
  const std::string html = read_file(dir.path("r/index.html"));
  for (const std::string& line : {
           std::string("hueview --report r -HIDE.TAB '\\A\\MAIN.MEN' '\\A\\HELP.HLP' "
                       "'\\B\\MAIN.MEN'</code></td></tr>\n"),
           "<tr><th>HUESHIFT_DRIVES</th><td><code>C=" + dir.root() + "</code></td></tr>\n",
           std::string("<p>3 conversions in 2 folders, 3 with warnings; the dry run ends with "
                       "status 0.</p>\n"),
           std::string("<li><a href=\"#folder-1\">C:\\A\\</a>: 2 conversions, 2 with "
                       "warnings</li>\n"),
           std::string("<li><a href=\"#folder-2\">C:\\B\\</a>: 1 conversion, 1 with "
                       "warnings</li>\n"),
           std::string(
               "<li value=\"3\"><a href=\"#file-3\">C:\\B\\MAIN.MEN</a>: ok: hueshift "
               "would convert 3 menus, 4 pages, <span class=\"warn\">1 warning</span></li>\n"),
           std::string("<p>The same pages, before and after, as <a href=\"#file-1\">1. "
                       "C:\\A\\MAIN.MEN</a>.</p>\n"),
       }) {
    EXPECT_NE(html.find(line), std::string::npos) << line << html;
  }
  // 1F over the whole job: in all three files, its cells added up.
  const std::regex job_1f(
      "<tr><td><span class=\"swatch\" style=\"color:#ffffff;background:#0000aa\">1F</span> white "
      "on blue, intense</td><td>([0-9]+)</td><td>3</td><td><span class=\"swatch\" "
      "style=\"color:#0000aa;background:#0000aa\">11</span> blue on blue</td></tr>\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(html, m, job_1f)) << html;
  // The ranked warnings: the same warning of three files is one, its cells
  // added up, the most cells first.
  const std::size_t warnings =
      html.find("<h3>Warnings</h3>\n<ol class=\"warn\">\n<li>invisible: 1F");
  ASSERT_NE(warnings, std::string::npos) << html;
  EXPECT_NE(html.find("in C:\\A\\MAIN.MEN, C:\\A\\HELP.HLP, C:\\B\\MAIN.MEN; first at", warnings),
            std::string::npos);
  // Every image is drawn once: no two hold the same bytes, and each is shown.
  const std::vector<std::string> sources = image_sources(html);
  const std::set<std::string> shown(sources.begin(), sources.end());
  std::set<std::string> contents;
  std::size_t images = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path("r/images"))) {
    EXPECT_EQ(shown.count("images/" + entry.path().filename().string()), 1U) << entry.path();
    contents.insert(read_file(entry.path().string()));
    ++images;
  }
  EXPECT_EQ(images, shown.size());
  EXPECT_EQ(contents.size(), images);
  EXPECT_EQ(html.find("images/3-"), std::string::npos);
}

// A job of more than 100 conversions has each folder on a page of its own,
// linked from the summary, and each linking back to it.
TEST(Report, ALargeJobHasAPagePerFolder) {
  testkit::ScratchDir dir;
  const std::string menu = read_file(kSamples + "/MAIN.MEN");
  dir.make_dir("A");
  dir.make_dir("B");
  for (int i = 0; i < 101; ++i) {
    dir.make_file(std::string(i < 60 ? "A" : "B") + "/M" + std::to_string(i) + ".MEN", menu);
  }
  dir.make_file("COLORS.TAB", read_file(kSamples + "/colors.tab"));
  const testkit::ProgramResult report =
      testkit::run_program(testkit::hueview_path(), dir.root(),
                           {"--report", "r", "-COLORS.TAB", "\\A\\*.MEN", "\\B\\*.MEN"});
  ASSERT_EQ(report.exit_status, 0) << report.err;
  EXPECT_NE(report.out.find("\nwrote r/index.html\nwrote r/folder-1.html\nwrote r/folder-2.html\n"),
            std::string::npos)
      << report.out;
  const std::string index = read_file(dir.path("r/index.html"));
  EXPECT_NE(index.find("<li><a href=\"folder-1.html#folder-1\">C:\\A\\</a>: 60 conversions, 0 "
                       "with warnings</li>\n"),
            std::string::npos)
      << index;
  EXPECT_EQ(index.find("<section"), std::string::npos);
  const std::string second = read_file(dir.path("r/folder-2.html"));
  EXPECT_NE(second.find("<p><a href=\"index.html#summary\">the whole job</a></p>\n"),
            std::string::npos);
  EXPECT_TRUE(std::regex_search(second, std::regex("<p>The same pages, before and after, as <a "
                                                   "href=\"folder-1.html#file-1\">1\\. "
                                                   "C:\\\\A\\\\M[0-9]+\\.MEN</a>\\.</p>\n")))
      << second;
  // The first file's 4 pages, before and after; every other file refers to it.
  EXPECT_EQ(
      image_sources(read_file(dir.path("r/folder-1.html"))).size() + image_sources(second).size(),
      8U);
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
  // The profile goes in the scratch directory, apart from any the user has. The tall window
  // matters because the screenshot covers only the window: images below 4000 pixels would not be
  // counted. If the browser hangs, timeout ends it with a non-zero status.
  const testkit::Command browser = run_command(
      "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-javascript "
      "--user-data-dir=" +
      shell_quote(job.dir.path("profile")) + " --window-size=1000,4000 --screenshot=" +
      shell_quote(shot) + " " + shell_quote("file://" + job.dir.path("review/index.html")));
  ASSERT_EQ(browser.status, 0) << browser.out;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, shot.c_str()), 0) << browser.out;
  // The format must be set between the two libpng calls: the first fills in width and height, and
  // PNG_IMAGE_SIZE then works out the buffer from them and the format, three bytes a pixel here.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0);
  std::size_t blue = 0;
  // The row stride of 0 passed above packs the rows without padding, so steps of three stay on
  // pixel boundaries across the whole image.
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    if (rgb[i] == 0 && rgb[i + 1] == 0 && rgb[i + 2] == 0xAA) ++blue;
  }
  // At the requested 1000 by 4000 window, 50000 is 1.25% of the 4000000 pixels.
  EXPECT_GT(blue, 50000U);
}

}  // namespace
}  // namespace hueshift::e2e
