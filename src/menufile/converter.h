// The in-place conversion of one menu or help file: record by record, page
// by page, every attribute byte rewritten through the attribute map.
#pragma once

#include <cstdint>

#include "colour/attribute_map.h"
#include "dos/dos.h"
#include "dos/output.h"
#include "driver/run_state.h"
#include "menufile/menu_header.h"

namespace hueshift::menufile {

class Converter {
 public:
  // All references must outlive the converter. `map` is read only.
  Converter(dos::Dos& dos, dos::Output& out, driver::RunState& run, const colour::AttributeMap& map,
            driver::PageBuffer& page);
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The walker's on_file handler: appends the name in run.find_record to the
  // directory part of run.current_path, prints the "File:" line, opens the
  // file and converts all its records. Returns 0, or the first ConvertError
  // (also stored in run.error_code); after a failure the file stays open.
  // When dos.stop_requested() is set before the file, it returns
  // kInterrupted without a call; when it is set after a page has been
  // written, it closes the file and returns kInterrupted.
  uint16_t convert_file();

  // Converts the record at run.position. Returns 0, 4, 5, 6 or 8, or
  // kInterrupted when a stop is requested after one of its pages.
  uint16_t convert_menu();
  // Reads and tests the header, reads the field table. Returns 0, 4 or 8.
  uint16_t read_menu_header();
  // Reads, rewrites and reports one page. Returns 0, 4, 5 or 6. A page longer
  // than the page buffer is first read through whole (check_whole_page),
  // then goes through the buffer in pieces, each one read, one seek and one
  // write, with one status line for the whole page.
  uint16_t convert_page();
  // For a page longer than the page buffer: reads it through from
  // run.position without writing, then seeks back there. Returns 0, 4 (it
  // cannot be read whole) or 6.
  uint16_t check_whole_page();
  // Writes the `length` bytes just read, translated, back over themselves.
  // Returns 0, 5 or 6; 5 without any call when `length` exceeds the page
  // buffer.
  uint16_t rewrite_page(uint16_t length);
  // Prints the verbose dump of the header and the field table.
  void dump_menu_header();

  const MenuHeader& menu_header() const { return menu_header_; }

 private:
  dos::Dos& dos_;
  dos::Output& out_;
  driver::RunState& run_;
  const colour::AttributeMap& map_;
  driver::PageBuffer& page_;
  MenuHeader menu_header_{};
  FieldTable field_table_{};
};

}  // namespace hueshift::menufile
