#include "view/report_mode.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "view/dry_run/dry_run.h"
#include "view/host/image_file.h"
#include "view/kept_files.h"
#include "view/page/colour_names.h"
#include "view/page/page_store.h"
#include "view/page/png_output.h"
#include "view/page/png_page.h"
#include "view/page/view_file.h"
#include "view/table/colour_census.h"
#include "view/table/colour_warnings.h"

#ifdef _WIN32
#include "dos/win/win_names.h"
#endif

namespace hueshift::view {

namespace {

// The CSS colour of PC colour `c` in the VGA palette.
std::string css_colour(unsigned c) {
  const std::array<int, 3> rgb = vga_rgb(c);
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(rgb[0]),
                static_cast<unsigned>(rgb[1]), static_cast<unsigned>(rgb[2]));
  return text;
}

std::string swatch(uint8_t a) {
  return "<span class=\"swatch\" style=\"color:" + css_colour(a & 0x0FU) +
         ";background:" + css_colour((a >> 4) & 0x07U) + "\">" + hex2(a) + "</span>";
}

// One conversion of the plan, as the report shows it.
struct ReportedFile {
  std::size_t number = 0;
  std::string path;
  std::string verdict;
  ColourCensus census{};
  colour::AttributeMap becomes{};  // what each attribute became on these pages
  std::vector<std::string> warnings;
  struct Picture {
    uint16_t menu = 0;
    uint16_t page = 0;
    std::string before;  // image names under images/, "" for a page without cells
    std::string after;
  };
  std::vector<Picture> pictures;
};

// Reads each planned conversion before and after, draws its pages and
// keeps what the index shows.
class ReportBuilder final : public PlannedFiles {
 public:
  // `keep`: the host files that no file of the report may replace, to
  // which the files the command opens are added.
  ReportBuilder(std::string dir, std::vector<FileIdentity> keep, dos::Output& err)
      : dir_(std::move(dir)), err_(err), keep_(std::move(keep)) {}

  bool failed() const { return failed_; }
  const std::vector<ReportedFile>& files() const { return files_; }
  const std::vector<FileIdentity>& keep() const { return keep_; }
  std::vector<FileIdentity>& written() { return written_; }

  void on_files_opened(const std::vector<dos::FileIdentity>& files) override {
    keep_identified_files(files, keep_);
  }

  void on_planned_file(std::size_t number, const std::string& path, dos::Dos& before,
                       const char* before_path, dos::Dos& after, const char* after_path,
                       const std::string& verdict, const dos::FileIdentity* /*identity*/) override {
    ReportedFile file;
    file.number = number;
    file.path = path;
    file.verdict = verdict;
    colour::reset_attribute_map(file.becomes);
    PageStore was;
    PageStore is;
    CensusOutput census(file.census);
    PageOutputs reading;
    reading.add(was);
    reading.add(census);
    read_dos_file(before, before_path, {}, nullptr, reading, *page_);
    read_dos_file(after, after_path, {}, nullptr, is, *page_);
    // Pages the conversion did not reach stay as they were.
    const std::size_t pages = std::min(was.pages().size(), is.pages().size());
    for (std::size_t p = 0; p < pages; ++p) {
      const StoredPage& old_page = was.pages()[p];
      const StoredPage& new_page = is.pages()[p];
      for (std::size_t at = 1; at < old_page.bytes.size() && at < new_page.bytes.size(); at += 2) {
        file.becomes[old_page.bytes[at]] = new_page.bytes[at];
      }
      ReportedFile::Picture picture{old_page.menu, old_page.page, "", ""};
      const std::string stem = "images/" + std::to_string(number) + "-m" +
                               std::to_string(old_page.menu) + "-p" + std::to_string(old_page.page);
      picture.before = draw(stem + "-before.png", old_page);
      picture.after = draw(stem + "-after.png", new_page);
      file.pictures.push_back(picture);
    }
    std::vector<StoredPage> shown(was.pages().begin(), was.pages().begin() + pages);
    const std::vector<std::string> names = {path};
    for (const ColourWarning& w : find_colour_warnings(shown, file.becomes)) {
      file.warnings.push_back(warning_line(w, names));
    }
    files_.push_back(std::move(file));
  }

 private:
  // Writes `page` as the image `name` under the report; returns the name,
  // or "" when it has no cells or cannot be written.
  std::string draw(const std::string& name, const StoredPage& page) {
    if (page.rows == 0 || page.columns == 0 || failed_) return "";
    std::string error;
    const std::string path = dir_ + "/" + name;
    if (!render_page_png(page.image(), nullptr, false, 1, png_, error) ||
        !write_host_file(path, png_, keep_, written_, error)) {
      err_.print("hueview: %s: %s\n", path.c_str(), error.c_str());
      failed_ = true;
      return "";
    }
    return name;
  }

  std::string dir_;
  dos::Output& err_;
  std::unique_ptr<PageBytes> page_ = std::make_unique<PageBytes>();
  std::vector<uint8_t> png_;
  std::vector<FileIdentity> keep_;
  std::vector<FileIdentity> written_;
  std::vector<ReportedFile> files_;
  bool failed_ = false;
};

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1em 2em;background:#f4f4f4;color:#222}"
    "pre{background:#fff;border:1px solid #ccc;padding:.5em;overflow:auto}"
    ".swatch{font-family:monospace;padding:0 .3em}"
    "table{border-collapse:collapse}td,th{padding:.1em .6em;text-align:left}"
    ".warn{color:#900}.pages img{margin:.3em;border:1px solid #888;image-rendering:pixelated}"
    "section{border-top:2px solid #888;margin-top:1.5em}"
    "#only-warned:checked~section.clean{display:none}";

std::string index_html(const std::vector<ReportedFile>& files, const std::string& plan,
                       const std::vector<std::string>& args, int status) {
  std::string command = "hueshift";
  for (const std::string& arg : args) command += " " + arg;
  std::size_t warned = 0;
  for (const ReportedFile& f : files) warned += f.warnings.empty() ? 0 : 1;
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<title>hueview report: " + html_escaped(command) + "</title>\n";
  h += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
  h += "<h1>" + html_escaped(command) + "</h1>\n";
  h += "<p>" + std::to_string(files.size()) + " conversions, " + std::to_string(warned) +
       " with warnings; the dry run ends with status " + std::to_string(status) + ".</p>\n";
  h += "<h2>Files</h2>\n<ol>\n";
  for (const ReportedFile& f : files) {
    h += "<li><a href=\"#file-" + std::to_string(f.number) + "\">" + html_escaped(f.path) +
         "</a>: " + html_escaped(f.verdict) +
         (f.warnings.empty() ? ""
                             : ", <span class=\"warn\">" + std::to_string(f.warnings.size()) +
                                   " warnings</span>") +
         "</li>\n";
  }
  h += "</ol>\n<h2>The dry run</h2>\n<pre>" + html_escaped(plan) + "</pre>\n";
  // Without JavaScript: a checkbox and a sibling selector hide the files
  // without warnings.
  h += "<input type=\"checkbox\" id=\"only-warned\"><label for=\"only-warned\">only files with "
       "warnings</label>\n";
  for (const ReportedFile& f : files) {
    h += "<section id=\"file-" + std::to_string(f.number) + "\" class=\"" +
         (f.warnings.empty() ? "clean" : "warned") + "\">\n";
    h += "<h2>" + std::to_string(f.number) + ". " + html_escaped(f.path) + "</h2>\n";
    h += "<p>" + html_escaped(f.verdict) + "</p>\n";
    if (!f.warnings.empty()) {
      h += "<ul class=\"warn\">\n";
      for (const std::string& w : f.warnings) h += "<li>" + html_escaped(w) + "</li>\n";
      h += "</ul>\n";
    }
    h += "<table>\n<tr><th>attribute</th><th>cells</th><th>becomes</th></tr>\n";
    for (unsigned a = 0; a < f.census.size(); ++a) {
      if (f.census[a].cells == 0) continue;
      const auto attribute = static_cast<uint8_t>(a);
      h += "<tr><td>" + swatch(attribute) + " " + html_escaped(attribute_description(attribute)) +
           "</td><td>" + std::to_string(f.census[a].cells) + "</td><td>" + swatch(f.becomes[a]) +
           " " + html_escaped(attribute_description(f.becomes[a])) + "</td></tr>\n";
    }
    h += "</table>\n<div class=\"pages\">\n";
    for (const ReportedFile::Picture& p : f.pictures) {
      const std::string what =
          "menu " + std::to_string(p.menu) + ", page " + std::to_string(p.page);
      h += "<p>" + what + "</p>\n";
      if (p.before.empty()) {
        h += "<p>no cells</p>\n";
        continue;
      }
      h += "<img src=\"" + p.before + "\" alt=\"" + what + " before\">";
      h += "<img src=\"" + p.after + "\" alt=\"" + what + " after\">\n";
    }
    h += "</div>\n</section>\n";
  }
  h += "</body>\n</html>\n";
  return h;
}

}  // namespace

std::string html_escaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

int run_report_mode(const std::string& dir, const std::vector<std::string>& hueshift_args,
                    dos::Output& out, dos::Output& err) {
  if (!make_directory(dir + "/images", err)) return 2;
  // Nothing of the report lands on a file the command reads: the files it
  // opens (its colour table, the files it converts) and the disk images it
  // would open.
  std::vector<FileIdentity> keep;
  keep_mapped_images(keep);
  ReportBuilder builder(dir, std::move(keep), err);
  dos::StringOutput plan;
  const int status = dry_run_on_host(hueshift_args, plan, &builder);
  out.write(plan.text().data(), plan.text().size());
  if (builder.failed()) return 2;
  std::string html = index_html(builder.files(), plan.text(), hueshift_args, status);
#ifdef _WIN32
  // The plan and the names are in the console's code page; the page says
  // it is UTF-8.
  std::string utf8;
  if (dos::utf8_from_wide(dos::wide_from_oem(html), utf8)) html = std::move(utf8);
#endif
  std::string error;
  const std::string index = dir + "/index.html";
  if (!write_host_file(index, std::vector<uint8_t>(html.begin(), html.end()), builder.keep(),
                       builder.written(), error)) {
    err.print("hueview: %s: %s\n", index.c_str(), error.c_str());
    return 2;
  }
  out.print("wrote %s\n", index.c_str());
  return status;
}

}  // namespace hueshift::view
