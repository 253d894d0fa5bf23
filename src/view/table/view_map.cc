/*
 * Loads a colour table for viewing or checks it and prints a report, with the drives wrapped as
 * read-only in both cases. Loading goes through hueshift's own loader, which alone decides whether
 * the table is accepted. For a check the text is then read a second time and given to
 * read_color_table_text(), which supplies the lines and warnings that the loader does not. When
 * the table cannot be opened, a further line tries to say why.
 */
#include "view/table/view_map.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <memory>

#include "colour/colour_table.h"
#include "dos/wrap/read_only_dos.h"
#include "view/page/colour_names.h"
#include "view/table/table_check.h"
#include "work/convert_error.h"
#include "work/page_buffer.h"
#include "work/work_file.h"

namespace hueshift::view {

namespace {

// Why hueshift could not open `table`, in one line; `drive_root` is the host
// directory of drive C: unless the drives are `mapped`.
std::string why_not_opened(const std::string& drive_root, const std::string& table, bool mapped) {
  // The same test as in load_as_hueshift(): such a name was never tried, so looking for the file
  // would explain nothing.
  if (table.size() > work::kMaxPathText) {
    return "hueview: hueshift takes a colour table name of at most " +
           std::to_string(work::kMaxPathText) + " characters\n";
  }
#ifdef _WIN32
  // hueshift.exe sees Windows' drives, and those HUESHIFT_DRIVES maps.
  static_cast<void>(drive_root);
  static_cast<void>(mapped);
  return "hueview: there is no " + table +
         " on the drives hueshift sees (Windows' own and those of HUESHIFT_DRIVES; it finds its "
         "colour table there by DOS paths and 8.3 names, from the current directory)\n";
#else
  // With mapped drives `drive_root` does not say where the table would be, so no host path is
  // tried.
  if (mapped) {
    return "hueview: there is no " + table +
           " on the drives of HUESHIFT_DRIVES (hueshift finds its colour table there, by DOS "
           "paths and 8.3 names)\n";
  }
  // A name with a leading '/' is taken as a host path; "COLORS.TAB" is looked for directly under
  // `drive_root`.
  const std::string host_path =
      !table.empty() && table[0] == '/' ? table : drive_root + "/" + table;
  // Opened only to learn whether the host can reach a file that hueshift could not. O_NONBLOCK
  // keeps the call from waiting on a named pipe without a writer.
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return "hueview: " + table +
           " is a host path that hueshift cannot open: it finds its colour table on drive C: "
           "(the current directory and below), by 8.3 names and not through links\n";
  }
  // errno still belongs to the open() above; a call put in between could change it. ENOTDIR means
  // that a part of the path is not a directory.
  if (errno == ENOENT || errno == ENOTDIR) {
    return "hueview: there is no " + table + " on drive C: (the current directory)\n";
  }
  return "hueview: " + table + ": " + std::strerror(errno) + "\n";
#endif
}

// Loads the table through `dos`, as hueshift's driver does, writing what
// hueshift prints to `said`.
work::ConvertError load_as_hueshift(dos::Dos& dos, const std::string& table,
                                    colour::AttributeMap& map, dos::Output& said) {
  work::WorkFile work;
  work::set_current_path(work, table.c_str());
  // Done before the name is tested, so the map is the identity even when no load is attempted.
  colour::reset_attribute_map(map);
  work::ConvertError code = work::kOk;
  if (table.size() > work::kMaxPathText) {
    // hueshift makes no attempt to open a name it had to cut.
    colour::announce_color_table(said, work.current_path.data());
    code = work::kCannotOpen;
  } else {
    auto page = std::make_unique<work::PageBuffer>();
    code = colour::load_color_table(dos, said, work, *page, map, /*verbose=*/false);
  }
  work::close_work_file(dos, work);
  // Every failure but an entry's, which the loader has printed itself, is
  // reported the way hueshift's driver reports it.
  if (code != work::kOk && !work::reported_by_loader(code)) {
    said.print("\n%s: %s\n", work.current_path.data(), work::convert_error_message(code));
  }
  return code;
}

// The table's text, read again through `dos` after a successful load.
bool read_text(dos::Dos& dos, const std::string& table, std::string& text) {
  // A negative handle means that the open failed, and there is nothing to close.
  const int16_t handle = dos.sys_open(table.c_str(), dos::kOpenRead);
  if (handle < 0) return false;
  // The size comes from seeking to the end, so the second seek back to the start is needed before
  // reading.
  const int32_t size = dos.sys_seek(handle, 0, dos::kSeekFromEnd);
  // An empty file is refused because the second reading needs at least one byte. The upper limit
  // also keeps the size within the uint16_t that sys_read() is given.
  bool ok = size > 0 && size <= static_cast<int32_t>(work::kPageBufferSize) &&
            dos.sys_seek(handle, 0, dos::kSeekFromStart) == 0;
  if (ok) {
    text.resize(static_cast<std::size_t>(size));
    // A short read counts as a failure; `text` has been resized by then, so ignore it when the
    // result is false.
    ok = dos.sys_read(handle, text.data(), static_cast<uint16_t>(size)) == size;
  }
  dos.sys_close(handle);
  return ok;
}

std::string count(std::size_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace

// Returns true without writing anything to `said`. On a failure the loader's held-back output is
// passed on, followed by a reason if the table could not be opened.
bool load_view_map(dos::Dos& drives, const std::string& drive_root, const std::string& table,
                   colour::AttributeMap& map, dos::Output& said, bool mapped) {
  dos::DosFiles files(drives);
  dos::ReadOnlyDos dos(files);
  // What hueshift prints is shown only for a failure.
  dos::StringOutput loader_said;
  const work::ConvertError code = load_as_hueshift(dos, table, map, loader_said);
  if (code == work::kOk) return true;
  said.write(loader_said.text().data(), loader_said.text().size());
  if (code == work::kCannotOpen) {
    const std::string why = why_not_opened(drive_root, table, mapped);
    said.write(why.data(), why.size());
  }
  return false;
}

bool read_view_table_text(dos::Dos& drives, const std::string& table, std::string& text) {
  dos::DosFiles files(drives);
  dos::ReadOnlyDos dos(files);
  return read_text(dos, table, text);
}

// Unlike load_view_map(), this sends the loader's output straight to `out`, even on success. The
// result is kTableRefused if the table does not load or cannot be read again, otherwise
// kTableWarnings or kTableSound.
int check_view_table(dos::Dos& drives, const std::string& drive_root, const std::string& table,
                     dos::Output& out, bool mapped, const ScreenCheck* screens) {
  dos::DosFiles files(drives);
  dos::ReadOnlyDos dos(files);
  colour::AttributeMap map{};
  const work::ConvertError code = load_as_hueshift(dos, table, map, out);
  if (code == work::kCannotOpen) {
    const std::string why = why_not_opened(drive_root, table, mapped);
    out.write(why.data(), why.size());
  }
  const bool entry_error = work::reported_by_loader(code);
  // A bad entry goes on to the second reading, which can name its line; after any other failure
  // there is no entry to point at.
  if (code != work::kOk && !entry_error) return kTableRefused;

  std::string text;
  if (!read_text(dos, table, text)) {
    out.print("hueview: %s: cannot read it again\n", table.c_str());
    return kTableRefused;
  }
  const TableReading reading = read_color_table_text(text);
  if (entry_error) {
    out.print("%s:%d: entry %d begins on this line\n", table.c_str(), reading.error_line,
              reading.error_entry);
    if (!reading.error_hint.empty()) {
      out.print("%s:%d: %s\n", table.c_str(), reading.error_line, reading.error_hint.c_str());
    }
    return kTableRefused;
  }

  for (const TableWarning& w : reading.warnings) {
    if (w.line == 0) {
      out.print("%s: %s\n", table.c_str(), w.text.c_str());
    } else {
      out.print("%s:%d: %s\n", table.c_str(), w.line, w.text.c_str());
    }
  }
  // `screens` may be null. It is given the map that the loader filled, and its lines count as
  // warnings in the result.
  const std::vector<std::string> on_screens =
      screens != nullptr ? (*screens)(map) : std::vector<std::string>{};
  for (const std::string& line : on_screens) out.print("%s: %s\n", table.c_str(), line.c_str());
  const std::size_t warnings = reading.warnings.size() + on_screens.size();
  std::size_t changed = 0;
  // An entry such as 1F=1F counts as an entry but changes nothing, so a table of identity entries
  // reports 0 attributes changed and lists none.
  for (unsigned a = 0; a < map.size(); ++a) changed += map[a] != a ? 1 : 0;
  out.print("%s: %s, %s changed%s\n", table.c_str(),
            count(reading.entries.size(), "entry", "entries").c_str(),
            count(changed, "attribute", "attributes").c_str(), changed == 0 ? "" : ":");
  for (unsigned a = 0; a < map.size(); ++a) {
    if (map[a] == a) continue;
    out.print("  %s=%s  %-30s  ->  %s\n", hex2(a).c_str(), hex2(map[a]).c_str(),
              attribute_description(static_cast<uint8_t>(a)).c_str(),
              attribute_description(map[a]).c_str());
  }
  out.print("%s: %s\n", table.c_str(),
            warnings == 0 ? "no warnings" : count(warnings, "warning", "warnings").c_str());
  return warnings == 0 ? kTableSound : kTableWarnings;
}

}  // namespace hueshift::view
