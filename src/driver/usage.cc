#include "driver/usage.h"

namespace hueshift::driver {

void print_banner(dos::Output& out) {
  out.print("\n");
  out.print("Panelux Color Converter (Version 1.00)\n");
  out.print("hueshift for POSIX hosts: the files are rewritten in place.\n");
}

void print_usage(dos::Output& out) {
  for (const char* line : kUsageLines) out.print("%s\n", line);
}

}  // namespace hueshift::driver
