// Scratch folders named so that tests running at once, in one process or several, never share one.
#include "scratch_folder.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace testfiles {

ScratchFolder::ScratchFolder() {
  static std::atomic<int> serial{0};
  // The counter keeps folders of one process apart even if the random number repeats; the random
  // number keeps processes apart, since the counter starts at 1 in each of them.
  path_ = fs::temp_directory_path() /
          ("halvane-test-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++serial));
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error_code overload reports a failed removal instead of throwing it; an exception leaving
  // a destructor would end the whole test program.
  fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::Names() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().u8string());
  // Directory iteration has no specified order, so callers can compare the names with a fixed list
  // only once they are sorted.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream file(fs::u8path(path), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream(fs::u8path(path), std::ios::binary) << text;
}

void AppendWhole(const std::string& path, const std::string& text) {
  std::ofstream(fs::u8path(path), std::ios::binary | std::ios::app) << text;
}

}  // namespace testfiles
