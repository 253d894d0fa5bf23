// Texts that the program prints, written out once for the tests that compare
// its output: the banner and the help listing of the file specifications.
#pragma once

#include <string>

namespace hueshift::testkit {

#ifdef _WIN32
inline const std::string kBanner =
    "\nPanelux Color Converter (Version 1.00)\n"
    "hueshift for Windows: the files are rewritten in place.\n";
#else
inline const std::string kBanner =
    "\nPanelux Color Converter (Version 1.00)\n"
    "hueshift for POSIX hosts: the files are rewritten in place.\n";
#endif

inline const std::string kSpecHelp =
    "\n"
    "File name and options:\n"
    "\n"
    "[d:][path\\]filename.ext[/A][/S][/R][/H][/Y][/O][/M][/D:mm-dd-yy][/B:mm-dd-yy]\n"
    "\n"
    "/A - same as /S/R/H/Y\n"
    "/S - select including sub-directory files\n"
    "/R - select including read-only files\n"
    "/H - select including hidden files\n"
    "/Y - select including system files\n"
    "/O - select files in the original directory entry order\n"
    "/M - select files that have been modified since last backup\n"
    "/D - select files that have been modified on or after  the specified date\n"
    "/B - select files that have been modified on or before the specified date\n";

}  // namespace hueshift::testkit
