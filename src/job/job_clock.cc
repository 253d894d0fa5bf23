/*
 * Writes the system's UTC time as fixed 20-character text, and turns that form into a readable
 * one.
 */
#include "job/job_clock.h"

#include <ctime>

namespace hueshift::job {

std::string SystemJobClock::now() {
  const std::time_t seconds = std::time(nullptr);
  const std::tm* utc = std::gmtime(&seconds);
  char text[32] = "1970-01-01T00:00:00Z";
  if (utc != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
  return text;
}

std::string readable_moment(const std::string& at) {
  // Text of another shape comes back unchanged.
  if (at.size() != 20 || at[10] != 'T' || at[19] != 'Z') return at;
  return at.substr(0, 10) + " " + at.substr(11, 8) + " UTC";
}

}  // namespace hueshift::job
