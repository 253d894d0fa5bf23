// The report's pages (report_mode.h), written from what ReportBuilder
// gathered: index.html opens with the command and the environment it ran
// in and a summary of the whole job (the blockers, every warning ranked by
// the cells it concerns, every attribute used with its cells, files and
// what it becomes, the folders), then the dry run's plan; one section per
// folder follows, each with its conversions. A job of more than
// kConversionsOnIndex conversions has each folder on a page of its own,
// folder-N.html, linked from the summary. No JavaScript: a checkbox and a
// sibling selector hide the conversions without warnings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "view/report_builder.h"

namespace hueshift::view {

inline constexpr std::size_t kConversionsOnIndex = 100;

struct ReportHeader {
  std::string command;           // the whole command, as typed
  const char* backup = nullptr;  // HUESHIFT_BACKUP, null when not set
  const char* drives = nullptr;  // HUESHIFT_DRIVES, null when not set
};

struct ReportPage {
  std::string name;  // below the report's folder: "index.html", "folder-1.html"
  std::string html;
};

// The pages, index.html first.
std::vector<ReportPage> report_pages(const ReportBuilder& report, const std::string& plan,
                                     const ReportHeader& header, int status);

// `text` with &, <, > and " written as HTML character references.
std::string html_escaped(const std::string& text);

// "1 warning", "2 warnings": `count` and `noun`, plural but for 1.
std::string counted(std::size_t count, const std::string& noun);

}  // namespace hueshift::view
