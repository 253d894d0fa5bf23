// PNG images as a PageOutput (hueview --png, and the report's pictures):
// one image per page, DIR/STEM-mM-pP.png, the original beside the result
// when asked and a map is applied. No image is written over a file being
// viewed, nor over an image written before in the run.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dos/output.h"
#include "view/host/image_file.h"
#include "view/page/page_output.h"

namespace hueshift::view {

struct PngSettings {
  std::string dir;
  int scale = 1;
  bool side_by_side = false;
  bool blink_as_bright = false;
};

class PngOutput final : public PageOutput {
 public:
  // `inputs` are the files being viewed, `images` the images written so far
  // in the run (both outlive the output). Says "  wrote PATH" (or why a page
  // has no image) on `out`, a failure on `err`.
  PngOutput(PngSettings settings, const std::vector<FileIdentity>& inputs,
            std::vector<FileIdentity>& images, dos::Output& out, dos::Output& err)
      : settings_(std::move(settings)), inputs_(inputs), images_(images), out_(out), err_(err) {}

  // The stem of the next file's images (png_names.h).
  void set_stem(std::string stem) { stem_ = std::move(stem); }
  bool failed() const { return failed_; }
  // The file name (without the directory) of the last page's image, "" when
  // it has none.
  const std::string& last_name() const { return last_name_; }

  void on_page(const DrawnPage& page) override;

 private:
  PngSettings settings_;
  const std::vector<FileIdentity>& inputs_;
  std::vector<FileIdentity>& images_;
  dos::Output& out_;
  dos::Output& err_;
  std::string stem_;
  std::string last_name_;
  std::vector<uint8_t> png_;
  bool failed_ = false;
};

}  // namespace hueshift::view
