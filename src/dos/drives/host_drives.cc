/*
 * Turns a mapping text into one DOS drive object. The text is parsed into items; each is looked up
 * through a DriveHost and becomes a folder backend or a FAT volume over a raw image or container,
 * added to a router under its letter. All of it gathers in a local HostDrives, moved to the caller
 * after the last item has succeeded, so an early return drops what was opened. Lists kept along
 * the way let a later item share an open image and refuse a folder or partition that overlaps an
 * earlier one. After the run, finish_host_drives ends the containers and reports the first
 * failure.
 */
#include "dos/drives/host_drives.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dos/drives/drive_mapping.h"
#include "dos/fat/fat_dos.h"
#include "dos/fat/fat_volume.h"
#include "dos/wrap/routing_dos.h"

namespace hueshift::dos {
namespace {

// Separators count as blank too, so " ; " means no mapping, just as null and "" do, and is not
// reported as a syntax error.
bool blank(const char* text) {
  if (text == nullptr) return true;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != ' ' && *p != '\t' && *p != ';') return false;
  }
  return true;
}

// An image or container already opened for an earlier item.
struct OpenImage {
  HostFileId id;
  DiskImage* image;
};

// The bytes of an image that a drive's volume may use.
struct Volume {
  const DiskImage* image;
  uint64_t start;
  uint64_t end;
  char letter;
};

// Subtracts without a check, so it needs an upper-case letter: 'C' gives 2, while 'c' would give
// 34, outside the 26 entries.
std::size_t slot(char letter) { return static_cast<std::size_t>(letter - 'A'); }

// A mapped host folder: its absolute path (without links, dots or doubled
// separators, where the host resolves them; in the host's comparable form)
// and its identity.
struct Folder {
  std::string real_path;
  HostFileId id;
  char letter;
};

bool separator(char c) { return c == '/' || c == '\\'; }

// True when `inner` is a folder below `outer` (both absolute).
bool lies_inside(const std::string& inner, const std::string& outer) {
  // The root "/" is its own separator, so the general test below would look for a second one and
  // miss "/vm"; here a longer absolute path is enough.
  if (outer.size() == 1 && separator(outer[0])) return inner.size() > 1;
  if (!outer.empty() && separator(outer.back())) {  // a drive's root: "C:\\"
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0;
  }
  // The character after the prefix decides: "/a/sub/x" lies in "/a/sub", but "/a/subway" does not,
  // because its character at index 6 is 'w'.
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         separator(inner[outer.size()]);
}

// Why a folder may not be mapped beside those mapped before it, or empty:
// a file in both would be one file under two DOS paths, converted twice.
std::string folder_overlap(const Folder& folder, const std::vector<Folder>& mapped) {
  for (const Folder& other : mapped) {
    const std::string drive = std::string("drive ") + other.letter + ":";
    // Equality comes before nesting, since lies_inside wants a strictly longer path and is false
    // for two equal ones.
    if (folder.id == other.id || folder.real_path == other.real_path) {
      return "the same host folder as " + drive;
    }
    if (lies_inside(folder.real_path, other.real_path)) {
      return "lies inside the host folder of " + drive;
    }
    if (lies_inside(other.real_path, folder.real_path)) {
      return "holds the host folder of " + drive;
    }
  }
  return {};
}

}  // namespace

HostFolder* HostDrives::folder(char letter) const {
  // Folding and the range check must precede slot(): 'c' becomes index 2, and '?' yields null
  // instead of an index below zero.
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return nullptr;
  return folders[slot(letter)];
}

void HostDrives::note_hidden_entries() const {
  for (HostFolder* host_folder : folders) {
    if (host_folder != nullptr) host_folder->note_hidden_entries();
  }
}

bool DriveHiddenEntries::hidden_entries(const char* dos_directory,
                                        std::vector<HiddenEntry>& entries) {
  entries.clear();
  // The order matters: the second character is read after the first is known not to be the
  // terminator.
  if (dos_directory == nullptr || dos_directory[0] == '\0' || dos_directory[1] != ':') {
    return false;
  }
  HostFolder* folder = drives_.folder(dos_directory[0]);
  if (folder == nullptr) return false;
  char letter = dos_directory[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  // folder() folded its own copy of the letter, so it is folded again here before it becomes an
  // index.
  const bool rooted = drives_.rooted[slot(letter)];
  // For a rooted drive "D:\MENUS\" is passed on as "\MENUS\"; a folder object of the host's own
  // drives may stand behind several letters and so needs the letter.
  return folder->hidden_entries(rooted ? dos_directory + 2 : dos_directory, entries);
}

bool open_drives(const char* mapping, const std::string& start_directory, DriveAccess access,
                 DriveHost& host, HostDrives& out, std::string& error) {
  // Emptied up front, so a call that fails later leaves no drives of an earlier call in `out`.
  out = HostDrives{};
  if (blank(mapping)) {
    // `mapped` and `rooted` stay false on this path, so hidden_entries passes paths on with their
    // letter.
    out.dos = host.unmapped_drives(start_directory, out.folders);
    return true;
  }
  std::vector<DriveItem> items;
  DriveMappingError wrong;
  if (!parse_drive_mapping(mapping, items, wrong)) {
    error = wrong.item + ": " + wrong.why;
    return false;
  }
  HostDrives drives;
  drives.mapped = true;
  drives.clock = host.clock();
  // Declared after `drives`, so on an early return the router and its backends are destroyed
  // before the images and the clock they use.
  auto router = std::make_unique<RoutingDos>(host.stop_source());
  std::vector<OpenImage> opened;
  std::vector<Volume> volumes;
  std::vector<Folder> folders;
  // A dry run counts as writable here and so meets the refusals a writing run would meet.
  const bool writable = access != DriveAccess::kReadOnly;
  for (const DriveItem& item : items) {
    auto fail = [&](const std::string& why) {
      error = item.text + ": " + why;
      return false;
    };
    // The whole text names the host file when it exists; otherwise a final
    // "@N" picks a partition, and before it a final ":FORMAT" the format.
    std::string path = host.host_path(start_directory, item.path);
    int partition = 0;
    const char* format = nullptr;
    HostFileId id;
    std::string why;
    DriveHost::Kind kind = host.look(path, id, why);
    // Each look is made while the one before found nothing. "vm/disk.img:qcow2@2" is tried whole,
    // then without "@2", then as "vm/disk.img" with format qcow2. A file really named "hd.img@3"
    // is found at the first look and leaves `partition` at 0. If all fail, `why` comes from the
    // last look.
    if (kind == DriveHost::Kind::kMissing && item.partition != 0) {
      path = host.host_path(start_directory, item.path_before_partition);
      partition = item.partition;
      kind = host.look(path, id, why);
    }
    if (kind == DriveHost::Kind::kMissing && item.format != nullptr) {
      path = host.host_path(start_directory, item.path_before_format);
      format = item.format;
      kind = host.look(path, id, why);
    }
    if (kind == DriveHost::Kind::kMissing) return fail(why);
    if (kind == DriveHost::Kind::kFolder) {
      if (partition != 0) return fail("a folder has no partitions");
      Folder mapped{host.path_key(host.absolute_path(path)), id, item.letter};
      // Checked before the folder is opened and against earlier items, so each pair is compared
      // once and the later item carries the error.
      if (const std::string overlap = folder_overlap(mapped, folders); !overlap.empty()) {
        return fail(overlap);
      }
      FolderBackend folder = host.open_folder(path, why);
      if (folder.dos == nullptr) return fail(why);
      folders.push_back(std::move(mapped));
      // The backend moves into the router, but `folder.folder` still points at the same object,
      // and is recorded when the router has taken it.
      if (router->add_drive(item.letter, std::move(folder.dos))) {
        drives.folders[slot(item.letter)] = folder.folder;
        drives.rooted[slot(item.letter)] = true;
      }
      continue;
    }
    if (kind != DriveHost::Kind::kFile) return fail("neither a folder nor a disk image file");

    DiskImage* image = nullptr;
    for (const OpenImage& open : opened) {
      // Compared by identity and not by path, so a link or second name of an open file gets the
      // same DiskImage, which the overlap check below relies on.
      if (open.id == id) image = open.image;
    }
    if (image == nullptr && format == nullptr) format = host.container_format(path);
    // A null format (nothing recognised) and "raw" both fall through to the raw open below. Naming
    // "raw" also skips the detection above, because `format` is then already set.
    if (image == nullptr && format != nullptr && std::strcmp(format, "raw") != 0) {
      std::unique_ptr<ContainerImage> container = host.open_container(path, format, access, why);
      if (container == nullptr) return fail(why);
      image = container.get();
      // The vector may move its pointers when it grows, but not the objects, so `image` stays
      // valid. The item text is pushed in step, so index i means the same container in both lists.
      drives.containers.push_back(std::move(container));
      drives.container_items.push_back(item.text);
      opened.push_back(OpenImage{id, image});
    }
    if (image == nullptr) {
      std::unique_ptr<DiskImage> fresh = host.open_image(path, writable, why);
      if (fresh == nullptr) return fail(why);
      image = fresh.get();
      drives.images.push_back(std::move(fresh));
      opened.push_back(OpenImage{id, image});
    }
    FatLayout layout;
    const VolumeError located = locate_fat_volume(*image, partition, layout);
    if (located == VolumeError::kNoSuchPartition) {
      return fail("there is no partition " + std::to_string(partition));
    }
    if (located != VolumeError::kNone) return fail(volume_error_text(located));
    if (writable && volume_exceeds_partition(layout)) {
      return fail("the volume (" + std::to_string(layout.volume_bytes) +
                  " bytes) is larger than its partition (" +
                  std::to_string(layout.partition_end - layout.volume_offset) +
                  " bytes): it is not written");
    }
    // The end is cut at the image's size, so a volume claims no bytes that the image lacks.
    const Volume volume{image, layout.volume_offset, std::min(volume_limit(layout), image->size()),
                        item.letter};
    for (const Volume& v : volumes) {
      if (v.image != image) continue;
      if (v.start == volume.start) {
        return fail(std::string("the same volume as drive ") + v.letter + ":");
      }
      // The ranges are half-open: a partition that starts at sector 2348, where its neighbour
      // ends, does not overlap it.
      if (v.start < volume.end && volume.start < v.end) {
        return fail(std::string("its partition overlaps that of drive ") + v.letter + ":");
      }
    }
    volumes.push_back(volume);
    // The clock sits behind a pointer, so the reference taken here holds when `drives` is moved
    // into `out`.
    auto fat = std::make_unique<FatDos>(*image, layout, *drives.clock, item.letter);
    // The journal names the image by its absolute path.
    fat->set_image_location(host.absolute_path(path), static_cast<uint32_t>(partition));
    router->add_drive(item.letter, std::move(fat));
  }
  // Without a mapped C: this changes nothing, and the first drive added stays current.
  router->set_current_drive('C');
  FolderBackend others = host.other_drives();
  // Done before `others.dos` is moved away below. A letter mapped to an image has a drive in the
  // router, so its folder entry stays null.
  if (others.dos != nullptr) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if (router->drive(letter) == nullptr) drives.folders[slot(letter)] = others.folder;
    }
  }
  router->set_other_drives(std::move(others.dos));
  drives.dos = std::move(router);
  out = std::move(drives);
  return true;
}

bool open_host_drives(const char* mapping, const std::string& start_directory, DriveAccess access,
                      HostDrives& out, std::string& error) {
  const std::unique_ptr<DriveHost> host = make_drive_host();
  // The host ends with this function while `out` lives on, so what it hands out must not refer
  // back to it.
  return open_drives(mapping, start_directory, access, *host, out, error);
}

std::vector<std::string> container_file_lines(const HostDrives& drives, DriveAccess access) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < drives.containers.size(); ++i) {
    for (const ContainerFile& file : drives.containers[i]->host_files()) {
      const char* role = file.role == ContainerFile::Role::kContainer  ? "the container"
                         : file.role == ContainerFile::Role::kBacking  ? "a backing file"
                         : file.role == ContainerFile::Role::kDataFile ? "its data file"
                                                                       : "an extent";
      // A dry run lists files as written, as the real run would; for a read-only run no line says
      // so.
      const bool written = file.written && access != DriveAccess::kReadOnly;
      lines.push_back(drives.container_items[i] + ": " + file.path + ", " + role +
                      (written ? ": read and written" : ": read"));
    }
  }
  return lines;
}

bool finish_host_drives(HostDrives& drives, std::string& error, bool* engine_failed) {
  bool ok = true;
  for (std::size_t i = 0; i < drives.containers.size(); ++i) {
    std::string why;
    // finish() stands before `ok` in the condition, so it runs for later containers even after one
    // has failed.
    if (!drives.containers[i]->finish(why) && ok) {
      error = drives.container_items[i] + ": " + why;
      // Left untouched when everything succeeds, so the caller has to initialise it.
      if (engine_failed != nullptr) *engine_failed = drives.containers[i]->engine_failed();
      ok = false;
    }
  }
  return ok;
}

}  // namespace hueshift::dos
