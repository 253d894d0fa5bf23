/*
 * Renders each page handed over to a PNG and writes it under a name made from the stem, menu and
 * page, reporting on one of two outputs. A failed page does not stop the later ones, but failed()
 * stays true.
 */
#include "view/page/png_output.h"

#include "view/page/png_names.h"
#include "view/page/png_page.h"

namespace hueshift::view {

void PngOutput::on_page(const DrawnPage& page) {
  // Cleared first, so that the early returns leave no earlier page's name behind.
  last_name_.clear();
  const std::string path =
      image_path(settings_.dir, stem_, page.record->menu_number, page.page_number);
  // Without a map both pages would be the same picture.
  const bool beside = settings_.side_by_side && page.mapped;
  const PageImage& first = beside ? page.original : page.result;
  if (first.rows == 0 || first.columns == 0) {
    // A page without cells has no picture; that is no fault of the file.
    const std::string line = "  " + path + ": not written, the page has no cells\n";
    out_.write(line.data(), line.size());
    return;
  }
  std::string error;
  // The write is tried only once rendering has succeeded.
  if (!render_page_png(first, beside ? &page.result : nullptr, settings_.blink_as_bright,
                       settings_.scale, png_, error) ||
      !write_host_file(path, png_, inputs_, images_, error)) {
    err_.print("hueview: %s: %s\n", path.c_str(), error.c_str());
    failed_ = true;
    return;
  }
  last_name_ = path.substr(settings_.dir.size() + 1);
  const std::string line = "  wrote " + path + "\n";
  out_.write(line.data(), line.size());
}

}  // namespace hueshift::view
