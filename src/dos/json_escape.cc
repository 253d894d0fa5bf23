#include "dos/json_escape.h"

namespace hueshift::dos {

bool append_json_escape(char e, std::string& out) {
  switch (e) {
    case '"':
    case '\\':
    case '/':
      out += e;
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    default:
      return false;
  }
}

}  // namespace hueshift::dos
