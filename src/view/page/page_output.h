// The one seam through which hueview's modes receive the pages they draw:
// the reader of a file (view_file.h) hands every chosen page to a
// PageOutput, as the file holds it and as the colour map leaves it. The
// terminal, the PNG images, the census, the report and the designer's
// canvas are outputs; a mode is the set of outputs it reads its files into.
#pragma once

#include <cstdint>
#include <vector>

#include "view/page/menu_scan.h"
#include "view/page/terminal_page.h"

namespace hueshift::view {

// One page of one record, before and after. `result` is `original` when no
// map is applied (`mapped` false); both have the record's rectangle.
struct DrawnPage {
  const RecordInfo* record = nullptr;
  uint16_t page_number = 0;  // 1-based
  PageImage original;
  PageImage result;
  bool mapped = false;
};

class PageOutput {
 public:
  PageOutput() = default;
  PageOutput(const PageOutput&) = delete;
  PageOutput& operator=(const PageOutput&) = delete;
  virtual ~PageOutput() = default;

  // Every accepted record of the file, chosen or not.
  virtual void on_record(const RecordInfo&) {}
  // Every page that -m/-p choose; the bytes live until the call returns.
  virtual void on_page(const DrawnPage& page) = 0;
};

// Hands every record and page to each of its outputs in turn.
class PageOutputs final : public PageOutput {
 public:
  void add(PageOutput& output) { outputs_.push_back(&output); }
  void on_record(const RecordInfo& record) override {
    for (PageOutput* output : outputs_) output->on_record(record);
  }
  void on_page(const DrawnPage& page) override {
    for (PageOutput* output : outputs_) output->on_page(page);
  }

 private:
  std::vector<PageOutput*> outputs_;
};

}  // namespace hueshift::view
