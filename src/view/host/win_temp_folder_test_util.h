// Test support on Windows: a folder of its own in the temporary folder,
// removed with its files.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <vector>

namespace hueshift::view {

class TempFolder {
 public:
  TempFolder() {
    std::array<char, MAX_PATH + 1> temp{};
    GetTempPathA(static_cast<DWORD>(temp.size()), temp.data());
    root_ = std::string(temp.data()) + "hueview-test-" + std::to_string(GetCurrentProcessId()) +
            "-" + std::to_string(GetTickCount64());
    CreateDirectoryA(root_.c_str(), nullptr);
  }
  ~TempFolder() {
    for (const std::string& file : files_) {
      SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(file.c_str());
    }
    RemoveDirectoryA(root_.c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& root() const { return root_; }
  // Makes (or replaces) the file `name` in the folder; returns its path.
  std::string make_file(const std::string& name, const std::string& bytes) {
    const std::string path = root_ + "\\" + name;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD done = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(h);
    files_.push_back(path);
    return path;
  }
  // The path of `name` in the folder, a file made otherwise, removed with it.
  std::string remember(const std::string& name) {
    files_.push_back(root_ + "\\" + name);
    return files_.back();
  }

 private:
  std::string root_;
  std::vector<std::string> files_;
};

}  // namespace hueshift::view
