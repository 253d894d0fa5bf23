/*
 * Each drawn page becomes one PNG in the output directory: on_page builds the path, renders into
 * the reused buffer png_, then writes the file, with inputs_ and images_ naming the files it must
 * not replace. A failure is printed and sets failed_, and does not stop later pages. last_name_ is
 * cleared first and set only after a successful write, so it stays empty when the latest page left
 * no image.
 */
#include "view/png_output.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "view/png_names.h"

namespace hueshift::view {

std::vector<FileIdentity> host_identities(const std::vector<std::string>& files) {
  std::vector<FileIdentity> identities;
  for (const std::string& file : files) {
    struct stat st {};
    // A file that cannot be examined is skipped, so the result can be shorter than `files` and
    // positions need not match.
    if (::stat(file.c_str(), &st) == 0) {
      identities.push_back({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
    }
  }
  return identities;
}

bool make_directory(const std::string& path, dos::Output& err) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    err.print("hueview: %s: not a directory\n", path.c_str());
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) {
    err.print("hueview: %s: %s\n", path.c_str(), error.message().c_str());
    return false;
  }
  return true;
}

void PngOutput::on_page(const DrawnPage& page) {
  last_name_.clear();
  const std::string path =
      image_path(settings_.dir, stem_, page.record->menu_number, page.page_number);
  const bool beside = settings_.side_by_side && page.mapped;
  const PageImage& first = beside ? page.original : page.result;
  if (first.rows == 0 || first.columns == 0) {
    // A page without cells has no picture; that is no fault of the file.
    const std::string line = "  " + path + ": not written, the page has no cells\n";
    out_.write(line.data(), line.size());
    return;
  }
  std::string error;
  if (!render_page_png(first, beside ? &page.result : nullptr, settings_.blink_as_bright,
                       settings_.scale, png_, error) ||
      !write_host_file(path, png_, inputs_, images_, error)) {
    err_.print("hueview: %s: %s\n", path.c_str(), error.c_str());
    failed_ = true;
    return;
  }
  // Drops the directory and one separator, so image_path must put exactly those before the name.
  last_name_ = path.substr(settings_.dir.size() + 1);
  const std::string line = "  wrote " + path + "\n";
  out_.write(line.data(), line.size());
}

}  // namespace hueshift::view
