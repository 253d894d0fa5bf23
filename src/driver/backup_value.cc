/*
 * Turns a value with a quote at either end into a refusal that shows it unquoted.
 */
#include "driver/backup_value.h"

namespace hueshift::driver {

std::string quoted_backup_error(const std::string& value) {
  auto quote = [](char c) { return c == '"' || c == '\''; };
  if (value.empty() || (!quote(value.front()) && !quote(value.back()))) return {};
  std::string bare = value;
  if (!bare.empty() && quote(bare.front())) bare.erase(0, 1);
  // A value of one lone quote is already empty here, and back() on an empty string is undefined.
  if (!bare.empty() && quote(bare.back())) bare.pop_back();
#ifdef _WIN32
  const std::string how = "(cmd keeps them): set HUESHIFT_BACKUP=" + bare;
#else
  const std::string how = "(the shell took them as they are): HUESHIFT_BACKUP=" + bare;
#endif
  return "HUESHIFT_BACKUP: " + value + ": the quotes are part of the value " + how;
}

}  // namespace hueshift::driver
