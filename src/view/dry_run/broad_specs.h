// The specifications of a hueshift command that select every file of a
// folder without saying so: a switch typed after a space (`*.MEN /S`: the
// `/S` is a specification of its own, with no name) and a folder's name
// alone (`C:\APP\SCREENS` means `*.*` in it). hueshift runs them as DOS
// did; the dry run's plan says plainly what they select.
#pragma once

#include <string>
#include <vector>

#include "dos/dos.h"

namespace hueshift::view {

// One line for each such specification among hueshift's arguments `args`
// (a leading "//" and a colour table "-..." are no specifications), read
// as the run reads it on `dos`: "  /S: ...". Empty when there is none;
// a specification that the run refuses gets none.
std::vector<std::string> broad_spec_lines(const std::vector<std::string>& args, dos::Dos& dos);

}  // namespace hueshift::view
