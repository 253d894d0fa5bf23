// The driver's own state for one hueshift run.
//
// What the steps below share travels separately: the work file and the path
// buffer (work::WorkFile), the page buffer and the attribute map, lent by
// the driver to the loader, the walker and the converter.
#pragma once

#include <cstdint>

#include "dos/find_record.h"
#include "work/convert_error.h"

namespace hueshift::driver {

struct RunState {
  RunState() = default;
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  bool verbose = false;                // "//" came first
  uint16_t allow_directory_order = 1;  // /O is offered and accepted
  uint16_t error_code = work::kOk;     // the failure that ends the run
  // The transfer area of every directory search of the run.
  dos::FindRecord find_record{};
};

}  // namespace hueshift::driver
