/*
 * Turns the text of a qemu-img answer, or of a VMDK descriptor, into the names of the host files
 * an image needs. The JSON goes through a recursive-descent parser that builds a tree of values
 * while one shared position moves forward; the first failure ends the whole parse, so no step has
 * to restore that position. Only then are the wanted members picked from the tree, where a missing
 * or wrongly typed optional one reads as empty or false. Descriptor lines are scanned one by one
 * without the parser.
 */
#include "dos/image_info.h"

#include <cstdint>
#include <map>
#include <memory>

#include "dos/json_escape.h"

namespace hueshift::dos {
namespace {

// A JSON value, as far as the answer needs one.
struct Value {
  // Says which of the fields below holds the value. A number keeps only its kind, not its digits,
  // and null is what a new Value already is.
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool boolean = false;
  std::string text;  // a string's contents
  std::vector<Value> items;
  std::map<std::string, Value> members;

  // Null both for a missing member and for a value that is no object, so lookups can be chained
  // without checking the kind first. The pointer is good only as long as this value.
  const Value* member(const std::string& name) const {
    if (kind != Kind::kObject) return nullptr;
    const auto found = members.find(name);
    return found != members.end() ? &found->second : nullptr;
  }
  std::string string_member(const std::string& name) const {
    const Value* value = member(name);
    return value != nullptr && value->kind == Kind::kString ? value->text : std::string();
  }
};

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  bool document(Value& out) {
    if (!value(out, 0)) return false;
    space();
    return at_ == text_.size();
  }

 private:
  static constexpr int kMaxDepth = 64;

  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }
  bool take(char c) {
    space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Moves only on a full match, so that value can try one word after another from the same place.
  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  static void put_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool hex4(uint32_t& code) {
    if (text_.size() - at_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool string(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      if (dos::append_json_escape(e, out)) continue;
      if (e != 'u') return false;
      uint32_t code = 0;
      if (!hex4(code)) return false;
      if (code >= 0xD800 && code < 0xDC00) {
        uint32_t low = 0;
        if (!word("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      } else if (code >= 0xDC00 && code < 0xE000) {
        return false;
      }
      put_utf8(out, code);
    }
    return false;
  }

  // Checks the form alone: digits are required at the start, after a point and in an exponent, so
  // -1.5e3 passes while .5 and 1. fail.
  bool number() {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const std::size_t digits = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    if (at_ == digits) return false;
    if (at_ < text_.size() && text_[at_] == '.') {
      const std::size_t fraction = ++at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      if (at_ == fraction) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      const std::size_t exponent = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      if (at_ == exponent) return false;
    }
    return at_ > start;
  }

  // Depth counts the enclosing arrays and objects, 0 for the outermost value; the limit bounds the
  // recursion and so the stack that a deeply nested text can use. `out` must be new, as the null
  // case leaves it untouched.
  bool value(Value& out, int depth) {
    if (depth > kMaxDepth) return false;
    space();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      out.kind = Value::Kind::kObject;
      if (take('}')) return true;
      do {
        std::string name;
        Value member;
        if (!string(name) || !take(':') || !value(member, depth + 1)) return false;
        // Of members with the same name the last one stays.
        out.members[name] = std::move(member);
      } while (take(','));
      return take('}');
    }
    if (c == '[') {
      ++at_;
      out.kind = Value::Kind::kArray;
      if (take(']')) return true;
      do {
        out.items.emplace_back();
        if (!value(out.items.back(), depth + 1)) return false;
      } while (take(','));
      return take(']');
    }
    if (c == '"') {
      out.kind = Value::Kind::kString;
      return string(out.text);
    }
    if (word("true") || word("false")) {
      out.kind = Value::Kind::kBool;
      // The position is now just past the word, so the two letters before it are "ue" for true and
      // "se" for false.
      out.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
      return true;
    }
    if (word("null")) return true;
    out.kind = Value::Kind::kNumber;
    return number();
  }

  // Only a view, so the text must outlive the parser; the strings in the tree are copies. The
  // position below never passes the end, which keeps the unsigned subtraction in hex4 and the
  // substr in word valid.
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// `out` is reset first and filled only once the format is found, so a false return leaves it
// empty.
bool parse_image_info(std::string_view json, ImageInfo& out) {
  out = ImageInfo{};
  Value top;
  if (!Parser(json).document(top) || top.kind != Value::Kind::kObject) return false;
  const Value* format = top.member("format");
  if (format == nullptr || format->kind != Value::Kind::kString) return false;
  out.format = format->text;
  out.backing = top.string_member("full-backing-filename");
  if (out.backing.empty()) out.backing = top.string_member("backing-filename");
  out.backing_format = top.string_member("backing-filename-format");
  const Value* specific = top.member("format-specific");
  const Value* data = specific != nullptr ? specific->member("data") : nullptr;
  // An answer without this part still counts; the remaining fields keep their empty defaults.
  if (data == nullptr) return true;
  out.data_file = data->string_member("data-file");
  const Value* corrupt = data->member("corrupt");
  out.corrupt = corrupt != nullptr && corrupt->kind == Value::Kind::kBool && corrupt->boolean;
  const Value* extents = data->member("extents");
  if (extents != nullptr && extents->kind == Value::Kind::kArray) {
    for (const Value& extent : extents->items) {
      const std::string name = extent.string_member("filename");
      if (!name.empty()) out.extents.push_back(name);
    }
  }
  return true;
}

std::vector<std::string> vmdk_descriptor_extents(std::string_view descriptor) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < descriptor.size()) {
    std::size_t end = descriptor.find('\n', start);
    if (end == std::string_view::npos) end = descriptor.size();
    std::string_view line = descriptor.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.rfind("RW ", 0) != 0 && line.rfind("RDONLY ", 0) != 0 &&
        line.rfind("NOACCESS ", 0) != 0) {
      continue;
    }
    const std::size_t open = line.find('"');
    // Without an opening quote the npos is handed on to `close`, so the one test below covers both
    // missing quotes.
    const std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
    if (close == std::string_view::npos) continue;
    // Only the text before the quote is searched, so a file whose own name contains ZERO is still
    // listed.
    if (line.substr(0, open).find("ZERO") != std::string_view::npos) continue;
    names.emplace_back(line.substr(open + 1, close - open - 1));
  }
  return names;
}

}  // namespace hueshift::dos
