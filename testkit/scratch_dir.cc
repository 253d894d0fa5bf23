/*
 * Makes one directory below the system's temporary directory, builds paths under it and removes
 * the whole tree in the destructor. Each platform branch supplies its own constructor, destructor,
 * creation calls and host_path; the reading and writing of files at the end is shared and goes
 * through host_path. root_ is set only once the directory exists. Callers check that it is not
 * empty before they use a path, since path() joins onto an empty root as well.
 */
#include "testkit/scratch_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <windows.h>

#include <array>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace hueshift::testkit {

#ifdef _WIN32
namespace {

// The first call only measures and the second fills the string. The length is passed explicitly,
// so no terminating null is counted; a result of 0, as for empty text, gives an empty string.
std::wstring wide(const std::string& text) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  }
  return out;
}

std::string utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  }
  return out;
}

// Goes through UTF-16 because a path made from a narrow string would be read in the system's code
// page, not as UTF-8.
std::filesystem::path host_path(const std::string& path) {
  return std::filesystem::path(wide(path));
}

// `folder` in the "\\?\" form when it is a full path: any name the tests
// made below it is then removed too (trailing dots and blanks, device
// names).
std::wstring long_form(const std::wstring& folder) {
  // "C:\T" becomes "\\?\C:\T". The prefix turns off the usual path clean-up, so it fits only a
  // full drive path; anything else is returned unchanged.
  const bool full = folder.size() > 2 && folder[1] == L':' && folder[2] == L'\\';
  return full ? L"\\\\?\\" + folder : folder;
}

// Removes `dir` and all below it: read-only entries made writable first, a
// junction or symbolic link removed itself, never what it points to.
void remove_tree(const std::wstring& dir) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
  // A folder that does not exist skips the loop, and the final RemoveDirectoryW fails without
  // effect. The constructor relies on this when there is nothing left over to remove.
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      // DeleteFileW refuses read-only files. The tests below use the attributes found by the
      // search, so this change does not affect them.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (folder && !link) {
        remove_tree(path);
      } else if (folder) {
        RemoveDirectoryW(path.c_str());
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    // An open search handle would keep the folder itself from being removed.
    FindClose(find);
  }
  RemoveDirectoryW(dir.c_str());
}

}  // namespace

ScratchDir::ScratchDir(const char* tag) {
  std::array<wchar_t, MAX_PATH + 1> temp{};
  if (GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()) == 0) return;
  const std::wstring name = wide(tag);
  // At most 8 characters in all: the tag, then as many digits as fit, 5 at
  // the most.
  unsigned modulus = 1;
  // A tag of 2 characters leaves room for 5 digits (modulus 100000), one of 4 for 4 digits
  // (modulus 10000): there process 123456 gives 3456.
  for (std::size_t digits = name.size(); digits < 8 && modulus < 100000; ++digits) modulus *= 10;
  // GetTempPathW returns a path that ends in a backslash, so none is added.
  std::wstring folder =
      std::wstring(temp.data()) + name + std::to_wstring(GetCurrentProcessId() % modulus);
  remove_tree(long_form(folder));
  // This fails when the folder still exists, so leftovers that could not be removed give an empty
  // root rather than a directory with old files in it. The destructor then removes nothing.
  if (CreateDirectoryW(folder.c_str(), nullptr) == 0) return;
  wide_root_ = folder;
  root_ = utf8(folder);
}

ScratchDir::~ScratchDir() {
  if (!wide_root_.empty()) remove_tree(long_form(wide_root_));
}

std::string ScratchDir::path(const std::string& relative) const { return root_ + "\\" + relative; }

bool ScratchDir::make_dir(const std::string& relative) const {
  return CreateDirectoryW(wide(path(relative)).c_str(), nullptr) != 0;
}

bool ScratchDir::make_fifo(const std::string&) const { return false; }

bool ScratchDir::make_symlink(const std::string&, const std::string&) const { return false; }

bool ScratchDir::make_sparse(const std::string& relative, int64_t size) const {
  HANDLE h = CreateFileW(wide(path(relative)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER end{};
  end.QuadPart = size;
  // SetEndOfFile puts the end at the file pointer, so the pointer has to move first.
  const bool ok = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(h) != 0;
  // The close stands first so that the handle is released even when setting the size failed.
  return CloseHandle(h) != 0 && ok;
}

#else

ScratchDir::ScratchDir(const char* /*tag*/) {
  // With an error code the lookup does not throw, and a failure falls back to /tmp.
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  std::string pattern =
      ((error ? std::filesystem::path("/tmp") : temporary) / "hueshift-test-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (root_.empty()) return;
  std::error_code ignored;
  // Read-only directories would keep their entries from a non-root user.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator enters a directory only when it is incremented, so the rights are added in time
    // for its entries to be listed. Links are left out because permissions follows them and would
    // change a directory outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(root_, ignored);
}

std::string ScratchDir::path(const std::string& relative) const { return root_ + "/" + relative; }

bool ScratchDir::make_dir(const std::string& relative) const {
  return ::mkdir(path(relative).c_str(), 0755) == 0;
}

bool ScratchDir::make_fifo(const std::string& relative) const {
  return ::mkfifo(path(relative).c_str(), 0644) == 0;
}

bool ScratchDir::make_symlink(const std::string& target, const std::string& relative) const {
  // The target is stored as given and not checked: a relative one counts from the link's own
  // folder, and it need not exist.
  return ::symlink(target.c_str(), path(relative).c_str()) == 0;
}

bool ScratchDir::make_sparse(const std::string& relative, int64_t size) const {
  const int fd = ::open(path(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // ftruncate extends the file without writing data; the added range reads as zeros.
  const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  return ::close(fd) == 0 && ok;
}

namespace {
std::filesystem::path host_path(const std::string& path) { return path; }
}  // namespace

#endif

bool ScratchDir::write(const std::string& relative, const std::vector<uint8_t>& bytes) const {
  // Binary mode keeps Windows from turning each \n into \r\n. If the file cannot be opened, the
  // stream is already failed, write does nothing and the result is false.
  std::ofstream out(host_path(path(relative)), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool ScratchDir::write(const std::string& relative, std::string_view bytes) const {
  std::ofstream out(host_path(path(relative)), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string ScratchDir::make_file(const std::string& relative, std::string_view bytes) const {
  return write(relative, bytes) ? path(relative) : std::string();
}

std::vector<uint8_t> ScratchDir::read(const std::string& relative) const {
  std::ifstream in(host_path(path(relative)), std::ios::binary);
  // Stream buffer iterators take every byte, blanks included. A file that did not open is at its
  // end at once, so a missing file and an empty one look alike to the caller.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace hueshift::testkit
