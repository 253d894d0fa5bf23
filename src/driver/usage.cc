/*
 * Prints the driver's fixed texts to the output that the caller passes in.
 */
#include "driver/usage.h"

#ifndef HUESHIFT_VERSION
// Applies only when nothing has defined the version earlier.
#define HUESHIFT_VERSION "0"
#endif

namespace hueshift::driver {

void print_banner(dos::Output& out) {
  out.print("\n");
  out.print("Panelux Color Converter (Version 1.00)\n");
#ifdef _WIN32
  out.print("hueshift for Windows: the files are rewritten in place.\n");
#else
  out.print("hueshift for POSIX hosts: the files are rewritten in place.\n");
#endif
}

void print_usage(dos::Output& out) {
  // Passing the line through %s keeps a percent sign in it from being read as a format.
  for (const char* line : kUsageLines) out.print("%s\n", line);
}

void print_help_pointer(dos::Output& out) {
  out.print("\n");
  out.print("%s\n", kHelpPointer);
}

void print_version(dos::Output& out) { out.print("hueshift %s\n", HUESHIFT_VERSION); }

}  // namespace hueshift::driver
