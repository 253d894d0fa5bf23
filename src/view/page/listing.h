// The texts of hueview's dry run: one line per record and the file's
// verdict, in the words of hueshift's own error messages.
#pragma once

#include <string>

#include "dos/output.h"
#include "view/page/menu_scan.h"
#include "view/page/page_output.h"

namespace hueshift::view {

// "menu 1: rows 5-14, columns 20-59, 10 x 40, 5 fields, 2 pages, offset 0"
std::string record_line(const RecordInfo& record);

// Writes "  " and the record's line for every record it is handed.
class ListingOutput final : public PageOutput {
 public:
  explicit ListingOutput(dos::Output& out) : out_(out) {}
  void on_record(const RecordInfo& record) override {
    const std::string line = "  " + record_line(record) + "\n";
    out_.write(line.data(), line.size());
  }
  void on_page(const DrawnPage&) override {}

 private:
  dos::Output& out_;
};

// The verdict, without a line end:
//   "ok: hueshift would convert 3 menus, 4 pages"
//   "\"bad data\" at menu 3, offset 1234; hueshift would rewrite 4 pages before it"
//   "\"read failed\": the file ends inside menu 2, page 1 (offset 1625, 800 bytes, 12 there)"
//   "\"cannot open\": the file is read-only"
// `open_error` is the host's errno for a file hueview could not open (0 when
// unknown).
std::string verdict_line(const Verdict& verdict, int open_error);

// "\"cannot open\": the file is in use by another process", with the
// detail in brackets after it when there is one; for kDriveNotMapped the
// detail is the drive ("G:"): "\"cannot open\": drive G: is not mapped".
std::string refusal_line(dos::OpenRefusal refusal, const std::string& detail);

}  // namespace hueshift::view
