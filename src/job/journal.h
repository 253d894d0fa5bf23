// The job journal: what a conversion job (every run with one backup folder)
// has done to each file, so that a re-run never converts a file twice and
// huerestore can put every original back.
//
// The journal is the file `hueshift-journal.jsonl` at the top of the backup
// folder: JSON Lines, one object per line, appended and synced before the
// step it records (in batches: see below), never rewritten. Numbers are decimal; texts are JSON
// strings, a byte above 0x7F written as \u00XX (the DOS name's own byte).
// Every line has "event", "at" (UTC, "2026-12-24T20:59:10Z") and "path"
// (the file's DOS path with its drive, "C:\\MENUS\\MAIN.MEN"); a member this
// version does not know is passed over.
//
//   {"event":"begin","at":...,"path":...,"host":"/abs/host/path","device":N,
//    "inode":N,"image":"","partition":0,"entry":0,"size":N,"attributes":N,
//    "date":N,"time":N,"sha256":HEX,"map":HEX,"copy":"C/MENUS/MAIN.MEN",
//    "copy_sha256":HEX,"map_bytes":HEX}
//       written before the file's first write: where it lives (a host file
//       by "host", "device" and "inode"; a file in a disk image by "image",
//       "partition" and "entry", the byte offset of its directory entry in
//       the image), its size, DOS attributes and packed date and time, the
//       hash of the bytes it holds now, the hash of the 256-byte attribute
//       map the run converts with and the map itself ("map_bytes", 512 hex
//       digits; journals before it lack it), and its copy in the backup
//       folder (a path below the folder) with the hash of the copy, the
//       job's original.
//   {"event":"done","at":...,"path":...,"sha256":HEX,"map":HEX}
//       written after the converted file was closed: the hash of the bytes
//       it now holds and of the map used. It goes to the disk with the next
//       batch's begin lines, or when the run ends, once the file is synced:
//       one lost to a crash only makes the next run convert that file again
//       from its copy.
//   {"event":"met","at":...,"path":...,"host":...,"device":N,"inode":N,
//    "image":...,"partition":N,"entry":N,"size":N,"attributes":N,"date":N,
//    "time":N}
//       the job met a file it knew nothing of and could not open it for
//       writing (read-only, in use): its place and attributes as they were
//       before the job. The restore gives back these attributes, so a
//       read-only bit the user cleared to let the job in is set again.
//   {"event":"restoring","at":...,"path":...,"sha256":HEX,"host":...,
//    "kept":NAME}
//       written before huerestore first writes the original (HEX is its
//       hash) back over the file, durable before any file of its batch is
//       written: a restore cut short then leaves this as the last line, and
//       the next huerestore finishes it (the rule below); a run converts it
//       again once it holds the original. "host" (a host file only) is the
//       path of a file that may be replaced whole: a file there holding the
//       original is the new one, whose inode the restored line did not
//       record yet.
//       "kept" is where --force kept what it overwrote ("" when nothing
//       was forced).
//   {"event":"restored","at":...,"path":...,"sha256":HEX,"host":...,
//    "device":N,"inode":N,"kept":NAME}
//       huerestore put the original back (HEX is its hash): the next run
//       converts the file again. "host", "device" and "inode" are where it
//       lives now (a host file replaced whole is a new inode; journals
//       before them lack them: the place is the begin's), "kept" as above.
//
// An event this version does not know is passed over, as is a member it
// does not know: newer journals stay readable.
//
// Lines are written in batches (group commit). Before the first file of a
// batch is written, a run (1) syncs the files it converted in the batch
// before (Dos::sync_writes), (2) writes their done lines and the begin lines
// of the new batch and syncs the journal once, (3) writes the copies of the
// batch straight under their names and syncs them once (a syncfs of the
// backup folder's file system where that is safe; see the host's backup
// store). That is enough: a file is written only after its begin line and
// its copy are durable, and every state a power cut can leave is one the
// next run takes up. A begin line lost was for a file not yet written. A
// copy never stands in the folder without its begin line, since the lines
// go first; one left incomplete is for a file not yet written (its last
// line is that begin), and the copy's hash in the line tells it: it is made
// again from the file, which holds the original (huerestore does not need
// it for such a file). A done line is never durable before the bytes it
// names; one lost makes the next run convert that file again from its copy.
// huerestore likewise makes a batch's restoring lines durable with one sync
// before it writes any file of the batch. Then each file goes back, replaced
// whole where the Dos can (a host file without other links: a new file,
// unnamed until the sync) or written in place, and one Dos::sync_writes
// makes the new files durable, only then renames each over its name, and
// makes the names and the files written in place durable; the batch's
// restored lines follow with one more sync. That is enough: a name reaches
// a new file only once its bytes are on the disk, so after any cut a file
// holds the original whole or what it held before (what the job left, or
// what a restore cut short could leave, written in place), and its
// restoring line is durable, so the next restore finishes it (a file at the
// line's "host" path holding the original is the new one, whose inode no
// restored line recorded). A restored line is never durable before the
// file it names. Where copies cannot be
// batched (the Windows store), each file is taken on its own: its begin
// line is made durable, then its copy (given its name and flushed under
// it: one a power cut spoiled is told as above), before the file is first
// written; the done lines held go to the journal file with the next begin
// line, or at the end (a met line goes ahead of them), each time once
// Dos::sync_writes has flushed the files written (Windows has no sync of
// a whole file system: each file on its own, found again by its path). A
// restored file there is flushed by the attribute change that ends its
// restore, before its restored line.
//
// A last line without its '\n' was torn by a kill and is ignored; it
// recorded a step that never began. So is a line holding a NUL byte, which
// no line written holds: the file system lost those bytes to a power cut
// before they were synced (a file's unsynced end may come back as zeros),
// so that line too recorded a step that never began, or a "done" whose
// loss only costs a conversion again. Any other line that cannot be read
// makes the journal unreadable.
//
// What a conversion cut short can leave. A conversion rewrites only
// attribute bytes, each through the map (a byte b becomes map[b]), and
// never changes the size; the converter writes every byte at most once per
// run. Whatever stops a run (a failed write, a kill, a lost cache at a
// power cut), every byte of the file is then the byte the conversion began
// from or that byte through the map. Of a file whose last line is a begin,
// the re-run and huerestore check exactly this, byte by byte against the
// copy (cut_short.h, with the maps of every conversion since the original):
// the file must have the copy's size, and at each offset hold a byte that
// the job's own conversions could have made of the original's. That is
// enough to tell the job's leavings from a user's work: an edit, a repair
// or a file put in its place changes bytes to values unrelated to the map,
// and passes only where every changed byte happens to be the map's image
// of the byte it replaced (never for a byte the map leaves alone). A file
// that fails is "changed since" and is never overwritten without --force.
// Likewise a restore cut short (last line "restoring") is finished only
// when every byte is the original's or one the job could have left.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/journal_file.h"

namespace hueshift::job {

// The name of the journal in the backup folder.
inline constexpr const char* kJournalName = "hueshift-journal.jsonl";

struct JournalEntry {
  enum class Event { kBegin, kDone, kRestored, kMet, kRestoring };
  Event event = Event::kBegin;
  std::string at;
  std::string path;
  // begin: where the file lives, its properties and its copy.
  std::string host;
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string image;
  uint32_t partition = 0;
  uint64_t entry = 0;
  uint32_t size = 0;
  uint16_t attributes = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  std::string sha256;  // begin: bytes before; done: after; restoring, restored: the original
  std::string map;     // begin, done
  std::string copy;
  std::string copy_sha256;
  std::string map_bytes;  // begin: the map itself, 512 hex digits ("" in older journals)
  std::string kept;       // restoring, restored: where --force kept what it overwrote
};

// One line of the journal, with its '\n'.
std::string format_journal_line(const JournalEntry& entry);

// Reads the lines of `text`, ignoring a torn last line and passing over
// events it does not know. False when another line cannot be read:
// `bad_line` is then its number (from 1).
bool parse_journal(const std::string& text, std::vector<JournalEntry>& entries,
                   std::size_t& bad_line);

// What the journal says of one file. Its lines are kept without their
// map_bytes (512 digits each): `maps` holds those, once.
struct FileHistory {
  JournalEntry first_begin;  // the begin that made the copy: the job's original
  JournalEntry last_begin;
  JournalEntry last;  // the last begin, done, restoring or restored
  // The met line before the first begin (event kMet), if any: the file's
  // attributes before the job.
  JournalEntry met;
  bool was_met = false;
  // The map_bytes of every begin since the original was last in the file
  // (the first begin, or the last restored), in order, and their maps'
  // hashes (an older journal's begin has the hash alone).
  std::vector<std::string> maps;
  std::vector<std::string> map_hashes;
  // Where the file lives as the journal last saw it: the last begin's
  // place, or a restored line's new inode.
  dos::FileLocation place;
};

// Where a begin or met line says the file lives, and `entry` saying `where`.
dos::FileLocation place_of(const JournalEntry& entry);
void set_place(JournalEntry& entry, const dos::FileLocation& where);

// The attributes the file had before the job: the met line's, else the
// first begin's.
uint16_t original_attributes(const FileHistory& history);

// The journal of a job, read once and appended to.
class Journal {
 public:
  // `file` must outlive the journal.
  explicit Journal(dos::JournalFile& file) : file_(file) {}
  // A copy has the same file and histories, and holds no line.
  Journal(const Journal& other)
      : file_(other.file_), files_(other.files_), met_(other.met_), places_(other.places_) {}
  Journal& operator=(const Journal&) = delete;
  // Lines still held are written (the file makes them durable at its close).
  ~Journal() { write_held(); }

  // Reads the journal. False, with one line in `error`, when it cannot be
  // read.
  bool load(std::string& error);
  // Appends `entry` and takes it into the histories; with `durable` it is
  // on the disk when append returns, otherwise with the next durable line
  // or when the journal file is closed. False when it cannot be written.
  bool append(JournalEntry entry, bool durable = true);
  // Takes `entry` into the histories now and holds its line, to be written
  // with the next append, write_held or sync (one write for many lines).
  void hold(JournalEntry entry);
  // Appends `entry` (not durable) ahead of the lines held, which stay held:
  // for a line of a file that none of them names, which may reach the disk
  // before they may. False when it cannot be written.
  bool append_ahead(JournalEntry entry);
  // Writes the lines held, without a sync. False when they cannot be.
  bool write_held();
  // Whether lines are held; forgets them, unwritten (they stay in the
  // histories of this run).
  bool holds() const { return !held_.empty(); }
  void drop_held() { held_.clear(); }
  // Makes every line appended or held so far durable. False when it cannot.
  bool sync() { return write_held() && file_.sync(); }
  // The history of the file `path` (a DOS path, in any case), or null.
  const FileHistory* find(const std::string& path) const;
  // The history of another DOS path of the file that lives at `where` (a
  // hard link, or a folder mapped under two letters), or null. A place
  // that names nothing (no inode, no image) finds nothing.
  const FileHistory* find_place(const std::string& path, const dos::FileLocation& where) const;
  // Every file with a history, by DOS path in upper case.
  const std::map<std::string, FileHistory>& files() const { return files_; }
  // Whether a met line for `path` (no begin yet) is in the journal.
  bool met(const std::string& path) const;

 private:
  void take(JournalEntry entry);

  dos::JournalFile& file_;
  std::string held_;  // lines taken, not yet written
  std::map<std::string, FileHistory> files_;
  std::map<std::string, JournalEntry> met_;    // met lines of files without a begin
  std::map<std::string, std::string> places_;  // place_key of a begin line -> DOS path
};

// The upper-case key of a DOS path.
std::string journal_key(const std::string& path);

// Where a file lives, as one text ("" when that is not known): two DOS
// paths with the same place name one file.
std::string place_key(const dos::FileLocation& where);

// The 256-byte attribute map as "map_bytes" holds it, and back (false for
// a text of another form).
std::string map_bytes_hex(const uint8_t* map);
bool map_from_hex(const std::string& hex, std::array<uint8_t, 256>& map);

}  // namespace hueshift::job
