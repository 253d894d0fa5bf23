#include "view/viewer.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "colour/attribute_map.h"
#include "dos/posix/host_dos.h"
#include "dos/wrap/read_only_dos.h"
#include "view/colour_census.h"
#include "view/host_file.h"
#include "view/listing.h"
#include "view/menu_scan.h"
#include "view/png_names.h"
#include "view/png_page.h"
#include "view/table_skeleton.h"
#include "view/terminal_page.h"
#include "view/view_map.h"
#include "work/convert_error.h"

namespace hueshift::view {

namespace {

std::string count(unsigned long n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

// True when `file` names a file on a drive that `drives` maps ("D:\X.MEN",
// "d:x.men").
bool on_mapped_drive(dos::Dos* drives, const std::string& file) {
  if (drives == nullptr || file.size() < 3 || file[1] != ':') return false;
  const char letter =
      static_cast<char>(file[0] >= 'a' && file[0] <= 'z' ? file[0] - 'a' + 'A' : file[0]);
  if (letter < 'A' || letter > 'Z') return false;
  std::array<char, 80> directory{};
  return drives->sys_current_directory(directory.data(), static_cast<uint16_t>(letter - 'A' + 1)) ==
         0;
}

// The drive letter of `file` when it names a DOS drive ("G:\X.MEN",
// "g:x.men") that `drives` does not map and no host file has that name;
// 0 otherwise.
char unmapped_drive(dos::Dos* drives, const std::string& file) {
  if (drives == nullptr || file.size() < 2 || file[1] != ':') return 0;
  const char letter =
      static_cast<char>(file[0] >= 'a' && file[0] <= 'z' ? file[0] - 'a' + 'A' : file[0]);
  if (letter < 'A' || letter > 'Z' || on_mapped_drive(drives, file)) return 0;
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? 0 : letter;
}

// In the skeleton's notes every line names its file.
std::string about_file(bool skeleton, const std::string& file) {
  return skeleton ? "hueview: " + file + ": " : "  ";
}

// What the run does with every file.
struct FileWork {
  bool list_records = true;        // a line per record
  ColourCensus* census = nullptr;  // count the attributes of the pages shown
  std::string image_stem;          // the name of its PNG images
};

// Reads one file's records and pages as the reader hands them over: lists
// the records, draws and writes the pages that -m/-p choose, counts their
// colours, and notes whether the menu and page asked for were there.
class PageShower final : public ScanVisitor {
 public:
  PageShower(const ViewOptions& options, const ViewEnvironment& environment,
             const colour::AttributeMap* map, FileWork work,
             const std::vector<FileIdentity>& inputs, std::vector<FileIdentity>& images,
             dos::Output& out, dos::Output& err)
      : options_(options),
        style_{environment.colour, options.bright_background},
        map_(map),
        work_(std::move(work)),
        out_(out),
        err_(err),
        mapped_(std::make_unique<PageBytes>()),
        inputs_(inputs),
        images_(images) {}

  bool png_failed() const { return png_failed_; }
  // Whether a page that -m/-p choose was read.
  bool page_found() const { return page_found_; }

  // The line saying that the menu or page asked for is not in the file, or
  // "" when it is (or when the file could not be read far enough to tell).
  std::string missing_line(const Verdict& verdict) const {
    const bool unread = (verdict.code == work::kCannotOpen && !verdict.read_only) ||
                        verdict.code == work::kCannotSeekToEof ||
                        verdict.code == work::kCannotSeekToBof;
    if (unread) return "";
    const bool read_through = verdict.piece == Piece::kNone;
    const std::string before_stop = " before the point where hueshift would stop";
    if (options_.menu != 0 && !menu_found_) {
      const std::string no = "no menu " + std::to_string(options_.menu);
      if (!read_through) {
        return no + before_stop + " (" + count(verdict.records, "menu", "menus") + " read)";
      }
      return no + ": the file has " + count(records_, "menu", "menus");
    }
    if (options_.page != 0 && !page_found_ && most_pages_ < options_.page) {
      const std::string no = "no page " + std::to_string(options_.page);
      if (!read_through) return no + before_stop;
      if (options_.menu != 0) {
        return no + " in menu " + std::to_string(options_.menu) + ": it has " +
               count(most_pages_, "page", "pages");
      }
      return no + ": no menu of the file has more than " + count(most_pages_, "page", "pages");
    }
    return "";
  }

  void on_record(const RecordInfo& record) override {
    ++records_;
    if (options_.menu == 0 || options_.menu == record.menu_number) {
      menu_found_ = menu_found_ || options_.menu != 0;
      if (record.header.page_count > most_pages_) most_pages_ = record.header.page_count;
    }
    if (!work_.list_records) return;
    const std::string line = "  " + record_line(record) + "\n";
    out_.write(line.data(), line.size());
  }

  void on_page(const RecordInfo& record, uint16_t page_number, int32_t, const uint8_t* bytes,
               uint16_t length) override {
    if (options_.menu != 0 && options_.menu != record.menu_number) return;
    if (options_.page != 0 && options_.page != page_number) return;
    page_found_ = true;
    if (!options_.show && options_.png_dir.empty() && work_.census == nullptr) return;

    const PageImage original{bytes, length, record.header.row_count, record.header.column_count};
    PageImage result = original;
    if (map_ != nullptr) {
      std::memcpy(mapped_->data(), bytes, length);
      colour::translate_attributes(*map_, mapped_->data(), length);
      result.bytes = mapped_->data();
    }
    const PageImage& main = map_ != nullptr ? result : original;
    if (work_.census != nullptr) {
      count_page_colours(record, page_number, main.bytes, length, *work_.census);
    }
    const PageImage* beside = options_.side_by_side && map_ != nullptr ? &result : nullptr;
    const PageImage& first = beside != nullptr ? original : main;

    if (options_.show) {
      std::string text = "  menu " + std::to_string(record.menu_number) + ", page " +
                         std::to_string(page_number) + ":\n";
      draw_page(text, first, beside, style_);
      out_.write(text.data(), text.size());
    }
    if (!options_.png_dir.empty()) write_png(record, page_number, first, beside);
  }

 private:
  void write_png(const RecordInfo& record, uint16_t page_number, const PageImage& first,
                 const PageImage* beside) {
    const std::string path =
        image_path(options_.png_dir, work_.image_stem, record.menu_number, page_number);
    std::string error;
    if (first.rows == 0 || first.columns == 0) {
      // A page without cells has no picture; that is no fault of the file.
      const std::string line = "  " + path + ": not written, the page has no cells\n";
      out_.write(line.data(), line.size());
      return;
    }
    if (!render_page_png(first, beside, options_.bright_background, options_.png_scale, png_,
                         error) ||
        !write_host_file(path, png_, inputs_, images_, error)) {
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
  FileWork work_;
  dos::Output& out_;
  dos::Output& err_;
  std::unique_ptr<PageBytes> mapped_;
  std::vector<uint8_t> png_;
  const std::vector<FileIdentity>& inputs_;
  std::vector<FileIdentity>& images_;
  bool png_failed_ = false;
  unsigned records_ = 0;
  bool menu_found_ = false;
  bool page_found_ = false;
  unsigned most_pages_ = 0;  // of the records -m chooses (all without it)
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

void write_line(dos::Output& out, const std::string& text) {
  const std::string line = text + "\n";
  out.write(line.data(), line.size());
}

}  // namespace

int run_view(const ViewOptions& options, const ViewEnvironment& environment, dos::Output& out,
             dos::Output& err) {
  // A colour table is named as hueshift names it: on the drives hueshift
  // would see from here (those of HUESHIFT_DRIVES when it maps any).
  const bool mapped = environment.drives != nullptr;
  std::unique_ptr<dos::HostDos> drive_c;
  if (!mapped && (!options.check_table.empty() || !options.map_path.empty())) {
    drive_c = std::make_unique<dos::HostDos>(environment.drive_root);
  }
  dos::Dos* table_drives = mapped ? environment.drives : drive_c.get();
  if (!options.check_table.empty()) {
    return check_view_table(*table_drives, environment.drive_root, options.check_table, out,
                            mapped);
  }
  colour::AttributeMap map = colour::default_attribute_map();
  const colour::AttributeMap* shown_map = nullptr;
  if (!options.map_path.empty()) {
    if (!load_view_map(*table_drives, environment.drive_root, options.map_path, map, err, mapped)) {
      return kViewFailed;
    }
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
  const std::vector<std::string> stems = image_stems(options.files);
  std::vector<FileIdentity> images;

  const bool skeleton = options.table_skeleton;
  // The skeleton is the table text alone on standard output; what the
  // listing would say of a file goes to the error stream.
  dos::Output& notes = skeleton ? err : out;
  ColourCensus all_files{};

  auto page = std::make_unique<PageBytes>();
  bool all_clean = true;
  bool png_failed = false;
  bool missing = false;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& file = options.files[i];
    if (!skeleton) write_line(out, file);

    ColourCensus census{};
    FileWork work;
    work.list_records = !options.colours && !skeleton;
    work.census = options.colours || skeleton ? &census : nullptr;
    work.image_stem = stems[i];
    Verdict verdict;
    int open_error = 0;
    bool page_found = false;
    std::string missing_text;
    bool png_failed_here = false;
    if (const char letter = unmapped_drive(environment.drives, file); letter != 0) {
      write_line(notes, about_file(skeleton, file) + "\"cannot open\": drive " + letter +
                            ": is not mapped");
      all_clean = false;
      continue;
    }
    if (on_mapped_drive(environment.drives, file)) {
      // A file on a mapped drive, read through it.
      dos::DosFiles files(*environment.drives);
      dos::ReadOnlyDos dos(files);
      PageShower shower(options, environment, shown_map, work, inputs, images, out, err);
      // The verdict opens as hueshift does: for writing, with the image's
      // chain checks.
      verdict = scan_menu_file(dos, file.c_str(), shower, *page,
                               dynamic_cast<dos::FileQuery*>(environment.drives), file.c_str());
      page_found = shower.page_found();
      missing_text = shower.missing_line(verdict);
      png_failed_here = shower.png_failed();
    } else {
      // The reader finds the file under a name of its own; the host path
      // stays the backend's business.
      HostFile source(file, "C:\\FILE");
      dos::ReadOnlyDos dos(source);
      PageShower shower(options, environment, shown_map, work, inputs, images, out, err);
      verdict = scan_menu_file(dos, "C:\\FILE", shower, *page, &source, "C:\\FILE");
      open_error = source.open_error();
      page_found = shower.page_found();
      missing_text = shower.missing_line(verdict);
      png_failed_here = shower.png_failed();
    }

    if (options.colours) {
      for (unsigned a = 0; a < census.size(); ++a) {
        if (census[a].cells == 0) continue;
        write_line(out, colour_line(static_cast<uint8_t>(a), census[a], environment.colour,
                                    options.bright_background));
      }
      if (attributes_in_use(census) == 0 && page_found) {
        write_line(out, "  no attributes: the pages chosen hold no cells");
      }
    }
    merge_census(census, all_files);

    const std::string about = about_file(skeleton, file);
    if (!missing_text.empty()) {
      write_line(notes, about + missing_text);
      missing = true;
    }
    if (!skeleton || verdict.code != work::kOk) {
      write_line(notes, about + verdict_line(verdict, open_error));
    }
    all_clean = all_clean && verdict.code == work::kOk;
    png_failed = png_failed || png_failed_here;
  }

  if (options.colours && options.files.size() > 1) {
    write_line(out, "all " + count(options.files.size(), "file", "files") + ": " +
                        count(attributes_in_use(all_files), "attribute", "attributes") + " in use");
  }
  if (skeleton) {
    const Skeleton table = table_skeleton(all_files, options.files);
    out.write(table.text.data(), table.text.size());
    if (table.shortened) {
      write_line(err,
                 "hueview: the file names and cell counts are left out of the table's comments, "
                 "to keep it within hueshift's limit of 11616 bytes");
    }
  }
  if (png_failed || missing) return kViewFailed;
  return all_clean ? kViewClean : kViewWouldStop;
}

}  // namespace hueshift::view
