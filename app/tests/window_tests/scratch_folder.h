// A folder of the test's own under the Wine prefix's temp folder: the tool's working directory and its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ScratchFolder {
 public:
  ScratchFolder();   // creates a fresh, empty folder
  ~ScratchFolder();  // removes it with every file in it
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::wstring& Path() const { return path_; }  // without a trailing separator
  std::wstring FilePath(const std::wstring& name) const { return path_ + L"\\" + name; }
  // Writes the bytes as the whole file (replacing it); true on success.
  bool WriteFile(const std::wstring& name, const std::vector<std::uint8_t>& bytes);
  void RemoveFile(const std::wstring& name);

 private:
  std::wstring path_;
};
