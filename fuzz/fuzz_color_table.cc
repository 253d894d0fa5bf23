// Fuzz target: the colour table loader on arbitrary text.
//
// The input is the whole colour table file, read through the in-memory
// backend. The loader's result, the map it leaves and its output are checked
// against a separate reading of the table's rules: ';' opens a comment up to
// CR or LF; hexadecimal digits (either case) and '=' are meaningful, every
// other byte separates; entries are OLD=NEW with values up to FF. hueview's
// own reading of a table (view/table_check.h, for --check-table) must agree
// with the loader too: the same map, result and entry number, and lines and
// warnings that stay within the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "colour/attribute_map.h"
#include "colour/colour_table.h"
#include "dos/output.h"
#include "dos/testing/memory_dos.h"
#include "fuzz_check.h"
#include "view/table/table_check.h"
#include "work/convert_error.h"
#include "work/page_buffer.h"
#include "work/work_file.h"

namespace {

using hueshift::colour::AttributeMap;
using hueshift::work::ConvertError;

constexpr const char* kPath = "C:\\COLORS.TAB";

int digit_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The outcome of a table that fits the buffer: the result code, the number
// of the failing entry and the map.
struct Reading {
  ConvertError result = hueshift::work::kOk;
  int entry = 0;
  AttributeMap map{};
};

Reading read_table(const std::vector<uint8_t>& text) {
  // Symbols: 'h' a hexadecimal digit (value in `values`), '=' and ' ' for
  // every separator, comments included.
  std::string symbols;
  std::vector<int> values;
  bool comment = false;
  for (const uint8_t c : text) {
    if (c == ';') comment = true;
    if (c == '\r' || c == '\n') comment = false;
    const int v = comment ? -1 : digit_value(c);
    symbols.push_back(comment ? ' ' : v >= 0 ? 'h' : c == '=' ? '=' : ' ');
    values.push_back(v);
  }

  Reading r;
  hueshift::colour::reset_attribute_map(r.map);
  const std::size_t n = symbols.size();
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < n && symbols[i] == ' ') ++i;
  };
  // A number from i on: its value, or -1 when it exceeds FF, -2 when there
  // is none (the text ends first), -3 when an equal sign comes first.
  auto number = [&]() -> int {
    skip_blanks();
    if (i == n) return -2;
    if (symbols[i] == '=') return -3;
    int value = 0;
    while (i < n && symbols[i] == 'h') {
      value = value * 16 + values[i];
      if (value > 0xFF) return -1;
      ++i;
    }
    return value;
  };
  do {
    ++r.entry;
    const int old_color = number();
    if (old_color == -2) break;
    if (old_color < 0) {
      r.result = hueshift::work::kBadOldColor;
      return r;
    }
    skip_blanks();
    if (i == n || symbols[i] != '=') {
      r.result = hueshift::work::kNeedsEqualSign;
      return r;
    }
    ++i;
    const int new_color = number();
    if (new_color < 0) {
      r.result = hueshift::work::kBadNewColor;
      return r;
    }
    r.map[static_cast<std::size_t>(old_color)] = static_cast<uint8_t>(new_color);
  } while (i < n);
  return r;
}

const char* message(ConvertError code) {
  switch (code) {
    case hueshift::work::kBadOldColor:
      return "bad OLDCOLOR value";
    case hueshift::work::kNeedsEqualSign:
      return "needs an equal sign for each entry";
    case hueshift::work::kBadNewColor:
      return "bad NEWCOLOR value";
    default:
      return "";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<uint8_t> text(data, data + size);
  hueshift::dos::MemoryDos dos;
  FUZZ_CHECK(dos.add_file(kPath, text));
  hueshift::dos::StringOutput out;
  hueshift::work::WorkFile work;
  hueshift::work::set_current_path(work, kPath);
  static hueshift::work::PageBuffer page;
  page.fill(0xA5);
  AttributeMap map{};
  hueshift::colour::reset_attribute_map(map);

  const ConvertError result =
      hueshift::colour::load_color_table(dos, out, work, page, map, /*verbose=*/false);

  const std::string announce = std::string("\nProcessing color map file: ") + kPath + "\n";
  if (size == 0 || size > hueshift::work::kPageBufferSize) {
    FUZZ_CHECK(result == (size == 0 ? hueshift::work::kAttributeFileNoData
                                    : hueshift::work::kAttributeFileTooBig));
    FUZZ_CHECK(out.text() == announce);
    AttributeMap identity{};
    hueshift::colour::reset_attribute_map(identity);
    FUZZ_CHECK(map == identity);
    return 0;
  }

  const Reading expected = read_table(text);
  FUZZ_CHECK(result == expected.result);
  const std::string_view chars(reinterpret_cast<const char*>(data), size);
  const hueshift::view::TableReading second = hueshift::view::read_color_table_text(chars);
  FUZZ_CHECK(second.error == result);
  FUZZ_CHECK(second.map == expected.map);
  const auto lines = static_cast<int>(std::count(chars.begin(), chars.end(), '\n') +
                                      std::count(chars.begin(), chars.end(), '\r') + 1);
  if (result != hueshift::work::kOk) {
    FUZZ_CHECK(second.error_entry == expected.entry);
    FUZZ_CHECK(second.error_line >= 1 && second.error_line <= lines);
  }
  for (const hueshift::view::TableWarning& w : second.warnings) {
    FUZZ_CHECK(w.line >= 0 && w.line <= lines);
  }
  FUZZ_CHECK(dos.open_handles() == 0);
  FUZZ_CHECK(work.work_handle == hueshift::work::kNoHandle);
  // The file is only read.
  FUZZ_CHECK(*dos.file(kPath) == text);
  if (result == hueshift::work::kOk) {
    FUZZ_CHECK(map == expected.map);
    FUZZ_CHECK(out.text() == announce);
    FUZZ_CHECK(work.file_size == 0);
    for (const char c : work.current_path) FUZZ_CHECK(c == '\0');
    for (const uint8_t b : page) FUZZ_CHECK(b == 0);
  } else {
    // Entries before the bad one are stored; the bad one is not.
    FUZZ_CHECK(map == expected.map);
    char line[128];
    std::snprintf(line, sizeof line, "\n%s: entry %d: %s\n", kPath, expected.entry,
                  message(result));
    FUZZ_CHECK(out.text() == announce + line);
  }
  return 0;
}
