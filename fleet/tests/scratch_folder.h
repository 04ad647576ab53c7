// Files for tests that need real ones: a folder of the test's own, and whole-file reads and writes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testfiles {

// A fresh folder under the system's temporary folder, removed with everything in it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).u8string(); }
  std::vector<std::string> Names() const;  // of what it holds, sorted

 private:
  std::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read.
std::string ReadWhole(const std::string& path);
void WriteWhole(const std::string& path, const std::string& text);
void AppendWhole(const std::string& path, const std::string& text);

}  // namespace testfiles
