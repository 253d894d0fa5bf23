#include "dos/win/win_written_files.h"

#include <algorithm>

#include "dos/win/win_handle.h"
#include "dos/win/win_open.h"

namespace hueshift::dos {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

WinWrittenFiles::WinWrittenFiles() : flush_([](HANDLE h) { return FlushFileBuffers(h) != 0; }) {}

bool WinWrittenFiles::identify(HANDLE h, Written& file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info) == 0) return false;
  file.identified = true;
  file.volume = info.dwVolumeSerialNumber;
  file.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

void WinWrittenFiles::note(HANDLE h, const std::wstring& root, const std::wstring& below) {
  Written file;
  file.root = root;
  file.below = below;
  if (identify(h, file)) {
    for (const Written& noted : files_) {
      if (noted.identified && noted.volume == file.volume && noted.index == file.index) return;
    }
  }
  files_.push_back(std::move(file));
}

void WinWrittenFiles::flush_open(HANDLE h) {
  if (!flush_(h)) failed_ = true;
  Written file;
  if (!identify(h, file)) return;  // kept, and flushed again by flush_all
  files_.erase(std::remove_if(files_.begin(), files_.end(),
                              [&](const Written& noted) {
                                return noted.identified && noted.volume == file.volume &&
                                       noted.index == file.index;
                              }),
               files_.end());
}

bool WinWrittenFiles::flush_all() {
  bool ok = !failed_;
  for (const Written& file : files_) {
    WinHandle h(open_file_below(file.root, file.below, FILE_WRITE_DATA, kShareAll));
    Written now;
    if (!h.valid() || (file.identified && (!identify(h.get(), now) || now.volume != file.volume ||
                                           now.index != file.index))) {
      ok = false;
      continue;
    }
    if (!flush_(h.get())) ok = false;
  }
  files_.clear();
  failed_ = false;
  return ok;
}

}  // namespace hueshift::dos
