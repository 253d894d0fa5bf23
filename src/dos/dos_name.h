// MS-DOS names, search patterns and paths: the pure rules that both
// backends share, so that they agree on which entry a name means and which
// entries a search returns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace hueshift::dos {

// An 8.3 name in the 11-byte form of a DOS directory entry: base padded with
// blanks to 8 bytes, extension padded to 3. In a pattern '?' matches any
// byte, blank included; a '*' has been expanded to '?' to the end of its part.
using FcbName = std::array<char, 11>;

// True when `host_name` is visible as an MS-DOS name: 1 to 8 name bytes,
// optionally a dot and 1 to 3 bytes; no second dot; no byte below 0x21, no
// 0x7F and none of " * + , . / : ; < = > ? [ \ ] | inside a part. Bytes from
// 0x80 on are name bytes. "." and ".." are not visible names.
bool is_dos_name(std::string_view host_name);

// Writes the MS-DOS name of a visible host name into `out` (13 bytes with
// the NUL): a-z upper-cased, every other byte as it is.
void to_dos_name(std::string_view host_name, std::array<char, 13>& out);

// Converts one name or pattern component ("MAIN.MEN", "foo.", "*.*",
// "A?C", ".", "..") into its 11-byte form. Letters are upper-cased; a final
// dot with nothing after it means no extension. Returns false when the text
// cannot be an 8.3 component (too long a part, a second dot, empty base, a
// byte that no name holds other than '?' and '*').
// "." and ".." convert to themselves padded with blanks.
bool to_fcb_name(std::string_view component, FcbName& out);

// True when the 11-byte `name` matches the 11-byte `pattern`.
bool fcb_match(const FcbName& pattern, const FcbName& name);

// True when an entry with attribute byte `attributes` is returned by a
// search with `mask` (not the volume-label mask 0x08): an entry carrying the
// hidden, system or directory bit needs every one of those bits that it
// carries in the mask; read-only and archive change nothing. An entry
// carrying the volume-label bit likewise needs that bit in the mask.
bool search_eligible(uint8_t attributes, uint16_t mask);

// Splits a search pattern into its directory part, which keeps its final
// separator ("C:\SUB\", "\"), or without one is the drive alone ("C:") or
// nothing (the current directory), and its name pattern ("*.MEN").
void split_search_pattern(std::string_view pattern, std::string& directory, std::string_view& name);

// An MS-DOS path split into its drive and components, with "." dropped and
// ".." applied. Components are upper-cased and in 8.3 form ("FOO." gives
// "FOO").
struct DosPath {
  static constexpr int kMaxComponents = 64;
  uint16_t drive = 0;     // 0 when the path names no drive, 1 for A
  bool absolute = false;  // a separator follows the drive (or starts)
  int count = 0;          // components in use
  std::array<std::array<char, 13>, kMaxComponents> components{};
};

// Splits `path` ('\' or '/' as separators). A relative path is taken from
// the root (`absolute` is still reported as written). Returns false when the
// path cannot name anything: ".." above the root, an empty component in the
// middle ("A\\B"), a component that is no 8.3 name, more than kMaxComponents
// components, or a drive letter that is not A-Z. A final separator is
// allowed and names the directory before it.
bool split_dos_path(const char* path, DosPath& out);

}  // namespace hueshift::dos
