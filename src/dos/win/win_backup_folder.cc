/*
 * Two walks over the backup folder share one way of listing and opening. The check reads the owner
 * and access list of the top folder, then lists it and takes each entry in turn, going down into
 * subfolders and stopping at the first entry that fails, whose path goes into the error text. The
 * removal walks the same tree but passes over whatever it cannot open and deletes only files with
 * a temporary copy's name. Both open entries below the top relative to the handle of the folder
 * that listed them, so a parent's handle stays open until its whole subtree is done.
 */
#include "dos/win/win_backup_folder.h"

#include <aclapi.h>
#include <winternl.h>

#include <array>
#include <vector>

#include "dos/win/win_names.h"
#include "dos/win/win_open.h"

namespace hueshift::dos {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// One listed name with the attributes the listing gave. They are a snapshot: the entry may have
// changed or gone by the time it is opened.
struct Entry {
  std::wstring name;
  DWORD attributes = 0;
};

// The prefix has 10 characters and the suffix 4, so a size above 14 demands at least one character
// between them: ".hueshift-812-1.tmp" (19) matches, ".hueshift-.tmp" (14) does not.
bool is_stale_copy(const std::wstring& name) {
  return name.size() > 14 && name.compare(0, 10, L".hueshift-") == 0 &&
         name.compare(name.size() - 4, 4, L".tmp") == 0;
}

// The entries of the open folder `dir`, from its own handle.
bool entries_of(HANDLE dir, std::vector<Entry>& entries) {
  entries.clear();
  std::vector<unsigned char> buffer(65536);
  // The restart class makes the first call begin at the first entry, even if the handle was listed
  // before; the plain class set after it continues from there. Keeping the restart class would
  // return the first batch for ever.
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(dir, kind, buffer.data(),
                                      static_cast<DWORD>(buffer.size()))) {
      // Running out of entries is reported as a failed call, so this one error means a complete
      // listing; with another error `entries` may hold only a part.
      return GetLastError() == ERROR_NO_MORE_FILES;
    }
    kind = FileIdBothDirectoryInfo;
    std::size_t at = 0;
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      // FileNameLength counts bytes and the name has no terminating null: 16 bytes are 8
      // characters.
      std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") entries.push_back({std::move(name), info->FileAttributes});
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
}

// One handle serves the whole visit: READ_CONTROL lets entry_is_safe read its security, the
// listing right serves entries_of, and it is the parent for opening what lies below.
HANDLE open_listing(HANDLE parent, const std::wstring& name) {
  return open_entry_at(parent, name, WinEntryKind::kDirectory,
                       FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL, kShareAll,
                       kWinOpenExisting);
}

// The rights that let a holder change what an entry holds, or who may.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                     DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The user this process runs as, and the accounts that stand above every
// user (SYSTEM and the Administrators, who own what an elevated program
// makes).
class Trusted {
 public:
  Trusted() {
    HANDLE token = nullptr;
    DWORD size = 0;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      ok_ = GetTokenInformation(token, TokenUser, user_.data(), static_cast<DWORD>(user_.size()),
                                &size) != 0;
      CloseHandle(token);
    }
    // The size goes in by pointer and the call may change it, so it is set again before each SID.
    DWORD length = SECURITY_MAX_SID_SIZE;
    ok_ = ok_ && CreateWellKnownSid(WinLocalSystemSid, nullptr, system_.data(), &length);
    length = SECURITY_MAX_SID_SIZE;
    ok_ = ok_ &&
          CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators_.data(), &length);
    length = SECURITY_MAX_SID_SIZE;
    ok_ = ok_ && CreateWellKnownSid(WinCreatorOwnerSid, nullptr, creator_.data(), &length);
  }
  bool ok() const { return ok_; }
  bool owner(PSID sid) {
    return EqualSid(sid, user()) || EqualSid(sid, system_.data()) ||
           EqualSid(sid, administrators_.data());
  }
  bool writer(PSID sid, PSID entry_owner) {
    return owner(sid) || EqualSid(sid, entry_owner) || EqualSid(sid, creator_.data());
  }

 private:
  // The SID pointer leads into `user_` itself, behind the TOKEN_USER structure, so a copied object
  // would still point into the first one. It is null until the token has been read: call owner()
  // and writer() only once ok() is true.
  PSID user() { return reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid; }

  bool ok_ = false;
  alignas(8) std::array<unsigned char, 256> user_{};
  alignas(8) std::array<unsigned char, SECURITY_MAX_SID_SIZE> system_{};
  alignas(8) std::array<unsigned char, SECURITY_MAX_SID_SIZE> administrators_{};
  alignas(8) std::array<unsigned char, SECURITY_MAX_SID_SIZE> creator_{};
};

// The owner's check, in the terms of access control: the entry open as `h`
// must belong to the user (or to SYSTEM or the Administrators), and no
// entry of its access control list may let anybody else write it.
bool entry_is_safe(HANDLE h, const std::string& path, Trusted& trusted, std::string& error) {
  // `owner` and `dacl` point into `descriptor`, which must therefore be freed only after the loop
  // over the list.
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    error = path + ": cannot be read";
    return false;
  }
  bool safe = true;
  if (owner == nullptr || !trusted.owner(owner)) {
    error = path + ": belongs to another user";
    safe = false;
  } else if (dacl == nullptr) {  // no list at all: everybody may do everything
    error = path + ": can be written by others than its owner";
    safe = false;
  } else {
    for (DWORD i = 0; safe && i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (!GetAce(dacl, i, &ace)) continue;
      const auto* header = static_cast<const ACE_HEADER*>(ace);
      // An inherit-only entry does not apply to this object, only to what is made below it, and
      // entries below are checked against their own lists.
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE ||
          (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
        continue;
      }
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      // One write bit is enough. Mask 0x1200A9 (read and execute) shares no bit with kWriteRights
      // and may be granted to anybody; 0x1301BF (modify) shares 0x10006, so its SID, which starts
      // in place at SidStart, must pass writer().
      if ((allowed->Mask & kWriteRights) != 0 &&
          !trusted.writer(reinterpret_cast<PSID>(&allowed->SidStart), owner)) {
        error = path + ": can be written by others than its owner";
        safe = false;
      }
    }
  }
  LocalFree(descriptor);
  return safe;
}

// As the console shows it.
std::string shown_name(const std::wstring& name) { return oem_argument(name.c_str()); }

// `depth` bounds the descent: the DOS paths of copies are far shallower.
bool check_below(HANDLE dir, const std::string& path, int depth, Trusted& trusted,
                 std::string& error) {
  std::vector<Entry> entries;
  if (depth > 64 || !entries_of(dir, entries)) {
    error = path + ": cannot be read";
    return false;
  }
  for (const Entry& entry : entries) {
    const std::string inner = path + "\\" + shown_name(entry.name);
    // Tested before the directory bit, because a junction carries both and would otherwise be
    // treated as a folder.
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      error = inner + ": a junction or symbolic link";
      return false;
    }
    if ((entry.attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      error = inner + ": neither a folder nor a file";
      return false;
    }
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      HANDLE file = open_entry_at(dir, entry.name, WinEntryKind::kFile,
                                  READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, kWinOpenExisting);
      if (file == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        if (why == ERROR_FILE_NOT_FOUND) continue;  // gone meanwhile
        error = inner + (why == ERROR_CANT_ACCESS_FILE ? ": a junction or symbolic link"
                                                       : ": cannot be read");
        return false;
      }
      bool ok = entry_is_safe(file, inner, trusted, error);
      // A copy that is also another file would be taken for the original,
      // or written through.
      BY_HANDLE_FILE_INFORMATION info{};
      if (ok && GetFileInformationByHandle(file, &info) && info.nNumberOfLinks > 1) {
        error = inner + ": has another link (a hard link to it elsewhere): not this folder's alone";
        ok = false;
      }
      CloseHandle(file);
      if (!ok) return false;
      continue;
    }
    HANDLE sub = open_listing(dir, entry.name);
    if (sub == INVALID_HANDLE_VALUE) {
      const DWORD why = GetLastError();
      if (why == ERROR_FILE_NOT_FOUND) continue;  // gone meanwhile
      error = inner + (why == ERROR_CANT_ACCESS_FILE ? ": a junction or symbolic link"
                                                     : ": cannot be read");
      return false;
    }
    // The folder's own owner and list are judged first; its contents are listed only if they pass.
    // `error` keeps the text of whichever check failed.
    const bool ok = entry_is_safe(sub, inner, trusted, error) &&
                    check_below(sub, inner, depth + 1, trusted, error);
    CloseHandle(sub);
    if (!ok) return false;
  }
  return true;
}

// The listing is complete before anything is deleted, so deletions cannot disturb it. Reparse
// points are skipped, which keeps the removal inside the folder, and a failure leaves the entry
// where it is without a report.
void remove_below(HANDLE dir, int depth) {
  std::vector<Entry> entries;
  if (depth > 64 || !entries_of(dir, entries)) return;
  for (const Entry& entry : entries) {
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      HANDLE sub = open_listing(dir, entry.name);
      if (sub != INVALID_HANDLE_VALUE) {
        remove_below(sub, depth + 1);
        CloseHandle(sub);
      }
    } else if (is_stale_copy(entry.name)) {
      HANDLE file =
          open_entry_at(dir, entry.name, WinEntryKind::kFile, DELETE, kShareAll, kWinOpenExisting);
      if (file == INVALID_HANDLE_VALUE) continue;
      // This only marks the open file; it disappears when its last handle is closed.
      FILE_DISPOSITION_INFO gone{};
      gone.DeleteFile = TRUE;
      SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
      CloseHandle(file);
    }
  }
}

// CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
HANDLE open_top(const std::wstring& folder) {
  return CreateFileW(folder.c_str(),
                     FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL | SYNCHRONIZE, kShareAll,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool check_win_backup_folder(const std::wstring& folder, const std::string& shown,
                             std::string& error) {
  HANDLE dir = open_top(folder);
  if (dir == INVALID_HANDLE_VALUE) {
    error = shown + ": cannot be read";
    return false;
  }
  Trusted trusted;
  // Without all four SIDs no owner could be judged, so this counts as a failed check.
  if (!trusted.ok()) {
    CloseHandle(dir);
    error = shown + ": cannot be read";
    return false;
  }
  const bool ok =
      entry_is_safe(dir, shown, trusted, error) && check_below(dir, shown, 0, trusted, error);
  CloseHandle(dir);
  return ok;
}

void remove_win_stale_copies(const std::wstring& folder) {
  HANDLE dir = open_top(folder);
  if (dir == INVALID_HANDLE_VALUE) return;
  remove_below(dir, 0);
  CloseHandle(dir);
}

}  // namespace hueshift::dos
