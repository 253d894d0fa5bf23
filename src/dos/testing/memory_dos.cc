/*
 * Models DOS drives as trees of nodes and runs the file and search operations on them. Set-up
 * calls split a path and make missing drives and directories, while the DOS operations go through
 * resolve, which only looks entries up. Open handles point straight at the file's node, so a
 * change made by path shows through a handle and the other way round. A search keeps its whole
 * position in the caller's find record, from which find_next takes it up again.
 */
#include "dos/testing/memory_dos.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "dos/dos_name.h"
#include "dos/handle_table.h"
#include "dos/seek.h"
#include "dos/transfer_area.h"

namespace hueshift::dos {
namespace {

// The longest current directory DOS keeps (without drive and backslash).
constexpr std::size_t kMaxCurrentDirectory = 63;

// A write that would make a file larger than this fails, as on a full disk;
// it keeps a stray seek far past the end from exhausting memory.
constexpr std::size_t kMaxFileSize = 64u << 20;

// The search state in the reserved bytes of the find record: byte 0 is the
// drive byte (dos.h), left to a router of drive letters; 1 the kind of
// search below (any other value: no search); 2..5 the directory; 6..8 the
// index of the next entry; 9 the mask; 10..20 the name pattern.
constexpr uint8_t kSearchDirectory = 0xD1;
// find_next accepts only the directory kind, so a record marked with this one ends after the
// single label it reported.
constexpr uint8_t kSearchLabel = 0xD8;

using NameText = std::array<char, 13>;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Changes only a-z; bytes above 127, as in names with code page letters, pass through as they are.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Lowest byte first, written byte by byte so that neither the host's byte order nor the alignment
// of the address matters; get_u32 reads the same form back.
void put_u32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_u32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// The 11-byte form of a volume label given as "BASE.EXT" (blanks allowed).
FcbName label_fcb(const std::string& label) {
  FcbName fcb;
  fcb.fill(' ');
  // Without a dot, find returns npos and substr takes the whole text as the base. "DATA.DSK"
  // becomes DATA, four blanks, DSK; a base beyond 8 characters or an extension beyond 3 is cut
  // off.
  const std::size_t dot = label.find('.');
  const std::string base = label.substr(0, dot);
  for (std::size_t i = 0; i < base.size() && i < 8; ++i) fcb[i] = base[i];
  if (dot != std::string::npos) {
    for (std::size_t i = dot + 1, j = 8; i < label.size() && j < 11; ++i, ++j) fcb[j] = label[i];
  }
  return fcb;
}

}  // namespace

// Everything the fake system holds. Nodes are owned through the tree, from a drive's root down;
// the other Node pointers here only refer to them. No operation removes a node, so those pointers
// stay good as long as the State does.
struct MemoryDos::State {
  struct Node {
    NameText name{};  // 8.3 text, NUL-terminated
    FcbName fcb{};
    uint8_t attributes = 0;
    uint16_t date = kDefaultDate;
    uint16_t time = kDefaultTime;
    std::vector<uint8_t> contents;
    // Null for a root and for nothing else once a node is linked in; directory_text, entry_at and
    // the label search tell a root by it.
    Node* parent = nullptr;
    // The order is the directory order that searches return. Each child has its own allocation, so
    // growing this vector does not move the nodes that handles and `directories` point to.
    std::vector<std::unique_ptr<Node>> children;
    uint32_t id = 0;  // directories: index into `directories`

    bool is_directory() const { return (attributes & kAttrDirectory) != 0; }
  };

  struct Drive {
    std::unique_ptr<Node> root;
    // Set to the root when the drive is made, so it is never null on a drive that exists.
    Node* current = nullptr;
    bool has_label = false;
    std::string label;
  };

  struct Handle {
    // A null file marks a free entry; sys_close makes one by resetting the whole entry.
    Node* file = nullptr;
    uint32_t position = 0;
    bool can_read = false;
    bool can_write = false;
    bool open() const { return file != nullptr; }
  };

  // One entry of a directory as a search sees it.
  struct Entry {
    const char* name;
    const FcbName* fcb;
    uint8_t attributes;
    uint16_t date;
    uint16_t time;
    uint32_t size;
  };

  std::array<std::unique_ptr<Drive>, 26> drives;
  int current_drive = 2;  // 0 is A
  // Every directory of every drive, by Node::id. It only grows, so an id stored in a find record
  // keeps naming the same directory.
  std::vector<Node*> directories;
  HandleTable<Handle> handles;
  TransferArea area;

  // --- Tree ----------------------------------------------------------------

  std::unique_ptr<Node> make_node(const NameText& name, uint8_t attributes, uint16_t date,
                                  uint16_t time) {
    // Leaves `parent` null; a caller that puts the node under a directory must set it.
    auto node = std::make_unique<Node>();
    node->name = name;
    to_fcb_name(std::string_view(name.data()), node->fcb);
    node->attributes = attributes;
    node->date = date;
    node->time = time;
    if (node->is_directory()) {
      // The id is taken before the push, so it equals the index the node is about to get.
      node->id = static_cast<uint32_t>(directories.size());
      directories.push_back(node.get());
    }
    return node;
  }

  Drive* drive(int index) {
    // Callers may pass an index outside the range, such as one worked out from a drive number that
    // a program supplied.
    if (index < 0 || index >= 26) return nullptr;
    return drives[static_cast<std::size_t>(index)].get();
  }

  Drive& ensure_drive(int index) {
    // Indexes without a range check, so callers must have turned a valid letter into 0..25 first.
    // A drive that exists is returned with its contents untouched.
    auto& slot = drives[static_cast<std::size_t>(index)];
    if (!slot) {
      slot = std::make_unique<Drive>();
      NameText none{};
      slot->root = make_node(none, kAttrDirectory, kDefaultDate, kDefaultTime);
      slot->current = slot->root.get();
    }
    return *slot;
  }

  static Node* find_child(const Node* dir, const char* name) {
    // Compares exactly, so the name must already be in the upper-case 8.3 form that the nodes
    // hold; callers pass components that came out of split_dos_path.
    for (const auto& child : dir->children) {
      if (std::strcmp(child->name.data(), name) == 0) return child.get();
    }
    return nullptr;
  }

  // "\WORK\MENUS" for a sub-directory, "" for the root.
  static std::string directory_text(const Node* dir) {
    std::string text;
    // Walks from the directory up to the root, so each name goes in front of the text so far:
    // first "\MENUS", then "\WORK\MENUS". The root has no parent and adds nothing.
    for (const Node* n = dir; n->parent != nullptr; n = n->parent) {
      text.insert(0, n->name.data());
      text.insert(0, 1, '\\');
    }
    return text;
  }

  // The entry that `path` names, resolved as DOS does: drive (current when
  // none is named), then from the root or from the drive's current directory.
  Node* resolve(const char* path) {
    if (path == nullptr) return nullptr;
    std::string_view rest(path);
    int index = current_drive;
    // The letter is checked before the drive is looked up, so a path such as "1:\F" fails here and
    // not as a strange index.
    if (rest.size() >= 2 && rest[1] == ':') {
      const char letter = upper(rest[0]);
      if (letter < 'A' || letter > 'Z') return nullptr;
      index = letter - 'A';
      rest.remove_prefix(2);
    }
    Drive* d = drive(index);
    if (d == nullptr) return nullptr;
    std::string full;
    full += static_cast<char>('A' + index);
    full += ':';
    // Makes a relative path absolute before it is split. With \WORK\MENUS current on C, "..\TOP"
    // becomes "C:\WORK\MENUS\..\TOP"; with the root current the text is empty and only the
    // backslash is added. Another drive's relative path uses that drive's own current directory.
    if (rest.empty() || !is_separator(rest[0])) {
      full += directory_text(d->current);
      full += '\\';
    }
    full += rest;
    DosPath split;
    if (!split_dos_path(full.c_str(), split)) return nullptr;
    Node* node = d->root.get();
    // With no components the loop does not run and the root itself is the answer.
    for (int i = 0; i < split.count; ++i) {
      // Only a node that has to be entered must be a directory. The last one may be a file, so
      // callers that need one kind check it themselves.
      if (!node->is_directory()) return nullptr;
      node = find_child(node, split.components[static_cast<std::size_t>(i)].data());
      if (node == nullptr) return nullptr;
    }
    return node;
  }

  // Splits a set-up path; its drive (the current one when none is named) is
  // added when missing. Refuses wild cards.
  bool setup_path(const char* path, DosPath& split, Drive*& d) {
    if (!split_dos_path(path, split)) return false;
    // Wild cards are looked for before ensure_drive, so a refused pattern does not add a drive.
    for (int i = 0; i < split.count; ++i) {
      if (std::strchr(split.components[static_cast<std::size_t>(i)].data(), '?') != nullptr) {
        return false;
      }
    }
    // split.drive is 0 when the path names no drive and 1 for A, while the drive table starts with
    // A at 0.
    d = &ensure_drive(split.drive == 0 ? current_drive : split.drive - 1);
    return true;
  }

  // The directory named by the first `count` components, made where missing.
  Node* ensure_directories(Drive& d, const DosPath& split, int count) {
    // A count of 0 gives the root, which is how a file directly under it finds its parent.
    Node* node = d.root.get();
    for (int i = 0; i < count; ++i) {
      const NameText& name = split.components[static_cast<std::size_t>(i)];
      Node* child = find_child(node, name.data());
      if (child == nullptr) {
        node->children.push_back(make_node(name, kAttrDirectory, kDefaultDate, kDefaultTime));
        child = node->children.back().get();
        // Without this link the new directory would look like a root: no "." and ".." in searches
        // and an empty directory_text.
        child->parent = node;
      }
      // A file stands where a directory is needed; the null tells the caller to refuse the path.
      if (!child->is_directory()) return nullptr;
      node = child;
    }
    return node;
  }

  Handle* handle(int16_t h) { return handles.find(h); }

  // --- Searches ------------------------------------------------------------

  // Entry `index` of `dir` in directory order: "." and ".." first in a
  // sub-directory. False past the last entry.
  static bool entry_at(const Node* dir, uint32_t index, Entry& out) {
    static const FcbName kDotFcb = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    static const FcbName kDotDotFcb = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    // "." and ".." are made up here and do not stand in `children`. They take indexes 0 and 1 of a
    // sub-directory, so its first child has index 2, while a root's first child has index 0.
    if (dir->parent != nullptr) {
      if (index < 2) {
        out = Entry{index == 0 ? "." : "..",
                    index == 0 ? &kDotFcb : &kDotDotFcb,
                    kAttrDirectory,
                    dir->date,
                    dir->time,
                    0};
        return true;
      }
      index -= 2;
    }
    if (index >= dir->children.size()) return false;
    const Node& node = *dir->children[index];
    // The entry points into the node and does not own its name; it is meant to be used at once,
    // before the tree changes.
    out = Entry{node.name.data(), &node.fcb, node.attributes,
                node.date,        node.time, static_cast<uint32_t>(node.contents.size())};
    return true;
  }

  static void put_state(FindRecord& record, uint8_t kind, uint32_t dir, uint32_t next, uint8_t mask,
                        const FcbName& pattern) {
    // Clearing the reserved bytes would also clear byte 0, which belongs to the router, so it is
    // saved and put back.
    const uint8_t drive_byte = record.reserved[0];
    record.reserved.fill(0);
    record.reserved[0] = drive_byte;
    record.reserved[1] = kind;
    put_u32(&record.reserved[2], dir);
    // Only the low 24 bits of the index fit; find_next rebuilds it from the same three bytes.
    for (int i = 0; i < 3; ++i) record.reserved[6 + i] = static_cast<uint8_t>(next >> (8 * i));
    record.reserved[9] = mask;
    std::memcpy(&record.reserved[10], pattern.data(), pattern.size());
  }

  // Puts the first eligible entry of `dir` from `index` on into the transfer
  // area. Returns false when there is none.
  bool search_from(const Node* dir, uint32_t index, uint8_t mask, const FcbName& pattern) {
    Entry entry{};
    for (; entry_at(dir, index, entry); ++index) {
      // Both tests must pass: the mask decides whether an entry with these attributes may be seen
      // at all, the pattern whether its name fits.
      if (!search_eligible(entry.attributes, mask) || !fcb_match(pattern, *entry.fcb)) continue;
      area.record().set_entry(entry.attributes, entry.time, entry.date, entry.size, entry.name);
      // Stores the index after the match, so the next call does not report the same entry again.
      // When nothing matches, the record keeps its old index, and a later find_next scans again
      // from there.
      put_state(area.record(), kSearchDirectory, dir->id, index + 1, mask, pattern);
      return true;
    }
    return false;
  }

  uint16_t find_first(const char* pattern, uint16_t mask) {
    // Whatever happens next, a find_next on this record finds nothing more.
    area.record().reserved[1] = 0;
    // The order of the checks decides the error: a missing directory gives "path not found" even
    // when the name part is bad too, and a bad name in a good directory gives "file not found".
    if (pattern == nullptr) return kErrPathNotFound;
    std::string directory;
    std::string_view name;
    split_search_pattern(pattern, directory, name);
    const Node* dir = resolve(directory.c_str());
    if (dir == nullptr || !dir->is_directory()) return kErrPathNotFound;
    FcbName fcb;
    if (!to_fcb_name(name, fcb)) return kErrFileNotFound;

    // Only this exact mask searches for the label. With another bit set as well, the search runs
    // over the directory entries and reports no label.
    if (mask == kAttrVolumeLabel) {
      // The label belongs to the drive, so the directory in the pattern serves only to find the
      // root, and from there the drive that owns it.
      const Node* root = dir;
      while (root->parent != nullptr) root = root->parent;
      const Drive* owner = nullptr;
      for (const auto& d : drives) {
        if (d && d->root.get() == root) owner = d.get();
      }
      // A drive without a label and a label that does not fit the pattern both end the search with
      // "no more files", where a search for entries would say "file not found".
      if (owner == nullptr || !owner->has_label || !fcb_match(fcb, label_fcb(owner->label))) {
        return kErrNoMoreFiles;
      }
      area.record().set_entry(kAttrVolumeLabel, kDefaultTime, kDefaultDate, 0, owner->label);
      put_state(area.record(), kSearchLabel, root->id, 1, static_cast<uint8_t>(mask), fcb);
      return 0;
    }
    // Index 0 starts at "." in a sub-directory. An empty first search is "file not found"; running
    // out later, in find_next, is "no more files".
    return search_from(dir, 0, static_cast<uint8_t>(mask), fcb) ? 0 : kErrFileNotFound;
  }

  uint16_t find_next() {
    // All the state comes from the record now set as transfer area. A program can therefore run
    // two searches in turn by switching between two records.
    const FindRecord& record = area.record();
    if (record.reserved[1] != kSearchDirectory) return kErrNoMoreFiles;
    const uint32_t id = get_u32(&record.reserved[2]);
    const uint32_t next = static_cast<uint32_t>(record.reserved[6]) |
                          (static_cast<uint32_t>(record.reserved[7]) << 8) |
                          (static_cast<uint32_t>(record.reserved[8]) << 16);
    const uint8_t mask = record.reserved[9];
    FcbName pattern;
    std::memcpy(pattern.data(), &record.reserved[10], pattern.size());
    // The record is the caller's memory and may hold anything. An id such as 0xD1D1D1D1 must not
    // be used as an index.
    if (id >= directories.size()) return kErrNoMoreFiles;
    return search_from(directories[id], next, mask, pattern) ? 0 : kErrNoMoreFiles;
  }
};

// Index 2 is C, which must exist before it can serve as the current drive.
MemoryDos::MemoryDos() : state_(std::make_unique<State>()) {
  state_->ensure_drive(2);
  state_->current_drive = 2;
}

// Defined here because destroying the unique_ptr needs the full State, which the header only
// declares.
MemoryDos::~MemoryDos() = default;

// --- Set-up ------------------------------------------------------------------

namespace {
// Takes either case, so 'c' and 'C' both give 2; anything but a letter gives -1, which callers
// must refuse before ensure_drive.
int drive_index(char letter) {
  const char l = upper(letter);
  return (l >= 'A' && l <= 'Z') ? l - 'A' : -1;
}
}  // namespace

bool MemoryDos::add_drive(char letter) {
  const int index = drive_index(letter);
  if (index < 0) return false;
  state_->ensure_drive(index);
  return true;
}

bool MemoryDos::set_current_drive(char letter) {
  const int index = drive_index(letter);
  if (index < 0) return false;
  state_->ensure_drive(index);
  state_->current_drive = index;
  return true;
}

bool MemoryDos::set_current_directory(char letter, const char* path) {
  const int index = drive_index(letter);
  if (index < 0 || path == nullptr) return false;
  std::string full;
  full += static_cast<char>('A' + index);
  full += ':';
  // A path without a leading separator is taken from the root, not from the current directory:
  // "WORK" means "\WORK".
  if (!is_separator(path[0])) full += '\\';
  full += path;
  DosPath split;
  State::Drive* d = nullptr;
  if (!state_->setup_path(full.c_str(), split, d)) return false;
  State::Node* dir = state_->ensure_directories(*d, split, split.count);
  if (dir == nullptr) return false;
  // directory_text begins with a backslash that the limit of 63 does not count, hence the 1. Seven
  // levels of "\DIRECTRY" give 63 characters and pass; one more "\D" gives 65 and is refused.
  if (State::directory_text(dir).size() > kMaxCurrentDirectory + 1) return false;
  d->current = dir;
  return true;
}

bool MemoryDos::set_volume_label(char letter, const char* label) {
  const int index = drive_index(letter);
  if (index < 0) return false;
  State::Drive& d = state_->ensure_drive(index);
  d.has_label = label != nullptr && label[0] != '\0';
  // Twelve characters hold a full label: 8, the dot and 3.
  d.label = d.has_label ? std::string(label).substr(0, 12) : std::string();
  return true;
}

bool MemoryDos::add_directory(const char* path, uint8_t attributes, uint16_t date, uint16_t time) {
  DosPath split;
  State::Drive* d = nullptr;
  // A path without components names the root, which has no name to add it under.
  if (!state_->setup_path(path, split, d) || split.count == 0) return false;
  State::Node* parent = state_->ensure_directories(*d, split, split.count - 1);
  if (parent == nullptr) return false;
  const NameText& name = split.components[static_cast<std::size_t>(split.count - 1)];
  // The directory bit must be set before make_node, which enters a node in `directories` only when
  // it sees it.
  const auto bits = static_cast<uint8_t>(attributes | kAttrDirectory);
  State::Node* node = State::find_child(parent, name.data());
  if (node == nullptr) {
    parent->children.push_back(state_->make_node(name, bits, date, time));
    parent->children.back()->parent = parent;
    return true;
  }
  if (!node->is_directory()) return false;
  // The node itself stays, and with it its children, its id and its place in the parent's order.
  node->attributes = bits;
  node->date = date;
  node->time = time;
  return true;
}

bool MemoryDos::add_file(const char* path, std::vector<uint8_t> contents, uint8_t attributes,
                         uint16_t date, uint16_t time) {
  DosPath split;
  State::Drive* d = nullptr;
  if (!state_->setup_path(path, split, d) || split.count == 0) return false;
  State::Node* parent = state_->ensure_directories(*d, split, split.count - 1);
  if (parent == nullptr) return false;
  const NameText& name = split.components[static_cast<std::size_t>(split.count - 1)];
  // The directory bit is taken out, as a file that carried it would be registered and treated as a
  // directory.
  const auto bits = static_cast<uint8_t>(attributes & ~kAttrDirectory);
  State::Node* node = State::find_child(parent, name.data());
  if (node == nullptr) {
    parent->children.push_back(state_->make_node(name, bits, date, time));
    node = parent->children.back().get();
    node->parent = parent;
  } else if (node->is_directory()) {
    return false;
  }
  // Shared by both cases. An existing file keeps its node, so handles already open on it see the
  // new contents.
  node->attributes = bits;
  node->date = date;
  node->time = time;
  node->contents = std::move(contents);
  return true;
}

// --- Inspection --------------------------------------------------------------

const std::vector<uint8_t>* MemoryDos::file(const char* path) const {
  const State::Node* node = state_->resolve(path);
  if (node == nullptr || node->is_directory()) return nullptr;
  // Points at the live contents, so later writes and set_file calls show through it.
  return &node->contents;
}

bool MemoryDos::set_file(const char* path, std::vector<uint8_t> contents) {
  State::Node* node = state_->resolve(path);
  if (node == nullptr || node->is_directory()) return false;
  // A handle may now stand past the end; sys_read then returns 0 bytes.
  node->contents = std::move(contents);
  return true;
}

int MemoryDos::open_handles() const {
  int open = 0;
  for (const auto& h : state_->handles) open += h.file != nullptr ? 1 : 0;
  return open;
}

// --- File operations ---------------------------------------------------------

int32_t MemoryDos::sys_get_attributes(const char* path) {
  // Works for directories and the root as well as for files.
  const State::Node* node = state_->resolve(path);
  return node != nullptr ? node->attributes : -1;
}

int16_t MemoryDos::sys_open(const char* path, uint16_t mode) {
  int16_t result = -1;
  State::Node* node = state_->resolve(path);
  // The low three bits choose the access: 0 reads, 1 writes, 2 does both, and the rest are
  // refused. Higher bits are ignored, so 0x0102 opens as 2.
  const int access = mode & 0x07;
  const bool writing = access == 1 || access == 2;
  if (node != nullptr && !node->is_directory() && access <= 2 &&
      !(writing && (node->attributes & kAttrReadOnly) != 0)) {
    const int16_t h = state_->handles.free_handle();
    // Without a free handle the result stays -1.
    if (h >= 0) {
      state_->handles.at(h) = State::Handle{node, 0, access != 1, writing};
      result = h;
    }
  }
  return result;
}

int16_t MemoryDos::sys_close(int16_t handle) {
  // Closing the same handle twice fails the second time, as the entry no longer counts as open.
  State::Handle* entry = state_->handle(handle);
  if (entry == nullptr) return -1;
  *entry = State::Handle{};
  return 0;
}

int16_t MemoryDos::sys_set_attributes(const char* path, uint16_t attributes) {
  State::Node* node = state_->resolve(path);
  if (node == nullptr || node->is_directory()) return -1;
  // Other bits of the file stay as they are and are dropped from the request. Asking for 0x13 on a
  // file with 0x20 gives 0x03: archive is cleared, hidden and read-only are set, and the directory
  // bit is left out.
  constexpr uint8_t kSettable = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
  node->attributes =
      static_cast<uint8_t>((node->attributes & ~kSettable) | (attributes & kSettable));
  return 0;
}

int16_t MemoryDos::sys_get_date_time(int16_t handle, uint16_t& date, uint16_t& time) {
  State::Handle* entry = state_->handle(handle);
  if (entry == nullptr) return -1;
  date = entry->file->date;
  time = entry->file->time;
  return 0;
}

int32_t MemoryDos::file_attributes(int16_t handle) {
  const State::Handle* entry = state_->handle(handle);
  return entry != nullptr ? entry->file->attributes : -1;
}

int16_t MemoryDos::sys_set_date_time(int16_t handle, uint16_t date, uint16_t time) {
  State::Handle* entry = state_->handle(handle);
  if (entry == nullptr) return -1;
  // Changes the node, so each handle on the file and the next search see it. sys_write leaves the
  // date and time alone.
  entry->file->date = date;
  entry->file->time = time;
  return 0;
}

int32_t MemoryDos::sys_read(int16_t handle, void* buffer, uint32_t count) {
  int32_t result = -1;
  State::Handle* entry = state_->handle(handle);
  if (entry != nullptr && entry->can_read && (buffer != nullptr || count == 0)) {
    const std::vector<uint8_t>& data = entry->file->contents;
    std::size_t n = 0;
    // Reading 10 bytes at position 4 of a 6-byte file gives 2, and the next read gives 0. A
    // position at or past the end is not an error.
    if (entry->position < data.size()) {
      n = data.size() - entry->position;
      if (n > count) n = count;
    }
    // The buffer may be null when count is 0, so memcpy is called only when there is something to
    // copy.
    if (n > 0) std::memcpy(buffer, data.data() + entry->position, n);
    entry->position += static_cast<uint32_t>(n);
    result = static_cast<int32_t>(n);
  }
  return result;
}

int32_t MemoryDos::sys_write(int16_t handle, const void* buffer, uint32_t count) {
  int32_t result = -1;
  State::Handle* entry = state_->handle(handle);
  if (entry != nullptr && entry->can_write && (buffer != nullptr || count == 0)) {
    const std::size_t n = count;
    std::vector<uint8_t>& data = entry->file->contents;
    const std::size_t end = static_cast<std::size_t>(entry->position) + n;
    if (n == 0) {
      // Nothing is written and the file keeps its size (a zero-byte write
      // would cut the file on MS-DOS; no caller wants that).
      result = 0;
    } else if (end <= kMaxFileSize) {
      // Writing one byte at position 8 of a 6-byte file makes `end` 9; the resize fills bytes 6
      // and 7 with zeros. A write over the limit changes nothing and leaves the result at -1, with
      // no part of it stored.
      if (end > data.size()) data.resize(end, 0);
      std::memcpy(data.data() + entry->position, buffer, n);
      entry->position = static_cast<uint32_t>(end);
      result = static_cast<int32_t>(n);
    }
  }
  return result;
}

int32_t MemoryDos::sys_seek(int16_t handle, int32_t offset, uint16_t origin) {
  int32_t result = -1;
  State::Handle* entry = state_->handle(handle);
  if (entry != nullptr) {
    result = seek_position(entry->position, static_cast<int64_t>(entry->file->contents.size()),
                           offset, origin);
    // A refused seek leaves the position where it was.
    if (result >= 0) entry->position = static_cast<uint32_t>(result);
  }
  return result;
}

// --- Directory search operations ---------------------------------------------

uint16_t MemoryDos::sys_current_directory(char* buffer, uint16_t drive) {
  // Drive 0 means the current one and 1 means A, so the number is one more than the index in
  // `drives`.
  const int number = drive == 0 ? state_->current_drive + 1 : drive;
  uint16_t result = 0;
  if (buffer != nullptr) {
    // Written before the drive is checked, so even a call that fails leaves the prefix in the
    // buffer: drive 27 gives "[:\", as '[' follows 'Z'.
    buffer[0] = static_cast<char>('A' + number - 1);
    buffer[1] = ':';
    buffer[2] = '\\';
  }
  const State::Drive* d = state_->drive(number - 1);
  if (d == nullptr) {
    result = kErrInvalidDrive;
  } else if (buffer != nullptr) {
    const std::string text = State::directory_text(d->current);
    // For "\WORK\MENUS" this is 10 of 11 characters, since the prefix already ends in a backslash;
    // for the root it is 0 and the buffer reads "C:\". The longest result needs 67 bytes: 3, 63
    // and the NUL.
    const std::size_t n = text.empty() ? 0 : text.size() - 1;  // without the first '\'
    for (std::size_t i = 0; i < n && i < kMaxCurrentDirectory; ++i) {
      buffer[3 + i] = upper(text[1 + i]);
    }
    buffer[3 + (n < kMaxCurrentDirectory ? n : kMaxCurrentDirectory)] = '\0';
  }
  return result;
}

uint16_t MemoryDos::sys_set_transfer_area(FindRecord* record) {
  // The record stays the caller's and must live as long as searches use it.
  state_->area.set(record);
  return 0;
}

uint16_t MemoryDos::sys_find_first(const char* pattern, uint16_t mask) {
  return state_->find_first(pattern, mask);
}

uint16_t MemoryDos::sys_find_next() { return state_->find_next(); }

}  // namespace hueshift::dos
