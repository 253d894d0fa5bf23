// The in-place conversion of one menu or help file: record by record, every
// attribute byte of every page rewritten through the attribute map. Page by
// page through the page buffer, or, with a run buffer, in runs of pages (a
// small file read whole) with exactly the same results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/attribute_map.h"
#include "dos/dos.h"
#include "dos/find_record.h"
#include "dos/output.h"
#include "menufile/menu_header.h"
#include "work/convert_error.h"
#include "work/page_buffer.h"
#include "work/run_buffer.h"
#include "work/work_file.h"

namespace hueshift::menufile {

class Converter {
 public:
  // All references must outlive the converter: `work` is the run's work
  // file (its current_path holds the directory of a walk), `find_record` the
  // transfer area whose entry convert_file converts, `map` is read only and
  // `page` is lent for the pages.
  Converter(dos::Dos& dos, dos::Output& out, work::WorkFile& work,
            const dos::FindRecord& find_record, const colour::AttributeMap& map,
            work::PageBuffer& page);
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Verbose: every header is dumped and every page reports its status.
  void set_verbose(bool verbose) { verbose_ = verbose; }

  // Lends the converter a run buffer (null: none, the default). With one,
  // a file that the buffer can grow to hold is read whole with one call,
  // and the span from its first page to the end of its last goes back with
  // one seek and one write (the headers and field tables between the pages
  // as they were read); a larger file is read record by record, as many
  // whole pages of a record per read as the buffer holds, each run written
  // back with one seek and one write. What a file, the output and the
  // result become is exactly what the page-by-page loop gives (the one used
  // without a run buffer), a failing or short read or write included: the
  // pages before the failing one converted and reported, the failing page
  // reported with its number, nothing after it touched. (A transfer stops
  // where the file ends or the host fails, moving the bytes before that
  // point, and fails outright only when that point is where it began; so
  // whichever call reaches the point, the same page fails. A write of a
  // whole file that stops in a header or field table fails the page after
  // it.) Only the calls differ, and a stop is honoured after a write, not
  // between pages. `run` must outlive the converter.
  void set_run_buffer(work::RunBuffer* run) { run_ = run; }

  // The walker's on_file handler: appends the name in find_record to the
  // directory part of work.current_path (its first current_path_length
  // characters), prints the "File:" line, opens the file and converts all
  // its records. Returns kOk, or the first error (kCannotOpen,
  // kCannotSeekToEof, kCannotSeekToBof, kReadFailed, kWriteFailed,
  // kSeekFailed or kBadData); after such a failure the file stays open. When
  // dos.stop_requested() is set before the file, it returns kInterrupted
  // without a call; when it is set after a page has been written, it closes
  // the file and returns kInterrupted. The result is kept in error_code().
  work::ConvertError convert_file();

  // convert_file for the file `name` in `directory` (which ends with a
  // backslash, or is empty): what a walk would have left in current_path and
  // find_record, without a walk. The directory is cut at 255 characters.
  work::ConvertError convert_named_file(const char* directory, const char* name);

  // Converts the record at work.position. Returns kOk, kReadFailed,
  // kWriteFailed, kSeekFailed or kBadData, or kInterrupted when a stop is
  // requested after one of its pages.
  work::ConvertError convert_menu();
  // Reads and tests the header, reads the field table (read_record_header).
  // Returns kOk, kReadFailed or kBadData.
  work::ConvertError read_menu_header();
  // Reads, rewrites and reports one page. Returns kOk, kReadFailed,
  // kWriteFailed or kSeekFailed. A page longer than the page buffer is first
  // read through whole (check_whole_page), then goes through the buffer in
  // pieces, each one read, one seek and one write, with one status line for
  // the whole page.
  work::ConvertError convert_page();
  // For a page longer than the page buffer: reads it through from
  // work.position without writing, then seeks back there. Returns kOk,
  // kReadFailed (it cannot be read whole) or kSeekFailed.
  work::ConvertError check_whole_page();
  // Writes the `length` bytes just read, translated, back over themselves.
  // Returns kOk, kWriteFailed or kSeekFailed; kWriteFailed without any call
  // when `length` exceeds the page buffer.
  work::ConvertError rewrite_page(uint16_t length);
  // Prints the verbose dump of the header and the field table.
  void dump_menu_header();

  const MenuHeader& menu_header() const { return menu_header_; }
  // The result of the last convert_file.
  work::ConvertError error_code() const { return error_code_; }
  // The files handed to convert_file that it did not leave alone for a stop.
  uint32_t files_selected() const { return files_selected_; }
  // The record (from 1 in each file) and its page (from 1) last converted.
  uint16_t menu_number() const { return menu_number_; }
  uint16_t page_number() const { return page_number_; }

 private:
  // convert_file with the entry name `name` of at most `name_size` bytes.
  work::ConvertError convert_entry(const char* name, std::size_t name_size);
  // With a run buffer: reads the whole file (work.file_size bytes, at most
  // the buffer's size) with one call and converts its records from there.
  work::ConvertError convert_whole_file();
  // The bytes of the run buffer that a file's pages take up: from the
  // first byte of the first page of a size other than 0 to the end of the
  // last; empty (end 0) when there is none.
  struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
  };
  // Translates, in the run buffer, every page of the file that lies wholly
  // in its first `present` bytes, record by record, as far as the records
  // can be taken from there; returns their span.
  Span translate_present_pages(std::size_t present);
  // How many pages of the record whose header was just taken lie wholly in
  // the first `present` bytes, when they begin at `start`.
  unsigned pages_present(std::size_t present, std::size_t start) const;
  // With a run buffer: the pages of the record whose header was just read,
  // as many whole ones per read as the buffer holds.
  work::ConvertError convert_pages_in_runs();
  // Seeks to `start`, translates the `count` pages of `page_size` bytes at
  // `data` and writes them with one call, reporting each page that was
  // written whole and the first that was not. Returns kOk, kSeekFailed or
  // kWriteFailed.
  work::ConvertError write_run(uint8_t* data, int32_t start, unsigned count, uint16_t page_size);
  // Advances page_number and prints its status line when verbose or
  // `failed`.
  void report_page(const char* status, bool failed);

  dos::Dos& dos_;
  dos::Output& out_;
  work::WorkFile& work_;
  const dos::FindRecord& find_record_;
  const colour::AttributeMap& map_;
  work::PageBuffer& page_;
  work::RunBuffer* run_ = nullptr;
  bool verbose_ = false;
  work::ConvertError error_code_ = work::kOk;
  uint32_t files_selected_ = 0;
  uint16_t menu_number_ = 0;
  uint16_t page_number_ = 0;
  MenuHeader menu_header_{};
  FieldTable field_table_{};
};

}  // namespace hueshift::menufile
