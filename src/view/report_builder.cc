/*
 * For each planned conversion the file is read before and after, the two page lists are compared
 * cell by cell, and the result is stored as a ReportedFile. Three maps remember the images, page
 * pairs and whole conversions seen so far, so later repeats refer to the first showing by index.
 * Images are only queued while the plan runs; write_images encodes and writes them afterwards,
 * when keep_ holds the files opened.
 */
#include "view/report_builder.h"

#include <algorithm>

#include "view/kept_files.h"
#include "view/page/page_store.h"
#include "view/page/png_names.h"
#include "view/page/png_page.h"

namespace hueshift::view {

namespace {

// The images encoded at once: enough to keep every processor busy, few
// enough that their PNGs need little memory before they are written.
constexpr std::size_t kImagesAtOnce = 512;

// A key that tells pages apart by their cells: the grid's size and bytes.
std::string cells_key(const StoredPage& page) {
  // The size goes first because equal bytes can form different grids: 1 x 80 and 2 x 40 cells both
  // take 160 bytes.
  std::string key;
  key.reserve(page.bytes.size() + 2);
  key += static_cast<char>(page.rows);
  key += static_cast<char>(page.columns);
  key.append(page.bytes.begin(), page.bytes.end());
  return key;
}

std::string folder_of(const std::string& path) {
  // "C:\A\B.MEN" gives "C:\A\"; a path without a backslash gives an empty folder.
  const std::size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string ReportBuilder::image_of(const StoredPage& page, const std::string& name) {
  if (page.rows == 0 || page.columns == 0) return "";
  const auto [at, added] = images_.try_emplace(cells_key(page), name);
  if (!added) return at->second;
  PngJob job;
  std::string error;
  // A failure here is kept in the job and reported by write_images. jobs_ and job_names_ grow
  // together, since they are matched by index.
  if (!page_cells(page.image(), nullptr, false, 1, job.cells, error)) job.error = error;
  jobs_.push_back(std::move(job));
  job_names_.push_back(name);
  return name;
}

void ReportBuilder::on_planned_file(std::size_t number, const std::string& path, dos::Dos& before,
                                    const char* before_path, dos::Dos& after,
                                    const char* after_path, const std::string& verdict,
                                    const dos::FileIdentity* /*identity*/) {
  ReportedFile file;
  file.number = number;
  file.path = path;
  file.folder = folder_of(path);
  file.verdict = verdict;
  colour::reset_attribute_map(file.becomes);
  PageStore was;
  PageStore is;
  CensusOutput census(file.census);
  // One reading of the old file feeds both the stored pages and the census.
  PageOutputs reading;
  reading.add(was);
  reading.add(census);
  read_dos_file(before, before_path, {}, nullptr, reading, *page_);
  read_dos_file(after, after_path, {}, nullptr, is, *page_);
  const std::size_t index = files_.size();
  std::string whole;
  // Pages the conversion did not reach stay as they were.
  const std::size_t pages = std::min(was.pages().size(), is.pages().size());
  for (std::size_t p = 0; p < pages; ++p) {
    const StoredPage& old_page = was.pages()[p];
    const StoredPage& new_page = is.pages()[p];
    // Attributes are the odd bytes of the character and attribute pairs. An attribute met again
    // overwrites its earlier entry, so the last cell decides.
    for (std::size_t at = 1; at < old_page.bytes.size() && at < new_page.bytes.size(); at += 2) {
      file.becomes[old_page.bytes[at]] = new_page.bytes[at];
    }
    ReportedFile::Picture picture;
    picture.menu = old_page.menu;
    picture.page = old_page.page;
    const std::string pair = cells_key(old_page) + '\n' + cells_key(new_page);
    // The length in front of each pair keeps the page boundaries in the key, so different
    // divisions into pages cannot run together into the same text.
    whole += std::to_string(pair.size()) + ':' + pair;
    // The position is taken before the picture is added, so it is the index this picture is about
    // to get.
    const auto [shown, first] = shown_.try_emplace(pair, index, file.pictures.size());
    if (!first) {
      picture.same_file = shown->second.first;
      picture.same_picture = shown->second.second;
    }
    const std::string stem = "images/" + std::to_string(number) + "-m" +
                             std::to_string(old_page.menu) + "-p" + std::to_string(old_page.page);
    picture.before = image_of(old_page, stem + "-before.png");
    picture.after = image_of(new_page, stem + "-after.png");
    file.pictures.push_back(picture);
  }
  // Conversions without pages all have an empty key and would otherwise count as repeats of one
  // another.
  if (pages > 0) {
    const auto [same, first] = whole_files_.try_emplace(whole, index);
    if (!first) file.same_as = same->second;
  }
  std::vector<StoredPage> shown(was.pages().begin(), was.pages().begin() + pages);
  file.warnings = find_colour_warnings(shown, file.becomes);
  for (ColourWarning& w : file.warnings) {
    w.files.assign(1, index);
    w.first_file = index;
  }
  files_.push_back(std::move(file));
}

void ReportBuilder::on_files_opened(const std::vector<dos::FileIdentity>& files) {
  keep_identified_files(files, keep_);
}

void ReportBuilder::on_bad_specification(const std::string& argument, const std::string& reason) {
  bad_specification_ = argument + ": " + reason;
}

bool ReportBuilder::write_images(std::vector<FileIdentity>& written) {
  for (std::size_t first = 0; first < jobs_.size(); first += kImagesAtOnce) {
    const std::size_t last = std::min(jobs_.size(), first + kImagesAtOnce);
    encode_png_jobs(jobs_, first, last);
    for (std::size_t i = first; i < last; ++i) {
      PngJob& job = jobs_[i];
      const std::string path = join_host_path(dir_, job_names_[i]);
      std::string error = job.error;
      if (!error.empty() || !write_host_file(path, job.png, keep_, written, error)) {
        err_.print("hueview: %s: %s\n", path.c_str(), error.c_str());
        return false;
      }
      // Frees the cells and the PNG but keeps the element, so images() still gives the full count.
      job = PngJob{};
    }
  }
  return true;
}

}  // namespace hueshift::view
