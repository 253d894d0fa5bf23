// What the user does about a file that would stop a run: the dry run's
// next step after each reason, so that one dry run tells how to clear
// every file in the way before the real run.
#pragma once

#include <cstdint>
#include <string>

#include "dos/file_query.h"

namespace hueshift::view {

// The next step for a file that a run would stop at with `code` (a
// work::ConvertError), the open refused for `refusal` (kNone, or kHostError
// when it is not known why). "" when there is none to give, or when the
// run's own message says what to do.
std::string next_step(uint16_t code, dos::OpenRefusal refusal);

}  // namespace hueshift::view
