// hueview's command line: GNU-style options, parsed with CLI11.
#pragma once

#include <string>
#include <vector>

#include "dos/output.h"

namespace hueshift::view {

enum class ColourWhen { kAuto, kAlways, kNever };

struct ViewOptions {
  std::vector<std::string> files;  // host paths
  bool show = false;               // draw the pages in the terminal
  unsigned menu = 0;               // only this record (1-based); 0 for all
  unsigned page = 0;               // only this page of each record; 0 for all
  std::string png_dir;             // write one PNG per page here; "" for none
  int png_scale = 1;               // pixels per font pixel in the PNGs, 1 to 8
  std::string map_path;            // colour table; "" for none
  bool mono = false;               // hueshift's built-in map
  bool side_by_side = false;       // original and result next to each other
  ColourWhen colour = ColourWhen::kAuto;
  bool bright_background = false;  // bit 7 as a bright background, not blink
  bool colours = false;            // list the attributes the pages use
  bool table_skeleton = false;     // write a colour table of those attributes
  std::string check_table;         // check this colour table (no files); "" for none
  // --dry-run: hueshift's arguments, run without writing (see dry_run.h).
  bool dry_run = false;
  std::vector<std::string> hueshift_args;
  // --report DIR: the review of hueshift_args' run in DIR (see report_mode.h).
  std::string report_dir;
  // The whole command line, the program's name first, as the program got
  // it (the report names it).
  std::vector<std::string> command;
  // --design: the colour table designer over the files (see design_mode.h),
  // opening --map's table when given and saving to `save_path`.
  bool design = false;
  std::string save_path;
};

// The result of parsing: go on with the options, or end with `status`.
struct ParseOutcome {
  bool run = false;
  int status = 0;  // when !run: 0 after --help or --version, 2 after an error
};

// Parses `argv` (argv[0] is the program's name) into `options`. --help and
// --version write to `out`; errors write a message and a hint to `err`.
// "--dry-run" as the first option takes every argument after it (after one
// "--", if that comes first) as hueshift's, unparsed; so does "--report
// DIR" as the first option, after its folder.
ParseOutcome parse_view_options(int argc, const char* const* argv, ViewOptions& options,
                                dos::Output& out, dos::Output& err);

// Whether to draw in colour: never with kNever; always with kAlways;
// otherwise only to a terminal, with NO_COLOR unset or empty and a TERM that
// is set and not "dumb". `no_color` and `term` may be null.
bool use_colour(ColourWhen when, bool to_terminal, const char* no_color, const char* term);

}  // namespace hueshift::view
