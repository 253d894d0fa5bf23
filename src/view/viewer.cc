#include "view/viewer.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "colour/attribute_map.h"
#include "view/host_file.h"
#include "view/listing.h"
#include "view/menu_scan.h"
#include "view/png_page.h"
#include "view/terminal_page.h"
#include "view/view_map.h"
#include "work/convert_error.h"

namespace hueshift::view {

namespace {

std::string base_name(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Draws and writes the pages of one file as the reader hands them over.
class PageShower final : public ScanVisitor {
 public:
  PageShower(const ViewOptions& options, const ViewEnvironment& environment,
             const colour::AttributeMap* map, std::string file,
             const std::vector<FileIdentity>& inputs, dos::Output& out, dos::Output& err)
      : options_(options),
        style_{environment.colour, options.bright_background},
        map_(map),
        file_(std::move(file)),
        out_(out),
        err_(err),
        mapped_(std::make_unique<PageBytes>()),
        inputs_(inputs) {}

  bool png_failed() const { return png_failed_; }

  void on_record(const RecordInfo& record) override {
    const std::string line = "  " + record_line(record) + "\n";
    out_.write(line.data(), line.size());
  }

  void on_page(const RecordInfo& record, uint16_t page_number, int32_t, const uint8_t* bytes,
               uint16_t length) override {
    if (options_.menu != 0 && options_.menu != record.menu_number) return;
    if (options_.page != 0 && options_.page != page_number) return;
    if (!options_.show && options_.png_dir.empty()) return;

    const PageImage original{bytes, length, record.header.row_count, record.header.column_count};
    PageImage result = original;
    if (map_ != nullptr) {
      std::memcpy(mapped_->data(), bytes, length);
      colour::translate_attributes(*map_, mapped_->data(), length);
      result.bytes = mapped_->data();
    }
    const PageImage& main = map_ != nullptr ? result : original;
    const PageImage* beside = options_.side_by_side && map_ != nullptr ? &result : nullptr;
    const PageImage& first = beside != nullptr ? original : main;

    const std::string where =
        "menu " + std::to_string(record.menu_number) + ", page " + std::to_string(page_number);
    if (options_.show) {
      std::string text = "  " + where + ":\n";
      draw_page(text, first, beside, style_);
      out_.write(text.data(), text.size());
    }
    if (!options_.png_dir.empty()) write_png(record, page_number, first, beside);
  }

 private:
  void write_png(const RecordInfo& record, uint16_t page_number, const PageImage& first,
                 const PageImage* beside) {
    const std::string path = options_.png_dir + "/" + file_ + "-m" +
                             std::to_string(record.menu_number) + "-p" +
                             std::to_string(page_number) + ".png";
    std::string error;
    if (first.rows == 0 || first.columns == 0) {
      // A page without cells has no picture; that is no fault of the file.
      const std::string line = "  " + path + ": not written, the page has no cells\n";
      out_.write(line.data(), line.size());
      return;
    }
    if (!render_page_png(first, beside, options_.bright_background, options_.png_scale, png_,
                         error) ||
        !write_host_file(path, png_, inputs_, error)) {
      err_.print("hueview: %s: %s\n", path.c_str(), error.c_str());
      png_failed_ = true;
      return;
    }
    const std::string line = "  wrote " + path + "\n";
    out_.write(line.data(), line.size());
  }

  const ViewOptions& options_;
  TerminalStyle style_;
  const colour::AttributeMap* map_;
  std::string file_;
  dos::Output& out_;
  dos::Output& err_;
  std::unique_ptr<PageBytes> mapped_;
  std::vector<uint8_t> png_;
  const std::vector<FileIdentity>& inputs_;
  bool png_failed_ = false;
};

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

}  // namespace

int run_view(const ViewOptions& options, const ViewEnvironment& environment, dos::Output& out,
             dos::Output& err) {
  colour::AttributeMap map = colour::default_attribute_map();
  const colour::AttributeMap* shown_map = nullptr;
  if (!options.map_path.empty()) {
    if (!load_view_map(options.map_path, map, err)) return kViewFailed;
    shown_map = &map;
  } else if (options.mono) {
    shown_map = &map;
  }
  if (!options.png_dir.empty() && !make_directory(options.png_dir, err)) return kViewFailed;

  // No image is ever written over one of the files being viewed.
  std::vector<FileIdentity> inputs;
  for (const std::string& file : options.files) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
      inputs.push_back({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
    }
  }

  auto page = std::make_unique<PageBytes>();
  bool all_clean = true;
  bool png_failed = false;
  for (const std::string& file : options.files) {
    const std::string heading = file + "\n";
    out.write(heading.data(), heading.size());

    // The reader finds the file under a name of its own; the host path
    // stays the backend's business.
    HostFile source(file, "C:\\FILE");
    dos::ReadOnlyDos dos(source);
    PageShower shower(options, environment, shown_map, base_name(file), inputs, out, err);
    const Verdict verdict = scan_menu_file(dos, "C:\\FILE", shower, *page);
    const std::string line = "  " + verdict_line(verdict, source.open_error()) + "\n";
    out.write(line.data(), line.size());
    all_clean = all_clean && verdict.code == work::kOk;
    png_failed = png_failed || shower.png_failed();
  }
  if (png_failed) return kViewFailed;
  return all_clean ? kViewClean : kViewWouldStop;
}

}  // namespace hueshift::view
