// What the report (report_mode.h) gathers of a dry run's plan: every
// conversion with its folder, attribute census, what each attribute
// becomes, its warnings and its pages before and after; and the pages'
// images, each drawn once: a page whose cells were drawn before refers to
// that image, and a page whose cells before and after were both shown
// before refers to that showing. The images are encoded together at the
// end (png_batch.h), on as many threads as the processors allow.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "colour/attribute_map.h"
#include "dos/output.h"
#include "view/dry_run/dry_run.h"
#include "view/host/image_file.h"
#include "view/page/png_batch.h"
#include "view/page/view_file.h"
#include "view/table/colour_census.h"
#include "view/table/colour_warnings.h"

namespace hueshift::view {

inline constexpr std::size_t kNoConversion = static_cast<std::size_t>(-1);

// One conversion of the plan, as the report shows it.
struct ReportedFile {
  std::size_t number = 0;  // from 1
  std::string path;        // its DOS path
  std::string folder;      // the path up to its last backslash, the backslash kept
  std::string verdict;
  ColourCensus census{};
  colour::AttributeMap becomes{};  // what each attribute became on these pages
  // Its warnings, their `files` and `first_file` the index of this
  // conversion in ReportBuilder::files().
  std::vector<ColourWarning> warnings;
  struct Picture {
    uint16_t menu = 0;
    uint16_t page = 0;
    std::string before;  // image names under the report, "" for a page without cells
    std::string after;
    // The conversion (index into files()) and picture whose before and
    // after this page repeats, or kNoConversion when it is shown here.
    std::size_t same_file = kNoConversion;
    std::size_t same_picture = 0;
  };
  std::vector<Picture> pictures;
  // The earlier conversion (index) whose every page this one repeats,
  // before and after, or kNoConversion.
  std::size_t same_as = kNoConversion;
};

class ReportBuilder final : public PlannedFiles {
 public:
  // The images go to `dir`/images/; failures are told on `err`. `keep`:
  // the host files that no file of the report may replace, to which the
  // files the command opens are added.
  ReportBuilder(std::string dir, std::vector<FileIdentity> keep, dos::Output& err)
      : dir_(std::move(dir)), err_(err), keep_(std::move(keep)) {}

  void on_files_opened(const std::vector<dos::FileIdentity>& files) override;
  void on_planned_file(std::size_t number, const std::string& path, dos::Dos& before,
                       const char* before_path, dos::Dos& after, const char* after_path,
                       const std::string& verdict, const dos::FileIdentity* identity) override;
  void on_bad_specification(const std::string& argument, const std::string& reason) override;

  // Encodes and writes every image, never over one of keep(); false (the
  // failure told on `err`) when one cannot be. `written` gets the files
  // written.
  bool write_images(std::vector<FileIdentity>& written);

  const std::vector<ReportedFile>& files() const { return files_; }
  const std::vector<FileIdentity>& keep() const { return keep_; }
  // "ARGUMENT: REASON" of a specification the run refused, or "".
  const std::string& bad_specification() const { return bad_specification_; }
  std::size_t images() const { return jobs_.size(); }

 private:
  // The name of the image of `page`'s cells: the one drawn before for the
  // same cells, or a new one (`name`) drawn at the end.
  std::string image_of(const StoredPage& page, const std::string& name);

  std::string dir_;
  dos::Output& err_;
  std::vector<FileIdentity> keep_;
  std::unique_ptr<PageBytes> page_ = std::make_unique<PageBytes>();
  std::vector<ReportedFile> files_;
  std::string bad_specification_;
  std::vector<PngJob> jobs_;
  std::vector<std::string> job_names_;
  std::unordered_map<std::string, std::string> images_;  // cells -> image name
  // The cells before and after of a page shown -> (conversion, picture).
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> shown_;
  // Every page of a conversion, before and after -> the conversion.
  std::unordered_map<std::string, std::size_t> whole_files_;
};

}  // namespace hueshift::view
