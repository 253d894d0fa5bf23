/*
 * Turns hueview's command line into ViewOptions and a ParseOutcome that says whether to go on or
 * which status to exit with. A first argument of --dry-run or --report is split off by hand, since
 * what follows belongs to hueshift; any other command line goes through CLI11. The rules that
 * CLI11 is not given are tested after its parse, each one only while no earlier step has failed.
 * CLI11's text and the later messages gather in string streams and are copied to the dos::Output
 * objects at the end. use_colour settles separately whether the chosen colour setting means colour
 * for a given output.
 */
#include "view/view_options.h"

#include <CLI/CLI.hpp>
#include <cstring>
#include <memory>
#include <sstream>

#ifndef HUESHIFT_VERSION
// Must be a string literal: it is joined to "hueview " at compile time for --version.
#define HUESHIFT_VERSION "0"
#endif

namespace hueshift::view {

namespace {

// The usage lines: FILE is required for every form but --check-table and
// --dry-run (which the parser cannot say by itself).
class UsageFormatter final : public CLI::Formatter {
 public:
  // Replaces the usage line that CLI11 would build from the registered options. The spaces that
  // start the later lines put each form under the first one, after "Usage: ".
  std::string make_usage(const CLI::App*, std::string name) const override {
    std::string usage = "Usage: " + name + " [OPTIONS] FILE...\n       " + name +
                        " --check-table COLORTAB [FILE...]\n       " + name +
                        " --dry-run [--] HUESHIFT-ARGS...\n       " + name +
                        " --report DIR [--] HUESHIFT-ARGS...\n";
#ifndef _WIN32
    usage += "       " + name + " --design [--map COLORTAB] [--save TABLE] FILE|SPEC...\n";
#endif
    return usage;
  }

#ifdef _WIN32
  // The designer is not built here: its options are taken (and refused with
  // the reason) but not listed among those this build has.
  std::string make_option(const CLI::Option* option, bool is_positional) const override {
    // An empty string drops the option from the help list without unregistering it, so it still
    // parses.
    if (option->check_lname("design") || option->check_lname("save")) return "";
    return CLI::Formatter::make_option(option, is_positional);
  }
#endif
};

// str() returns a new string at each call, so one copy is kept here for both the pointer and the
// length.
void copy_stream(const std::ostringstream& stream, dos::Output& to) {
  const std::string text = stream.str();
  to.write(text.data(), text.size());
}

}  // namespace

// With `run` true the caller goes on with `options`; with `run` false it should exit with
// `status`, which is 0 after --help or --version and 2 after an error. The text for either has
// been written by then. After a failed parse `options` may be partly filled.
ParseOutcome parse_view_options(int argc, const char* const* argv, ViewOptions& options,
                                dos::Output& out, dos::Output& err) {
  // Taken before anything is split off, so the whole command, program name included, is kept in
  // each mode.
  options.command.assign(argv, argv + argc);
  // hueshift's arguments are DOS ones ("//", "-COLORTAB", "/S"): nothing
  // after --dry-run is parsed here.
  if (argc >= 2 && std::strcmp(argv[1], "--dry-run") == 0) {
    // Only one "--" is dropped: for "--dry-run -- -- X", hueshift gets "--" and "X". With nothing
    // after --dry-run the list is empty and the run still goes ahead.
    int first = 2;
    if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
    options.dry_run = true;
    options.hueshift_args.assign(argv + first, argv + argc);
    return ParseOutcome{true, 0};
  }
  if (argc >= 2 && std::strcmp(argv[1], "--report") == 0) {
    // The count is tested first, because argv[2] is a null pointer when --report is the last
    // argument.
    if (argc < 3 || argv[2][0] == '\0') {
      err.print(
          "--report needs a folder: hueview --report DIR [--] HUESHIFT-ARGS...\n"
          "Run with --help for more information.\n");
      return ParseOutcome{false, 2};
    }
    // The arguments start one place later than for --dry-run, after DIR: in "--report out --
    // A.MEN" the "--" is argv[3], so the list starts at argv[4].
    int first = 3;
    if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
    options.report_dir = argv[2];
    options.hueshift_args.assign(argv + first, argv + argc);
    return ParseOutcome{true, 0};
  }
  CLI::App app{
      "Shows the screens of menu (.MEN) and help (.HLP) files, checks whether hueshift\n"
      "would convert them cleanly, and shows what a colour table would do to them.\n"
      "The menu and help files are only read, never written.",
      "hueview"};
  app.formatter(std::make_shared<UsageFormatter>());
  app.set_version_flag("--version", "hueview " HUESHIFT_VERSION);
  // FILE is required but with --check-table, for which it is optional (tested
  // after parsing).
#ifdef _WIN32
  app.add_option("FILE", options.files,
                 "Menu or help files (host paths, or DOS paths with a drive; wild cards\n"
                 "are expanded)");
#else
  app.add_option("FILE", options.files,
                 "Menu or help files (host paths); with --design also hueshift's file\n"
                 "specifications (wild cards, switches such as /S)");
#endif
  // Registered for the help text, and so that a --dry-run in a later place gets its own message
  // below instead of CLI11's unknown-option error. The --report flag serves the same ends.
  bool dry_run_elsewhere = false;
  app.add_flag("--dry-run", dry_run_elsewhere,
               "As the first option: run the hueshift command made of the arguments that\n"
               "follow (after an optional --), in the current directory, without writing\n"
               "anything; print its output and a plan of what it would do");
  bool report_elsewhere = false;
  app.add_flag("--report", report_elsewhere,
               "As the first option, with a folder DIR: a review of the hueshift command that\n"
               "follows, as DIR/index.html: the dry run's plan, and every page before and\n"
               "after as images, with its attributes and warnings");
  app.add_flag("-s,--show", options.show, "Draw every page in the terminal");
  // The pointer is used only in the exclusions that Windows leaves out, hence maybe_unused; the
  // same holds for `save`.
  [[maybe_unused]] auto* design =
      app.add_flag("--design", options.design,
                   "Design a colour table on the pages themselves, in the terminal\n"
                   "(starting from --map's table), over the FILEs and the files that\n"
                   "SPECs select as hueshift would");
  [[maybe_unused]] auto* save =
      app.add_option("--save", options.save_path,
                     "Where --design saves its table (a host path; default: the --map\n"
                     "name when it is a plain file name, else DESIGN.TAB)")
          ->type_name("TABLE");
  // A value outside the range is a parse error, so it ends with status 2 before any file is
  // opened.
  app.add_option("-m,--menu", options.menu, "Only this menu record (from 1)")
      ->check(CLI::Range(1, 65535))
      ->type_name("N");
  app.add_option("-p,--page", options.page, "Only this page of each record (from 1)")
      ->check(CLI::Range(1, 255))
      ->type_name("N");
  app.add_option("--png", options.png_dir, "Write one PNG per page into DIR")->type_name("DIR");
  app.add_option("--scale", options.png_scale, "Draw the PNGs N times as large (1 to 8)")
      ->check(CLI::Range(1, 8))
      ->type_name("N");
  auto* map =
      app.add_option("--map", options.map_path,
                     "Show the pages as hueshift would leave them with COLORTAB (named as for\n"
                     "hueshift -COLORTAB: drive C: is the current directory)")
          ->type_name("COLORTAB");
  auto* mono = app.add_flag("--mono", options.mono,
                            "Show the pages as hueshift's built-in monochrome map leaves them");
  // CLI11 records an exclusion on both options, so stating it once covers either order on the
  // command line.
  map->excludes(mono);
  app.add_flag("--side-by-side", options.side_by_side,
               "Draw the original next to the result of --map or --mono");
  // CLI11 keeps a reference to this string and fills it during the parse, so it must live until
  // then; it becomes a ColourWhen afterwards.
  std::string colour = "auto";
  app.add_option("--color", colour, "Colours in the terminal (default: auto)")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->type_name("WHEN");
  app.add_flag("--bright-background", options.bright_background,
               "Show the blink bit as a bright background instead of blinking");
  // Help to write a colour table: the colours in use, a table of them, and
  // a check of a table.
  auto* colours = app.add_flag("--colours,--colors", options.colours,
                               "List every attribute the pages use, with its colours, its "
                               "number of cells and where it first appears");
  auto* skeleton = app.add_flag("--table-skeleton", options.table_skeleton,
                                "Write a colour table naming every attribute the pages use, "
                                "each mapped to itself, to standard output");
  auto* check = app.add_option("--check-table", options.check_table,
                               "Load COLORTAB as hueshift would, and warn about what loads "
                               "but looks like a mistake;\nwith FILEs, also about text it makes "
                               "invisible or hard to read and attributes\nit merges on their pages")
                    ->type_name("COLORTAB");
  // get_option throws for a name that is not registered, and this is outside the try block, so
  // these lookups must stay below the add_flag and add_option calls for the three names.
  auto* show = app.get_option("--show");
  auto* png = app.get_option("--png");
  auto* side = app.get_option("--side-by-side");
#ifndef _WIN32
  // --save is refused without --design. --map is missing from the exclusions on purpose, as it
  // names the table that the designer starts from.
  save->needs(design);
  design->excludes(show)
      ->excludes(png)
      ->excludes(side)
      ->excludes(colours)
      ->excludes(skeleton)
      ->excludes(mono)
      ->excludes(check);
#endif
  // --colours may be combined with --map or --mono. --table-skeleton may not, since it maps each
  // attribute that the pages use to itself.
  colours->excludes(show)->excludes(png)->excludes(side)->excludes(skeleton);
  skeleton->excludes(show)->excludes(png)->excludes(side)->excludes(map)->excludes(mono);
  check->excludes(show)
      ->excludes(png)
      ->excludes(side)
      ->excludes(map)
      ->excludes(mono)
      ->excludes(colours)
      ->excludes(skeleton);
  // The literals on both sides of the #ifndef join into one argument, so each branch may hold only
  // string literals and has to bring its own leading space or line breaks.
  app.footer(
      "Exit status: 0 when hueshift would convert every file cleanly, 1 when it would\n"
      "stop at one of them (or one cannot be read), 2 after a bad option, a bad\n"
      "colour table, a PNG that could not be written, or a menu or page (-m, -p)\n"
      "that a file does not have. --check-table: 0 for a sound table, 1 when it\n"
      "loads with warnings, 2 when hueshift would stop at it. --report: the dry\n"
      "run's status, or 2 when DIR cannot be written."
#ifndef _WIN32
      " --design: 0, or 2 when it\n"
      "cannot start (no pages, a bad table, no terminal)."
#else
      "\n\nThis Windows build draws the pages in the console and as PNG images (--png,\n"
      "--scale, --report), and has no designer (--design, --save): it needs\n"
      "libcaca, which is not built for Windows. It refuses them."
#endif
  );

  // CLI11 writes to standard streams and not to a dos::Output, so its text is collected here
  // first.
  std::ostringstream out_text;
  std::ostringstream err_text;
  ParseOutcome outcome;
  // CLI11 reports the end of parsing by exception; it stops here, and the
  // rest of the program sees only the outcome.
  try {
    app.parse(argc, argv);
    outcome.run = true;
    // The IsMember check has let through just three words, so what is neither "always" nor "never"
    // is "auto".
    options.colour = colour == "always"  ? ColourWhen::kAlways
                     : colour == "never" ? ColourWhen::kNever
                                         : ColourWhen::kAuto;
  } catch (const CLI::ParseError& e) {
    // --help and --version also arrive as exceptions: exit() puts their text in out_text and
    // returns 0. CLI11 has its own code for each kind of error; all become 2, since 1 means that
    // hueshift would stop at a file. So "--scale 9" ends with 2.
    const int code = app.exit(e, out_text, err_text);
    outcome.status = code == 0 ? 0 : 2;
  }
  // Reached when the flag is not the first argument, as in "hueview A.MEN --dry-run". By then the
  // arguments have been parsed as hueview's own, so the command is refused rather than run.
  if (outcome.run && dry_run_elsewhere) {
    err_text << "--dry-run must come first: hueview --dry-run [--] HUESHIFT-ARGS...\n"
             << "Run with --help for more information.\n";
    outcome.run = false;
    outcome.status = 2;
  }
  if (outcome.run && report_elsewhere) {
    err_text << "--report must come first: hueview --report DIR [--] HUESHIFT-ARGS...\n"
             << "Run with --help for more information.\n";
    outcome.run = false;
    outcome.status = 2;
  }
  if (outcome.run && options.files.empty() && options.check_table.empty()) {
    err_text << "FILE is required\n"
             << "Run with --help for more information.\n";
    outcome.run = false;
    outcome.status = 2;
  }
  // Tested by hand because either option will do, while CLI11's needs() on both would demand the
  // two together, and they exclude each other.
  if (outcome.run && options.side_by_side && options.map_path.empty() && !options.mono) {
    err_text << "--side-by-side needs --map or --mono\n"
             << "Run with --help for more information.\n";
    outcome.run = false;
    outcome.status = 2;
  }
  copy_stream(out_text, out);
  copy_stream(err_text, err);
  return outcome;
}

// The order of the tests is the order of precedence: an explicit choice beats everything, so
// kAlways gives colour even into a pipe. For kAuto the output must be a terminal, `no_color` must
// be null or empty, and `term` must name something other than "dumb"; a null or empty `term` means
// no colour.
bool use_colour(ColourWhen when, bool to_terminal, const char* no_color, const char* term) {
  if (when == ColourWhen::kNever) return false;
  if (when == ColourWhen::kAlways) return true;
  if (!to_terminal) return false;
  if (no_color != nullptr && no_color[0] != '\0') return false;
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace hueshift::view
