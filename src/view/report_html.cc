/*
 * Turns the gathered conversions into complete HTML pages held in memory; writing them is left to
 * the caller. report_pages first lays out the conversions by folder, then builds the summary and
 * the folder parts from that one Layout, so that links and the anchors they lead to agree. With
 * few conversions everything goes on index.html, and with more than kConversionsOnIndex each
 * folder gets its own page. The helpers return HTML fragments, and text from paths, verdicts and
 * the command passes through html_escaped on its way in.
 */
#include "view/report_html.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <map>
#include <tuple>

#include "view/page/colour_names.h"

namespace hueshift::view {

namespace {

// The CSS colour of PC colour `c` in the VGA palette.
std::string css_colour(unsigned c) {
  const std::array<int, 3> rgb = vga_rgb(c);
  // Room for '#', six hex digits and the terminating zero.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(rgb[0]),
                static_cast<unsigned>(rgb[1]), static_cast<unsigned>(rgb[2]));
  return text;
}

// The low four bits give the text colour and bits 4 to 6 the background. Bit 7 is left out, as in
// the report's images, which are drawn without bright backgrounds: 0x9F has the colours of 0x1F,
// white on blue, and only its hex text differs.
std::string swatch(uint8_t a) {
  return "<span class=\"swatch\" style=\"color:" + css_colour(a & 0x0FU) +
         ";background:" + css_colour((a >> 4) & 0x07U) + "\">" + hex2(a) + "</span>";
}

std::string described(uint8_t a) {
  return swatch(a) + " " + html_escaped(attribute_description(a));
}

// The last rule hides sections only while they are later siblings of the checkbox. Wrapping the
// sections or the checkbox in another element would stop the filter from working.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1em 2em;background:#f4f4f4;color:#222}"
    "pre{background:#fff;border:1px solid #ccc;padding:.5em;overflow:auto}"
    ".swatch{font-family:monospace;padding:0 .3em}"
    "table{border-collapse:collapse}td,th{padding:.1em .6em;text-align:left;vertical-align:top}"
    ".warn{color:#900}.pages img{margin:.3em;border:1px solid #888;image-rendering:pixelated}"
    "h2.folder{border-top:4px solid #444;padding-top:.5em;margin-top:2em}"
    "section{border-top:2px solid #888;margin-top:1.5em}"
    "#only-warned:checked~section.clean{display:none}";

// Where every conversion and folder is shown: the folders in the order of
// their first conversion, and the page each is on.
struct Layout {
  bool split = false;
  std::vector<std::string> folders;
  std::vector<std::vector<std::size_t>> members;  // conversions (indices) of each folder
  std::vector<std::size_t> folder_of;             // the folder (index) of each conversion

  std::string page_of_folder(std::size_t folder) const {
    // Page numbers start at 1: folder 0 is on folder-1.html. Without a split every folder is on
    // index.html.
    return split ? "folder-" + std::to_string(folder + 1) + ".html" : "index.html";
  }
  // A link from page `from` to `anchor` on page `to`.
  static std::string href(const std::string& from, const std::string& to,
                          const std::string& anchor) {
    // Within a page the link is the bare anchor, such as "#file-3"; to another page it is
    // "folder-2.html#file-3".
    return (from == to ? "" : to) + "#" + anchor;
  }
};

// Conversions of one folder are brought together even when the plan has others between them.
// Folders A, B, A give folders {A, B}, members {0, 2} and {1}, and folder_of {0, 1, 0}.
Layout lay_out(const std::vector<ReportedFile>& files) {
  Layout layout;
  layout.split = files.size() > kConversionsOnIndex;
  std::map<std::string, std::size_t> known;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The value offered is the index the folder will get if it is new, so it must be taken before
    // the push below. The map serves only for lookup; its sorted order does not reach the report.
    const auto [at, added] = known.try_emplace(files[i].folder, layout.folders.size());
    if (added) {
      layout.folders.push_back(files[i].folder);
      layout.members.emplace_back();
    }
    layout.members[at->second].push_back(i);
    layout.folder_of.push_back(at->second);
  }
  return layout;
}

// Uses the conversion's number in the plan, not its index in the vector. The links and the
// section's id both call this, so they cannot drift apart.
std::string file_anchor(const ReportedFile& f) { return "file-" + std::to_string(f.number); }

std::string picture_anchor(const ReportedFile& f, const ReportedFile::Picture& p) {
  return file_anchor(f) + "-m" + std::to_string(p.menu) + "-p" + std::to_string(p.page);
}

// Searching backwards from position 0 can match only at the start, so this tests for the prefix
// "ok" and accepts whatever follows it.
bool converts(const std::string& verdict) { return verdict.rfind("ok", 0) == 0; }

// The job's warnings: those of every conversion, the same warning of
// several conversions made one, the most cells first.
std::vector<ColourWarning> job_warnings(const std::vector<ReportedFile>& files) {
  std::vector<ColourWarning> all;
  std::map<std::tuple<WarningKind, uint8_t, uint8_t, uint8_t>, std::size_t> known;
  for (const ReportedFile& f : files) {
    for (const ColourWarning& w : f.warnings) {
      // Warnings are the same when kind and all three attributes agree; the cell count and the
      // files are left out of the key because they are what gets merged.
      const auto [at, added] =
          known.try_emplace(std::make_tuple(w.kind, w.attribute, w.other, w.becomes), all.size());
      if (added) {
        all.push_back(w);
        continue;
      }
      ColourWarning& same = all[at->second];
      // With 10 cells in one conversion and 5 in another, the merged warning has 15 and lists
      // both. Its first_file stays that of the earlier conversion, which the summary links to.
      same.cells += w.cells;
      same.files.insert(same.files.end(), w.files.begin(), w.files.end());
    }
  }
  // A stable sort keeps warnings with equal cell counts in the order they were first met, so the
  // report does not vary between runs.
  std::stable_sort(all.begin(), all.end(), [](const ColourWarning& a, const ColourWarning& b) {
    return a.cells > b.cells;
  });
  return all;
}

// Leaves the body open: whoever uses it must append the closing body and html tags.
std::string head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         html_escaped(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
}

// The list of conversions `members` with their verdicts, linked from `page`.
std::string conversion_list(const std::vector<ReportedFile>& files,
                            const std::vector<std::size_t>& members, const std::string& page,
                            const std::string& to) {
  std::string h = "<ol>\n";
  for (const std::size_t i : members) {
    const ReportedFile& f = files[i];
    // The explicit value shows the conversion's own number. A folder may hold numbers 1 and 3,
    // which a plain ordered list would show as 1 and 2.
    h += "<li value=\"" + std::to_string(f.number) + "\"><a href=\"" +
         Layout::href(page, to, file_anchor(f)) + "\">" + html_escaped(f.path) +
         "</a>: " + html_escaped(f.verdict) +
         (f.warnings.empty()
              ? ""
              : ", <span class=\"warn\">" + counted(f.warnings.size(), "warning") + "</span>") +
         "</li>\n";
  }
  return h + "</ol>\n";
}

std::string file_section(const std::vector<ReportedFile>& files, const Layout& layout,
                         std::size_t index, const std::vector<std::string>& names) {
  const ReportedFile& f = files[index];
  const std::string page = layout.page_of_folder(layout.folder_of[index]);
  // Finds the page of the other conversion through its folder, so the link works whether or not
  // the report is split. The text is escaped here and must be passed in raw; anchors are built
  // from fixed words and numbers and go in as they are.
  const auto link_to = [&](std::size_t other, const std::string& anchor, const std::string& text) {
    return "<a href=\"" +
           Layout::href(page, layout.page_of_folder(layout.folder_of[other]), anchor) + "\">" +
           html_escaped(text) + "</a>";
  };
  // The class "clean" is what the style sheet's filter hides, so it must stay in step with whether
  // there are warnings.
  std::string h = "<section id=\"" + file_anchor(f) + "\" class=\"" +
                  (f.warnings.empty() ? "clean" : "warned") + "\">\n";
  h += "<h3>" + std::to_string(f.number) + ". " + html_escaped(f.path) + "</h3>\n";
  h += "<p>" + html_escaped(f.verdict) + "</p>\n";
  if (!f.warnings.empty()) {
    h += "<ul class=\"warn\">\n";
    for (const ColourWarning& w : f.warnings) {
      h += "<li>" + html_escaped(warning_line(w, names)) + "</li>\n";
    }
    h += "</ul>\n";
  }
  // A whole repeat keeps its verdict and warnings but not its table and pictures. The target is
  // the first conversion with these pages and so never a repeat itself: the link leads to a full
  // section.
  if (f.same_as != kNoConversion) {
    const ReportedFile& same = files[f.same_as];
    h += "<p>The same pages, before and after, as " +
         link_to(f.same_as, file_anchor(same), std::to_string(same.number) + ". " + same.path) +
         ".</p>\n</section>\n";
    return h;
  }
  h += "<table>\n<tr><th>attribute</th><th>cells</th><th>becomes</th></tr>\n";
  for (unsigned a = 0; a < f.census.size(); ++a) {
    if (f.census[a].cells == 0) continue;
    const auto attribute = static_cast<uint8_t>(a);
    h += "<tr><td>" + described(attribute) + "</td><td>" + std::to_string(f.census[a].cells) +
         "</td><td>" + described(f.becomes[a]) + "</td></tr>\n";
  }
  h += "</table>\n<div class=\"pages\">\n";
  for (const ReportedFile::Picture& p : f.pictures) {
    const std::string what = "menu " + std::to_string(p.menu) + ", page " + std::to_string(p.page);
    h += "<p id=\"" + picture_anchor(f, p) + "\">" + what + "</p>\n";
    // Tested before the repeat, because pages without cells can match an earlier one too and would
    // then show a link instead of "no cells".
    if (p.before.empty()) {
      h += "<p>no cells</p>\n";
    } else if (p.same_file != kNoConversion) {
      // The first showing of a pair cannot lie in a conversion that is a whole repeat, since its
      // pages would then have been shown earlier still. Its section therefore has the picture
      // anchor this link needs.
      const ReportedFile& same = files[p.same_file];
      const ReportedFile::Picture& shown = same.pictures[p.same_picture];
      h += "<p>as " +
           link_to(p.same_file, picture_anchor(same, shown),
                   std::to_string(same.number) + ". " + same.path + ", menu " +
                       std::to_string(shown.menu) + ", page " + std::to_string(shown.page)) +
           "</p>\n";
    } else {
      h += "<img src=\"" + p.before + "\" alt=\"" + what + " before\">";
      h += "<img src=\"" + p.after + "\" alt=\"" + what + " after\">\n";
    }
  }
  return h + "</div>\n</section>\n";
}

// The summary of the whole job, on index.html.
std::string summary(const ReportBuilder& report, const Layout& layout,
                    const std::vector<std::string>& names, int status) {
  const std::vector<ReportedFile>& files = report.files();
  std::size_t warned = 0;
  // Counts conversions that have warnings, not the warnings: one with three adds 1.
  for (const ReportedFile& f : files) warned += f.warnings.empty() ? 0 : 1;
  const std::string index = "index.html";
  const auto file_link = [&](std::size_t i) {
    return "<a href=\"" +
           Layout::href(index, layout.page_of_folder(layout.folder_of[i]), file_anchor(files[i])) +
           "\">" + std::to_string(files[i].number) + ". " + html_escaped(files[i].path) + "</a>";
  };
  std::string h = "<h2 id=\"summary\">The whole job</h2>\n";
  h += "<p>" + counted(files.size(), "conversion") + " in " +
       counted(layout.folders.size(), "folder") + ", " + std::to_string(warned) +
       " with warnings; the dry run ends with status " + std::to_string(status) + ".</p>\n";
  h += "<p>" + counted(report.images(), "page image") + ", each drawn once.</p>\n";

  h += "<h3>Blockers</h3>\n";
  // Collected apart from the page, because whether to open a list or to write "none" is known only
  // when all three sources have been gone through.
  std::string blockers;
  if (!report.bad_specification().empty()) {
    blockers +=
        "<li>bad file specification: " + html_escaped(report.bad_specification()) + "</li>\n";
  }
  std::map<std::string, std::size_t> times;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!converts(files[i].verdict)) {
      blockers += "<li>" + file_link(i) + ": " + html_escaped(files[i].verdict) + "</li>\n";
    }
    ++times[files[i].path];
  }
  // The map is sorted, so repeated selections are listed by path and each path once, however often
  // it was selected.
  for (const auto& [path, count] : times) {
    if (count > 1) {
      blockers += "<li>" + html_escaped(path) + ": selected " + std::to_string(count) +
                  " times, converted each time</li>\n";
    }
  }
  h += blockers.empty() ? "<p>none</p>\n" : "<ul class=\"warn\">\n" + blockers + "</ul>\n";

  h += "<h3>Warnings</h3>\n";
  const std::vector<ColourWarning> warnings = job_warnings(files);
  if (warnings.empty()) {
    h += "<p>none</p>\n";
  } else {
    h += "<ol class=\"warn\">\n";
    for (const ColourWarning& w : warnings) {
      h += "<li>" + html_escaped(warning_line(w, names)) + " (" + file_link(w.first_file) +
           ")</li>\n";
    }
    h += "</ol>\n";
  }

  h += "<h3>Attributes</h3>\n<table>\n<tr><th>attribute</th><th>cells</th><th>files</th>"
       "<th>becomes</th></tr>\n";
  // Totals by attribute over all conversions. `becomes` holds a set because the same attribute can
  // turn into different ones in different files.
  std::array<uint64_t, 256> cells{};
  std::array<std::size_t, 256> used_in{};
  std::array<std::bitset<256>, 256> becomes{};
  for (const ReportedFile& f : files) {
    for (unsigned a = 0; a < 256; ++a) {
      // An attribute the file does not use still has the value its map was reset to, and counting
      // it would list a change that no cell shows.
      if (f.census[a].cells == 0) continue;
      cells[a] += f.census[a].cells;
      ++used_in[a];
      becomes[a].set(f.becomes[a]);
    }
  }
  for (unsigned a = 0; a < 256; ++a) {
    if (cells[a] == 0) continue;
    std::string to;
    for (unsigned b = 0; b < 256; ++b) {
      // Results come out in ascending order without duplicates: 0x1F becoming 0x70 in two files
      // and 0x1E in a third is shown as 1E, then 70.
      if (becomes[a].test(b)) to += (to.empty() ? "" : "<br>") + described(static_cast<uint8_t>(b));
    }
    h += "<tr><td>" + described(static_cast<uint8_t>(a)) + "</td><td>" + std::to_string(cells[a]) +
         "</td><td>" + std::to_string(used_in[a]) + "</td><td>" + to + "</td></tr>\n";
  }
  h += "</table>\n";

  h += "<h3>Folders</h3>\n<ul>\n";
  for (std::size_t k = 0; k < layout.folders.size(); ++k) {
    std::size_t folder_warned = 0;
    for (const std::size_t i : layout.members[k])
      folder_warned += files[i].warnings.empty() ? 0 : 1;
    // The anchor matches the heading id that folder_part writes. Both add 1 to the folder's index
    // and must change together.
    h += "<li><a href=\"" +
         Layout::href(index, layout.page_of_folder(k), "folder-" + std::to_string(k + 1)) + "\">" +
         html_escaped(layout.folders[k]) +
         "</a>: " + counted(layout.members[k].size(), "conversion") + ", " +
         std::to_string(folder_warned) + " with warnings</li>\n";
  }
  return h + "</ul>\n";
}

// A folder's part: its heading, its conversions listed, then each one's
// section.
std::string folder_part(const std::vector<ReportedFile>& files, const Layout& layout, std::size_t k,
                        const std::vector<std::string>& names) {
  const std::string page = layout.page_of_folder(k);
  std::string h = "<h2 id=\"folder-" + std::to_string(k + 1) + "\" class=\"folder\">" +
                  html_escaped(layout.folders[k]) + "</h2>\n";
  // The list stands on the same page as the sections it leads to, so both page arguments are equal
  // and the links are bare anchors.
  h += conversion_list(files, layout.members[k], page, page);
  for (const std::size_t i : layout.members[k]) h += file_section(files, layout, i, names);
  return h;
}

// Without JavaScript: a checkbox and a sibling selector hide the
// conversions without warnings.
constexpr const char* kOnlyWarned =
    "<input type=\"checkbox\" id=\"only-warned\"><label for=\"only-warned\">only files with "
    "warnings</label>\n";

}  // namespace

std::string counted(std::size_t count, const std::string& noun) {
  // Only a count of 1 takes the singular, so zero reads "0 warnings". The plural just adds "s", so
  // irregular nouns do not fit.
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string html_escaped(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  // Each character is looked at once, so the ampersands put in are not escaped again: "a<b&c"
  // becomes "a&lt;b&amp;c". The single quote is left as it is, so attribute values must stand in
  // double quotes.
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

std::vector<ReportPage> report_pages(const ReportBuilder& report, const std::string& plan,
                                     const ReportHeader& header, int status) {
  const std::vector<ReportedFile>& files = report.files();
  const Layout layout = lay_out(files);
  std::vector<std::string> names;
  names.reserve(files.size());
  // Kept in the order of `files`, so the conversion indices held in the warnings are valid for
  // `names` too.
  for (const ReportedFile& f : files) names.push_back(f.path);

  // A null value means the variable is not set and is shown so; a variable set to nothing gives an
  // empty code element instead.
  const auto variable = [](const char* value) {
    return value == nullptr ? std::string("<i>not set</i>")
                            : "<code>" + html_escaped(value) + "</code>";
  };
  std::string h = head("hueview report: " + header.command);
  h += "<h1>hueview report</h1>\n<table>\n";
  h += "<tr><th>command</th><td><code>" + html_escaped(header.command) + "</code></td></tr>\n";
  h += "<tr><th>HUESHIFT_BACKUP</th><td>" + variable(header.backup) + "</td></tr>\n";
  h += "<tr><th>HUESHIFT_DRIVES</th><td>" + variable(header.drives) + "</td></tr>\n</table>\n";
  h += summary(report, layout, names, status);
  h += "<h2>The dry run</h2>\n<pre>" + html_escaped(plan) + "</pre>\n";

  std::vector<ReportPage> pages;
  if (!layout.split) {
    // Goes before all the folder parts, as the filter reaches only sections that follow it.
    h += kOnlyWarned;
    for (std::size_t k = 0; k < layout.folders.size(); ++k)
      h += folder_part(files, layout, k, names);
    pages.push_back({"index.html", h + "</body>\n</html>\n"});
    return pages;
  }
  // The index has no sections when the report is split, so it gets no checkbox.
  pages.push_back({"index.html", h + "</body>\n</html>\n"});
  for (std::size_t k = 0; k < layout.folders.size(); ++k) {
    std::string f = head("hueview report: " + layout.folders[k]);
    f += "<p><a href=\"index.html#summary\">the whole job</a></p>\n";
    // The filter works within one page only, so every folder page needs a checkbox of its own.
    f += kOnlyWarned;
    f += folder_part(files, layout, k, names);
    // The name comes from the same function the links use, so the caller must store the page under
    // it unchanged.
    pages.push_back({layout.page_of_folder(k), f + "</body>\n</html>\n"});
  }
  return pages;
}

}  // namespace hueshift::view
