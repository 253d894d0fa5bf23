/*
 * Runs a hueshift command as a dry run with a ReportBuilder attached, then writes what the builder
 * gathered as images and HTML pages. The order matters: the images folder is made first, the files
 * to protect are handed to the builder before the dry run, and the page images go out before the
 * pages. One list of written files passes through both writing steps. A failure to write ends the
 * run with 2.
 */
#include "view/report_mode.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/drives/host_drives.h"
#include "driver/job_setup.h"
#include "view/dry_run/dry_run.h"
#include "view/host/image_file.h"
#include "view/kept_files.h"
#include "view/page/png_names.h"
#include "view/report_builder.h"
#include "view/report_html.h"

#ifdef _WIN32
#include "dos/win/win_names.h"
#endif

namespace hueshift::view {

// An empty word fails the plain test and so comes out as a pair of quotes; unquoted, it would
// vanish from the line.
std::string typed_command(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
#ifdef _WIN32
    const bool plain = !word.empty() && word.find_first_of(" \t\"&|<>^()") == std::string::npos;
    line += plain ? word : "\"" + word + "\"";
#else
    const bool plain =
        !word.empty() && word.find_first_of(" \t\n'\"\\$`*?[]{}()<>|&;#~!=%") == std::string::npos;
    if (plain) {
      line += word;
      continue;
    }
    line += '\'';
    // No escape works inside POSIX single quotes, so a quote closes the string, adds an escaped
    // quote and reopens it: it's becomes 'it'\''s'.
    for (const char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
#endif
  }
  return line;
}

int run_report_mode(const std::string& dir, const std::vector<std::string>& hueshift_args,
                    const std::vector<std::string>& command, dos::Output& out, dos::Output& err) {
  if (!make_directory(join_host_path(dir, "images"), err)) return 2;
  // Nothing of the report lands on a file the command reads: the files it
  // opens (its colour table, the files it converts) and the disk images it
  // would open.
  std::vector<FileIdentity> keep;
  keep_mapped_images(keep);
  ReportBuilder builder(dir, std::move(keep), err);
  dos::StringOutput plan;
  // The status does not stop the report: a job that is not clean still gets its pages, and the
  // status is returned at the end.
  const int status = dry_run_on_host(hueshift_args, plan, &builder);
  out.write(plan.text().data(), plan.text().size());
  std::vector<FileIdentity> written;
  if (!builder.write_images(written)) return 2;
  ReportHeader header;
  header.command = typed_command(command);
  header.backup = std::getenv(driver::kBackupVariable);
  header.drives = std::getenv(dos::kDrivesVariable);
  for (ReportPage& page : report_pages(builder, plan.text(), header, status)) {
#ifdef _WIN32
    // The plan and the names are in the console's code page; the page says
    // it is UTF-8.
    std::string utf8;
    // When the conversion fails, the page keeps the bytes it had.
    if (dos::utf8_from_wide(dos::wide_from_oem(page.html), utf8)) page.html = std::move(utf8);
#endif
    std::string error;
    const std::string path = join_host_path(dir, page.name);
    if (!write_host_file(path, std::vector<uint8_t>(page.html.begin(), page.html.end()),
                         builder.keep(), written, error)) {
      err.print("hueview: %s: %s\n", path.c_str(), error.c_str());
      return 2;
    }
    out.print("wrote %s\n", path.c_str());
  }
  return status;
}

}  // namespace hueshift::view
