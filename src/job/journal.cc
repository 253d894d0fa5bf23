/*
 * Records what happens to converted files as one flat JSON object per line, and rebuilds each
 * file's history by replaying those lines. A new entry is formatted, written or held back, then
 * passed to take, while load parses the stored text and passes its entries to the same take, so
 * both routes build the same state. That state is the histories and early met entries, keyed by
 * normalized path, and an index from a file's physical place to its path key. The order of entries
 * matters, because a begin opens a history and later entries change it.
 */
#include "job/journal.h"

#include <cstdio>
#include <utility>

#include "dos/json_escape.h"

namespace hueshift::job {
namespace {

using Event = JournalEntry::Event;

// These names are what parse_line compares against, so a name changed here must change there too,
// or its lines are passed over as unknown events.
const char* event_name(Event event) {
  switch (event) {
    case Event::kBegin:
      return "begin";
    case Event::kDone:
      return "done";
    case Event::kRestored:
      return "restored";
    case Event::kMet:
      return "met";
    case Event::kRestoring:
      return "restoring";
  }
  return "";
}

void put_string(std::string& line, const char* key, const std::string& value) {
  // A line holding only its opening brace has size 1, so the first member gets no comma and each
  // later one does. The caller must therefore put the brace in before the first member.
  line += line.size() > 1 ? ",\"" : "\"";
  line += key;
  line += "\":\"";
  // Each run of bytes that need no escape goes in at once (a hash, a map:
  // the whole text).
  std::size_t plain = 0;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const char c = value[at];
    const auto byte = static_cast<unsigned char>(c);
    if (c != '"' && c != '\\' && byte >= 0x20 && byte <= 0x7E) continue;
    // For C:\GAMES the loop stops at index 2, appends "C:" and then two backslashes, and sets
    // plain to 3. The append after the loop adds "GAMES".
    line.append(value, plain, at - plain);
    plain = at + 1;
    if (c == '"' || c == '\\') {
      line += '\\';
      line += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      line += escape;
    }
  }
  line.append(value, plain, value.size() - plain);
  line += '"';
}

void put_number(std::string& line, const char* key, uint64_t value) {
  line += line.size() > 1 ? ",\"" : "\"";
  line += key;
  line += "\":";
  line += std::to_string(value);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // The zero that peek gives at the end of the text also lands here, so an escape cut short is
  // refused.
  return -1;
}

// A reader of one flat JSON object of strings and whole numbers.
class LineReader {
 public:
  explicit LineReader(const std::string& text) : text_(text) {}

  // Calls `field(key, string, number, is_string)` for each member.
  template <typename Field>
  bool read(Field field) {
    // Members are handed over as they are met, duplicates included, so the callback may have
    // stored some before a later error makes the whole read false. The callback can also stop the
    // read by returning false.
    skip_space();
    if (!take('{')) return false;
    skip_space();
    if (take('}')) return at_end();
    for (;;) {
      std::string key;
      skip_space();
      if (!read_string(key)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      std::string text;
      uint64_t number = 0;
      const bool is_string = peek() == '"';
      if (is_string ? !read_string(text) : !read_number(number)) return false;
      if (!field(key, text, number, is_string)) return false;
      skip_space();
      if (take('}')) return at_end();
      if (!take(',')) return false;
    }
  }

 private:
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool take(char c) {
    // The length test tells a real zero byte from the zero that peek returns past the end.
    if (peek() != c || at_ >= text_.size()) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\r') ++at_;
  }
  bool at_end() {
    skip_space();
    // Anything but blanks after the closing brace makes the line malformed, so two objects on one
    // line are refused.
    return at_ == text_.size();
  }
  bool read_number(uint64_t& number) {
    const std::size_t start = at_;
    number = 0;
    while (peek() >= '0' && peek() <= '9') {
      const auto digit = static_cast<uint64_t>(peek() - '0');
      // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next digit
      // of 5 gives exactly UINT64_MAX and passes, while 6 is refused.
      if (number > (UINT64_MAX - digit) / 10) return false;
      number = number * 10 + digit;
      ++at_;
    }
    // At least one digit is needed; a minus sign or a bare word fails here.
    return at_ != start;
  }
  bool read_string(std::string& out) {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // Raw control characters are not allowed inside a string; put_string writes them as escapes.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = peek();
      ++at_;
      if (dos::append_json_escape(e, out)) continue;
      if (e != 'u') return false;
      int value = 0;
      for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(peek());
        if (digit < 0) return false;
        value = value * 16 + digit;
        ++at_;
      }
      // Only the byte escapes this journal writes.
      if (value > 0xFF) return false;
      out += static_cast<char>(value);
    }
    return false;
  }

  // Held by reference, so the text must outlive the reader.
  const std::string& text_;
  std::size_t at_ = 0;
};

// An unknown event is skipped and parsing goes on, while a bad line makes parse_journal fail as a
// whole.
enum class LineRead { kRead, kUnknownEvent, kBad };

LineRead parse_line(const std::string& line, JournalEntry& entry) {
  // Members absent from the line keep their defaults, so nothing carries over from an entry used
  // before.
  entry = JournalEntry{};
  bool has_event = false;
  bool known = true;
  LineReader reader(line);
  const bool ok = reader.read(
      [&](const std::string& key, const std::string& text, uint64_t number, bool is_string) {
        if (key == "event") {
          has_event = true;
          if (text == "begin") {
            entry.event = Event::kBegin;
          } else if (text == "done") {
            entry.event = Event::kDone;
          } else if (text == "restored") {
            entry.event = Event::kRestored;
          } else if (text == "met") {
            entry.event = Event::kMet;
          } else if (text == "restoring") {
            entry.event = Event::kRestoring;
          } else {
            known = false;  // a newer version's: passed over
          }
          // An event given as a number makes the line bad rather than unknown.
          return is_string;
        }
        // The two arrays are matched by index, so a new text field needs its pointer and its key
        // at the same position in both.
        std::string* strings[] = {&entry.at,        &entry.path, &entry.host, &entry.image,
                                  &entry.sha256,    &entry.map,  &entry.copy, &entry.copy_sha256,
                                  &entry.map_bytes, &entry.kept};
        const char* string_keys[] = {"at",  "path", "host",        "image",     "sha256",
                                     "map", "copy", "copy_sha256", "map_bytes", "kept"};
        for (std::size_t i = 0; i < std::size(string_keys); ++i) {
          if (key == string_keys[i]) {
            *strings[i] = text;
            // A known text key holding a number refuses the line.
            return is_string;
          }
        }
        if (is_string) return true;  // a text this version does not know
        if (key == "device") {
          entry.device = number;
        } else if (key == "inode") {
          entry.inode = number;
        } else if (key == "partition") {
          entry.partition = static_cast<uint32_t>(number);
        } else if (key == "entry") {
          entry.entry = number;
        } else if (key == "size") {
          // The range is checked before narrowing, so an oversized value refuses the line instead
          // of being cut down.
          if (number > UINT32_MAX) return false;
          entry.size = static_cast<uint32_t>(number);
        } else if (key == "attributes" || key == "date" || key == "time") {
          if (number > 0xFFFF) return false;
          (key == "attributes" ? entry.attributes
           : key == "date"     ? entry.date
                               : entry.time) = static_cast<uint16_t>(number);
        }
        // Numbers under an unknown key are ignored, just as unknown texts are, so added members do
        // not make a line unreadable.
        return true;
      });
  // Malformed syntax is judged before the event name, so a broken line counts as bad even when its
  // event is unknown. An unknown event needs no path, but a known one does.
  if (!ok || !has_event) return LineRead::kBad;
  if (!known) return LineRead::kUnknownEvent;
  return entry.path.empty() ? LineRead::kBad : LineRead::kRead;
}

void put_place(std::string& line, const JournalEntry& entry) {
  put_string(line, "host", entry.host);
  put_number(line, "device", entry.device);
  put_number(line, "inode", entry.inode);
  put_string(line, "image", entry.image);
  put_number(line, "partition", entry.partition);
  put_number(line, "entry", entry.entry);
}

void put_properties(std::string& line, const JournalEntry& entry) {
  put_number(line, "size", entry.size);
  put_number(line, "attributes", entry.attributes);
  put_number(line, "date", entry.date);
  put_number(line, "time", entry.time);
}

// Where a file lives, as one text: a host file by its device and inode, a
// file in an image by the image, partition and entry; "" when not known.
std::string place_key(uint64_t device, uint64_t inode, const std::string& image, uint32_t partition,
                      uint64_t entry) {
  // The image wins over device and inode when both are set. The leading word keeps the two kinds
  // apart: device 5, inode 77 gives "host 5 77", which no image key can equal.
  if (!image.empty()) {
    return "image " + image + " " + std::to_string(partition) + " " + std::to_string(entry);
  }
  // Inode 0 stands for an unknown host place, and callers take the empty key to mean that there is
  // nothing to index or look up.
  if (inode == 0) return "";
  return "host " + std::to_string(device) + " " + std::to_string(inode);
}

}  // namespace

std::string format_journal_line(const JournalEntry& entry) {
  std::string line = "{";
  line.reserve(384 + entry.map_bytes.size());  // a begin line whole
  put_string(line, "event", event_name(entry.event));
  put_string(line, "at", entry.at);
  switch (entry.event) {
    case Event::kBegin:
      put_string(line, "path", entry.path);
      put_place(line, entry);
      put_properties(line, entry);
      put_string(line, "sha256", entry.sha256);
      put_string(line, "map", entry.map);
      put_string(line, "copy", entry.copy);
      put_string(line, "copy_sha256", entry.copy_sha256);
      // Left out when empty; reading the line back gives an empty text again.
      if (!entry.map_bytes.empty()) put_string(line, "map_bytes", entry.map_bytes);
      break;
    case Event::kMet:
      put_string(line, "path", entry.path);
      put_place(line, entry);
      put_properties(line, entry);
      break;
    case Event::kRestoring:
      put_string(line, "path", entry.path);
      put_string(line, "sha256", entry.sha256);
      if (!entry.host.empty()) put_string(line, "host", entry.host);
      put_string(line, "kept", entry.kept);
      break;
    case Event::kDone:
      put_string(line, "path", entry.path);
      put_string(line, "sha256", entry.sha256);
      put_string(line, "map", entry.map);
      break;
    case Event::kRestored:
      put_string(line, "path", entry.path);
      put_string(line, "sha256", entry.sha256);
      // The host place is written only with a known inode, the same test take uses before it moves
      // a history's place.
      if (entry.inode != 0) {
        put_string(line, "host", entry.host);
        put_number(line, "device", entry.device);
        put_number(line, "inode", entry.inode);
      }
      put_string(line, "kept", entry.kept);
      break;
  }
  // The newline completes the record: parse_journal ignores a last line without one.
  line += "}\n";
  return line;
}

bool parse_journal(const std::string& text, std::vector<JournalEntry>& entries,
                   std::size_t& bad_line) {
  entries.clear();
  bad_line = 0;
  std::size_t start = 0;
  std::size_t number = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // torn by a kill: never took effect
    // Counted from 1 and before the skips below, so blank and passed-over lines count and bad_line
    // matches the line's position in the text.
    ++number;
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (line.find('\0') != std::string::npos) continue;  // lost to a power cut
    JournalEntry entry;
    switch (parse_line(line, entry)) {
      case LineRead::kRead:
        entries.push_back(std::move(entry));
        break;
      case LineRead::kUnknownEvent:
        break;
      case LineRead::kBad:
        bad_line = number;
        // The entries read before the bad line stay in the vector, so a caller must not use them
        // as a full journal.
        return false;
    }
  }
  return true;
}

std::string place_key(const dos::FileLocation& where) {
  return place_key(where.device, where.inode, where.image_path, where.partition,
                   where.entry_offset);
}

std::string journal_key(const std::string& path) {
  std::string key = path;
  for (char& c : key) {
    // Only ASCII letters are folded, so the key does not depend on the locale: c:/games/a.exe and
    // C:\GAMES\A.EXE give the same key, and other bytes stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  return key;
}

bool Journal::load(std::string& error) {
  std::string text;
  if (!file_.read_all(text)) {
    error = "the journal cannot be read";
    return false;
  }
  std::vector<JournalEntry> entries;
  std::size_t bad_line = 0;
  if (!parse_journal(text, entries, bad_line)) {
    error = "the journal is damaged at line " + std::to_string(bad_line);
    return false;
  }
  // The old state is dropped only after the whole text has parsed, so a failed load leaves it
  // untouched.
  files_.clear();
  met_.clear();
  places_.clear();
  for (JournalEntry& entry : entries) take(std::move(entry));
  return true;
}

// Applies one entry to the state in memory without touching the file. Entries must come in the
// order they were recorded.
void Journal::take(JournalEntry entry) {
  const std::string key = journal_key(entry.path);
  if (entry.event == Event::kBegin || entry.event == Event::kRestored) {
    const std::string place =
        place_key(entry.device, entry.inode, entry.image, entry.partition, entry.entry);
    // The latest path recorded for a place replaces an earlier one.
    if (!place.empty()) places_[place] = key;
  }
  auto found = files_.find(key);
  if (found == files_.end()) {
    // A file's history starts with the begin that made its copy; a met
    // line before it is kept for it.
    if (entry.event != Event::kBegin) {
      // emplace keeps an entry already there, so the first met line for a path is the one that
      // lasts. Other events without a begin before them leave no history.
      if (entry.event == Event::kMet) met_.emplace(key, std::move(entry));
      return;
    }
    FileHistory history;
    // The map text is moved out before the entry is copied, so it is stored once in maps and not
    // again in first_begin, last_begin and last.
    history.maps.push_back(std::exchange(entry.map_bytes, {}));
    history.map_hashes.push_back(entry.map);
    history.place = place_of(entry);
    history.first_begin = entry;
    history.last_begin = entry;
    history.last = std::move(entry);
    if (const auto met = met_.find(key); met != met_.end()) {
      history.met = std::move(met->second);
      history.was_met = true;
      met_.erase(met);
    }
    files_.emplace(key, std::move(history));
    return;
  }
  FileHistory& history = found->second;
  switch (entry.event) {
    case Event::kMet:
      return;  // the job knows the file already
    case Event::kBegin:
      // Converted again from the copy: the conversions before are undone.
      if (entry.sha256 == history.first_begin.copy_sha256) {
        // With maps A and B recorded, a begin C whose input hash equals the first copy's leaves
        // only C; any other begin leaves A, B, C. maps and map_hashes change together, so one
        // index serves both.
        history.maps.clear();
        history.map_hashes.clear();
      }
      history.maps.push_back(std::exchange(entry.map_bytes, {}));
      history.map_hashes.push_back(entry.map);
      history.place = place_of(entry);
      history.last_begin = entry;
      break;
    case Event::kRestored:
      // No conversion is in effect after a restore, but the history itself stays, with first_begin
      // still describing the first conversion.
      history.maps.clear();
      history.map_hashes.clear();
      if (entry.inode != 0) {
        history.place.host_path = entry.host;
        history.place.device = entry.device;
        history.place.inode = entry.inode;
      }
      break;
    case Event::kDone:
    case Event::kRestoring:
      break;
  }
  // Done and restoring entries change nothing but this, so last tells how far the latest operation
  // got.
  history.last = std::move(entry);
}

bool Journal::met(const std::string& path) const {
  const std::string key = journal_key(path);
  // A begin moves the met entry into its history, so both maps must be asked.
  return met_.count(key) != 0 || files_.count(key) != 0;
}

dos::FileLocation place_of(const JournalEntry& entry) {
  dos::FileLocation place;
  place.host_path = entry.host;
  place.device = entry.device;
  place.inode = entry.inode;
  place.image_path = entry.image;
  place.partition = entry.partition;
  place.entry_offset = entry.entry;
  return place;
}

void set_place(JournalEntry& entry, const dos::FileLocation& where) {
  entry.host = where.host_path;
  entry.device = where.device;
  entry.inode = where.inode;
  entry.image = where.image_path;
  entry.partition = where.partition;
  entry.entry = where.entry_offset;
}

uint16_t original_attributes(const FileHistory& history) {
  // A met entry joined to a history was recorded before its first begin, so its attributes are the
  // earlier ones and take precedence.
  return history.was_met ? history.met.attributes : history.first_begin.attributes;
}

// The pointer must lead to 256 readable bytes. Each gives two lowercase digits, high half first,
// so 0x1F becomes "1f" and the result is 512 characters long.
std::string map_bytes_hex(const uint8_t* map) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(512);
  for (int i = 0; i < 256; ++i) {
    hex += kDigits[map[i] >> 4];
    hex += kDigits[map[i] & 0x0F];
  }
  return hex;
}

bool map_from_hex(const std::string& hex, std::array<uint8_t, 256>& map) {
  if (hex.size() != 512) return false;
  for (std::size_t i = 0; i < 256; ++i) {
    const int high = hex_value(hex[2 * i]);
    const int low = hex_value(hex[2 * i + 1]);
    // A bad digit stops the decoding with the earlier bytes already stored, so the array is usable
    // only when this returns true.
    if (high < 0 || low < 0) return false;
    map[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

bool Journal::append(JournalEntry entry, bool durable) {
  // Held lines go out first, keeping the file in the order the entries were taken. If either write
  // fails, the entry is not taken into memory.
  if (!write_held() || !file_.append(format_journal_line(entry), durable)) return false;
  take(std::move(entry));
  return true;
}

bool Journal::append_ahead(JournalEntry entry) {
  // Held lines are not flushed here, so this line reaches the file before them although memory
  // took them first.
  if (!file_.append(format_journal_line(entry), false)) return false;
  take(std::move(entry));
  return true;
}

void Journal::hold(JournalEntry entry) {
  held_ += format_journal_line(entry);
  // Takes effect in memory at once, while the line waits in held_ until write_held runs.
  take(std::move(entry));
}

bool Journal::write_held() {
  if (held_.empty()) return true;
  // Once tried, they are the file's: a failed write is not tried again.
  const std::string lines = std::move(held_);
  // A moved-from string has no promised content, so it is cleared explicitly before new lines are
  // added.
  held_.clear();
  return file_.append(lines, false);
}

const FileHistory* Journal::find_place(const std::string& path,
                                       const dos::FileLocation& where) const {
  const std::string place = place_key(where);
  const auto found = place.empty() ? places_.end() : places_.find(place);
  // Answers only when the same physical file is known under a different path; an unknown place, or
  // one recorded for this very path, gives null.
  if (found == places_.end() || found->second == journal_key(path)) return nullptr;
  return find(found->second);
}

const FileHistory* Journal::find(const std::string& path) const {
  const auto found = files_.find(journal_key(path));
  // The pointer leads into files_, which load empties, so it must not be kept across a load.
  return found == files_.end() ? nullptr : &found->second;
}

}  // namespace hueshift::job
