// Hints at the real mistake behind a file specification that the run
// refused, where the host knows more than the parser's code says: the
// quotes a shell or cmd passed on, a folder on the way that searches never
// show (the backup folder among them), the drive that is not there, a
// current directory that cannot be told as a DOS path, and on Windows the
// 8.3 name to type for a long one. hueshift prints DOS's own line; the
// dry run's plan adds these.
#pragma once

#include <cstdint>
#include <string>

#include "dos/dos.h"
#include "dos/hidden_entries.h"

namespace hueshift::view {

// The hint for `argument`, refused with the parser's `code` on `dos`
// (`hidden` may be null): " (...)", to follow the parser's message, or ""
// when there is nothing more to say than the message's usual hint.
std::string refusal_hint(const std::string& argument, int16_t code, dos::Dos& dos,
                         dos::HiddenEntryQuery* hidden);

}  // namespace hueshift::view
