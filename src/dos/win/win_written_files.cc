/*
 * Remembers written files by identity and flushes them later by reopening their paths. Noting a
 * file adds it, flushing its open handle drops it, and the full flush works through what remains,
 * then starts afresh.
 */
#include "dos/win/win_written_files.h"

#include "dos/win/win_handle.h"
#include "dos/win/win_open.h"

namespace hueshift::dos {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

WinWrittenFiles::WinWrittenFiles() : flush_([](HANDLE h) { return FlushFileBuffers(h) != 0; }) {}

bool WinWrittenFiles::identify(HANDLE h, Identity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info) == 0) return false;
  identity = {info.dwVolumeSerialNumber,
              (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return true;
}

void WinWrittenFiles::note(HANDLE h, const std::wstring& root, const std::wstring& below) {
  Identity identity;
  if (!identify(h, identity)) {
    // With no identity to compare, a file noted twice is kept and flushed twice.
    unidentified_.push_back({root, below});
  } else {
    files_.try_emplace(identity, Written{root, below});  // a file noted already stays
  }
}

void WinWrittenFiles::flush_open(HANDLE h) {
  // Kept for flush_all, since the entry is erased below even when the flush failed.
  if (!flush_(h)) failed_ = true;
  Identity identity;
  if (identify(h, identity)) files_.erase(identity);
}

bool WinWrittenFiles::flush_again(const Written& file, const Identity* identity) {
  WinHandle h(open_file_below(file.root, file.below, FILE_WRITE_DATA, kShareAll));
  Identity now;
  // Another file may have taken the path, and flushing that one would not save the bytes written.
  if (!h.valid() || (identity != nullptr && (!identify(h.get(), now) || now != *identity))) {
    return false;
  }
  return flush_(h.get());
}

bool WinWrittenFiles::flush_all() {
  bool ok = !failed_;
  for (const auto& [identity, file] : files_) {
    // A failure is recorded but the remaining files are still flushed.
    if (!flush_again(file, &identity)) ok = false;
  }
  for (const Written& file : unidentified_) {
    if (!flush_again(file, nullptr)) ok = false;
  }
  files_.clear();
  unidentified_.clear();
  failed_ = false;
  return ok;
}

}  // namespace hueshift::dos
