// Fuzz target: the converter on arbitrary file contents over the in-memory
// backend, with the built-in monochrome map or a map taken from the input.
//
// Input: a flags byte (bit 0: a map follows, bit 1: verbose), then, with bit
// 0, up to 256 map bytes (entries not given keep their own index), then the
// file's contents. No faults are injected, so every run ends in kOk (all
// records converted), kReadFailed (the file ends inside a record) or
// kBadData (a bad header).
//
// The file after the run is checked byte by byte against the file before:
// its length never changes; only bytes at odd offsets of pages change, and
// each one that does is the map's value of the old byte; headers and field
// tables never change. An independent walk over the old bytes then says
// exactly which pages are converted (all those before the failure) and what
// the run's result and output must be, and the new file must equal it.
// Each input is converted twice, page by page and with a run buffer (pages
// in runs, a small file read whole); both must give that outcome and the
// same output.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "colour/attribute_map.h"
#include "dos/output.h"
#include "dos/testing/memory_dos.h"
#include "fuzz_check.h"
#include "menufile/converter.h"
#include "work/convert_error.h"
#include "work/page_buffer.h"
#include "work/run_buffer.h"
#include "work/work_file.h"

namespace {

using hueshift::colour::AttributeMap;
using hueshift::work::ConvertError;
using hueshift::work::kPageBufferSize;

constexpr const char* kDirectory = "C:\\MENUS\\";
constexpr const char* kName = "MAIN.MEN";
constexpr const char* kPath = "C:\\MENUS\\MAIN.MEN";
constexpr std::size_t kHeaderSize = 16;

uint16_t word_at(const std::vector<uint8_t>& bytes, std::size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// What the conversion of `file` must give, worked out from the format alone.
struct Expected {
  std::vector<uint8_t> file;
  std::vector<bool> attribute;  // true at the odd offsets of pages
  ConvertError result = hueshift::work::kOk;
  std::string page_line;  // the failing page's status line, if any
};

Expected expect(const std::vector<uint8_t>& file, const AttributeMap& map) {
  Expected e;
  e.file = file;
  e.attribute.assign(file.size(), false);
  const std::size_t size = file.size();
  std::size_t at = 0;
  unsigned menu = 0;
  while (at < size) {
    ++menu;
    if (size - at < kHeaderSize) {
      e.result = hueshift::work::kReadFailed;
      return e;
    }
    const uint16_t page_size = word_at(file, at + 2);
    const uint16_t rows = static_cast<uint16_t>(word_at(file, at + 8) - word_at(file, at + 4) + 1);
    const uint16_t columns =
        static_cast<uint16_t>(word_at(file, at + 10) - word_at(file, at + 6) + 1);
    const unsigned page_count = file[at + 12];
    const unsigned field_count = file[at + 13];
    const bool acceptable = rows == file[at + 14] && columns == file[at + 15] &&
                            static_cast<uint16_t>(rows * columns * 2u) == page_size &&
                            field_count <= 128;
    at += kHeaderSize;
    if (!acceptable) {
      e.result = hueshift::work::kBadData;
      return e;
    }
    if (size - at < 3 * field_count) {
      e.result = hueshift::work::kReadFailed;
      return e;
    }
    at += 3 * field_count;
    for (unsigned page = 1; page <= page_count; ++page) {
      // Every page is converted whole or not at all: one that the file
      // cuts short is left as it was, also when it is longer than the
      // converter's buffer and goes through it in pieces.
      if (size - at < page_size) {
        e.result = hueshift::work::kReadFailed;
        char line[64];
        std::snprintf(line, sizeof line, "Menu%3u: Page%3u: failed to read\n", menu, page);
        e.page_line = line;
        return e;
      }
      std::size_t remaining = page_size;
      do {
        const std::size_t piece = remaining < kPageBufferSize ? remaining : kPageBufferSize;
        for (std::size_t i = 1; i < piece; i += 2) {
          e.file[at + i] = map[file[at + i]];
          e.attribute[at + i] = true;
        }
        at += piece;
        remaining -= piece;
      } while (remaining != 0);
    }
  }
  return e;
}

// Converts `before` with `map`, page by page or (with `run`) in runs of
// pages, checks the outcome against `expected`, and returns the output.
std::string check_conversion(const std::vector<uint8_t>& before, const AttributeMap& map,
                             bool verbose, hueshift::work::RunBuffer* run,
                             const Expected& expected) {
  hueshift::dos::MemoryDos dos;
  FUZZ_CHECK(dos.add_file(kPath, before));
  hueshift::dos::StringOutput out;
  hueshift::work::WorkFile work;
  const hueshift::dos::FindRecord find_record{};
  static hueshift::work::PageBuffer page;

  hueshift::menufile::Converter converter(dos, out, work, find_record, map, page);
  converter.set_verbose(verbose);
  converter.set_run_buffer(run);
  const ConvertError result = converter.convert_named_file(kDirectory, kName);

  const std::vector<uint8_t>* after_file = dos.file(kPath);
  FUZZ_CHECK(after_file != nullptr);
  const std::vector<uint8_t>& after = *after_file;

  // The invariants, stated on their own.
  FUZZ_CHECK(result == hueshift::work::kOk || result == hueshift::work::kReadFailed ||
             result == hueshift::work::kBadData);
  FUZZ_CHECK(after.size() == before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (after[i] != before[i]) {
      FUZZ_CHECK(expected.attribute[i]);
      FUZZ_CHECK(after[i] == map[before[i]]);
    }
  }

  // The exact outcome.
  FUZZ_CHECK(result == expected.result);
  FUZZ_CHECK(after == expected.file);
  FUZZ_CHECK(converter.error_code() == result);
  FUZZ_CHECK(converter.files_selected() == 1);
  FUZZ_CHECK(dos.open_handles() == (result == hueshift::work::kOk ? 0 : 1));
  FUZZ_CHECK((work.work_handle == hueshift::work::kNoHandle) == (result == hueshift::work::kOk));
  const std::string announce = std::string("\nFile: ") + kPath + "\n";
  if (!verbose) {
    FUZZ_CHECK(out.text() == announce + expected.page_line);
  } else {
    FUZZ_CHECK(out.text().compare(0, announce.size(), announce) == 0);
    const std::size_t tail = expected.page_line.size();
    FUZZ_CHECK(out.text().size() >= announce.size() + tail);
    FUZZ_CHECK(out.text().compare(out.text().size() - tail, tail, expected.page_line) == 0);
  }
  return out.text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::size_t at = 1;
  AttributeMap map = hueshift::colour::default_attribute_map();
  if ((flags & 0x01) != 0) {
    hueshift::colour::reset_attribute_map(map);
    for (std::size_t i = 0; i < map.size() && at < size; ++i) map[i] = data[at++];
  }
  const std::vector<uint8_t> before(data + at, data + size);
  const bool verbose = (flags & 0x02) != 0;
  const Expected expected = expect(before, map);

  // Page by page, then through a run buffer (every input fits in one, so
  // the file is read whole): both give the expected file and result, and
  // the same output line for line.
  static hueshift::work::RunBuffer run;
  const std::string by_page = check_conversion(before, map, verbose, nullptr, expected);
  FUZZ_CHECK(check_conversion(before, map, verbose, &run, expected) == by_page);
  return 0;
}
