// The texts that the driver prints of its own: the banner and the usage.
#pragma once

#include <array>

#include "dos/output.h"

namespace hueshift::driver {

inline constexpr std::array<const char*, 16> kUsageLines = {
    "",
    "Usage: hueshift [-COLORTAB] FILE1 [FILE2 ...]",
    "",
    "This program converts the color of the  Quorvan  Panelux Menu (.MEN) and",
    "Help (.HLP) files to the desired color.   The converted results are saved",
    "onto the original files.   Therefore,  you should save the original files",
    "some where else before you run this program.",
    "",
    "COLORTAB  is the name of the color table file which contains lines of the",
    "desired color mappings in the syntax of OLDCOLOR=NEWCOLOR.  The  OLDCOLOR",
    "and NEWCOLOR are HEX-DECIMAL color codes.   A  default monochrome mapping",
    "is used if the COLORTAB file is not specified.",
    "",
    "FILEn is the full name of the file that is to be converted.  For example,",
    "C:\\PATH\\BASENAME.EXT.    The BASENAME and EXTension part of the file name",
    "may contain wild cards, * and ?, to select multiple files.",
};

// Prints the banner: an empty line, the title line and the notice line.
void print_banner(dos::Output& out);

// Prints the 16 usage lines, each followed by a newline.
void print_usage(dos::Output& out);

// What --help adds after the usage: where to read more and how to try a
// command first (the Windows build has no hueview and no backup folder:
// its user keeps a copy of the files).
#ifdef _WIN32
inline constexpr const char* kHelpPointer =
    "See hueshift.txt beside hueshift.exe, and copy the files somewhere else first.";
#else
inline constexpr const char* kHelpPointer =
    "See man hueshift, and try a command first with hueview --dry-run.";
#endif
void print_help_pointer(dos::Output& out);

// Prints "hueshift VERSION" and a newline (--version).
void print_version(dos::Output& out);

}  // namespace hueshift::driver
