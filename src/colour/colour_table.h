// The colour table loader: reads a text of OLDCOLOR=NEWCOLOR entries in
// hexadecimal (';' starts a comment to the end of the line) into the
// attribute map.
//
// Everything about the table's syntax lives in colour_table.cc: how the text
// is reduced to tokens, how an entry is read, and the entry-error line.
#pragma once

#include <cstdint>

#include "colour/attribute_map.h"
#include "dos/dos.h"
#include "dos/output.h"
#include "work/convert_error.h"
#include "work/page_buffer.h"
#include "work/work_file.h"

namespace hueshift::colour {

// Prints the line that opens every colour table's output: "\n" and
// "Processing color map file: %s\n" with `name`.
void announce_color_table(dos::Output& out, const char* name);

// Loads the colour table named in `work.current_path` into `map` (which the
// caller has reset), using `page` as the text buffer. Prints the
// "Processing color map file:" line first. Returns kOk with current_path and
// page cleared, file_size 0 and, when `verbose`, the map printed. Otherwise
// returns, printing nothing more:
// - kCannotOpen, kCannotSeekToEof, kCannotSeekToBof (from open_work_file),
//   kAttributeFileTooBig (the text does not fit the page buffer),
//   kAttributeFileNoData (the file is empty) or kReadFailed; the file may
//   then still be open in work.work_handle;
// - or, after printing the entry-error line itself (the file is closed),
//   kBadOldColor, kNeedsEqualSign or kBadNewColor: the codes for which
//   work::reported_by_loader holds. The run then ends without a further
//   message.
work::ConvertError load_color_table(dos::Dos& dos, dos::Output& out, work::WorkFile& work,
                                    work::PageBuffer& page, AttributeMap& map, bool verbose);

}  // namespace hueshift::colour
