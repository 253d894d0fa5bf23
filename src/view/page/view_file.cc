#include "view/page/view_file.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <memory>

#include "dos/wrap/read_only_dos.h"
#include "view/host/host_file.h"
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

// The drive letter of `file` when it names a DOS drive ("G:\\X.MEN",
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

// Chooses the pages, maps them and hands them on; notes whether the menu
// and page asked for were there.
class PageReader final : public ScanVisitor {
 public:
  PageReader(PageChoice choice, const colour::AttributeMap* map, PageOutput& output)
      : choice_(choice), map_(map), output_(output), mapped_(std::make_unique<PageBytes>()) {}

  bool page_found() const { return page_found_; }

  std::string missing_line(const Verdict& verdict) const {
    const bool unread = (verdict.code == work::kCannotOpen && !verdict.read_only) ||
                        verdict.code == work::kCannotSeekToEof ||
                        verdict.code == work::kCannotSeekToBof;
    if (unread) return "";
    const bool read_through = verdict.piece == Piece::kNone;
    const std::string before_stop = " before the point where hueshift would stop";
    if (choice_.menu != 0 && !menu_found_) {
      const std::string no = "no menu " + std::to_string(choice_.menu);
      if (!read_through) {
        return no + before_stop + " (" + count(verdict.records, "menu", "menus") + " read)";
      }
      return no + ": the file has " + count(records_, "menu", "menus");
    }
    if (choice_.page != 0 && !page_found_ && most_pages_ < choice_.page) {
      const std::string no = "no page " + std::to_string(choice_.page);
      if (!read_through) return no + before_stop;
      if (choice_.menu != 0) {
        return no + " in menu " + std::to_string(choice_.menu) + ": it has " +
               count(most_pages_, "page", "pages");
      }
      return no + ": no menu of the file has more than " + count(most_pages_, "page", "pages");
    }
    return "";
  }

  void on_record(const RecordInfo& record) override {
    ++records_;
    if (choice_.menu == 0 || choice_.menu == record.menu_number) {
      menu_found_ = menu_found_ || choice_.menu != 0;
      if (record.header.page_count > most_pages_) most_pages_ = record.header.page_count;
    }
    output_.on_record(record);
  }

  void on_page(const RecordInfo& record, uint16_t page_number, int32_t, const uint8_t* bytes,
               uint16_t length) override {
    if (choice_.menu != 0 && choice_.menu != record.menu_number) return;
    if (choice_.page != 0 && choice_.page != page_number) return;
    page_found_ = true;
    DrawnPage page;
    page.record = &record;
    page.page_number = page_number;
    page.original = PageImage{bytes, length, record.header.row_count, record.header.column_count};
    page.result = page.original;
    if (map_ != nullptr) {
      std::memcpy(mapped_->data(), bytes, length);
      colour::translate_attributes(*map_, mapped_->data(), length);
      page.result.bytes = mapped_->data();
      page.mapped = true;
    }
    output_.on_page(page);
  }

 private:
  PageChoice choice_;
  const colour::AttributeMap* map_;
  PageOutput& output_;
  std::unique_ptr<PageBytes> mapped_;
  unsigned records_ = 0;
  bool menu_found_ = false;
  bool page_found_ = false;
  unsigned most_pages_ = 0;  // of the records -m chooses (all without it)
};

}  // namespace

FileReading read_dos_file(dos::Dos& dos, const char* path, PageChoice choice,
                          const colour::AttributeMap* map, PageOutput& output, PageBytes& page) {
  FileReading reading;
  PageReader reader(choice, map, output);
  reading.verdict = scan_menu_file(dos, path, reader, page);
  reading.page_found = reader.page_found();
  reading.missing = reader.missing_line(reading.verdict);
  return reading;
}

FileReading read_view_file(const std::string& file, dos::Dos* drives, PageChoice choice,
                           const colour::AttributeMap* map, PageOutput& output, PageBytes& page) {
  FileReading reading;
  PageReader reader(choice, map, output);
  // The verdict asks what hueshift's open would meet: for writing, with
  // its locks and the image's chain checks.
  if (const char letter = unmapped_drive(drives, file); letter != 0) {
    reading.verdict.code = work::kCannotOpen;
    reading.verdict.refusal = dos::OpenRefusal::kDriveNotMapped;
    reading.verdict.refusal_detail = std::string(1, letter) + ":";
  } else if (on_mapped_drive(drives, file)) {
    // A file on a mapped drive, read through it.
    dos::DosFiles files(*drives);
    dos::ReadOnlyDos dos(files);
    reading.verdict = scan_menu_file(dos, file.c_str(), reader, page,
                                     dynamic_cast<dos::FileQuery*>(drives), file.c_str());
  } else {
    // The reader finds the file under a name of its own; the host path
    // stays the backend's business.
    HostFile source(file, "C:\\FILE");
    dos::ReadOnlyDos dos(source);
    reading.verdict = scan_menu_file(dos, "C:\\FILE", reader, page, &source, "C:\\FILE");
    reading.open_error = source.open_error();
  }
  reading.page_found = reader.page_found();
  reading.missing = reader.missing_line(reading.verdict);
  return reading;
}

}  // namespace hueshift::view
