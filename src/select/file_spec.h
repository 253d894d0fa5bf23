// The file specification parser: "[d:][path\]filename.ext[/A][/S][/R][/H]
// [/Y][/O][/M][/D:mm-dd-yy][/B:mm-dd-yy]" resolved against the drive's
// current directory into a normalised SelectionState.
#pragma once

#include <cstdint>

#include "dos/dos.h"
#include "dos/find_record.h"
#include "select/selection_state.h"

namespace hueshift::select {

// Parses `spec` (NUL-terminated, not modified) into `state`, which it resets
// first. Uses `dos` for the drive's current directory, the existence tests
// and the volume-label search (into `find_record`, made the transfer area).
// `allow_directory_order` 0 makes /O a syntax error. Returns a SpecError
// code; after a non-zero result `state` must not be walked.
int16_t parse_file_spec(dos::Dos& dos, dos::FindRecord& find_record, uint16_t allow_directory_order,
                        const char* spec, SelectionState& state);

}  // namespace hueshift::select
