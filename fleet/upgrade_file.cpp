// Reading an upgrade file whole, never past the size measured when it was opened.
#include "upgrade_file.h"

#include <filesystem>
#include <fstream>
#include <limits>

#include "crc32.h"

using protocol::Crc32;

std::optional<std::vector<std::uint8_t>> LoadUpgradeFile(const std::string& path) {
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  // The file was opened at its end, so the position is its size; a failed tellg gives -1 and is
  // refused together with an empty file.
  const std::streamoff size = file.tellg();
  if (size <= 0 || size > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  file.seekg(0);
  // A file that has shrunk since it was measured gives fewer bytes than asked, and the read fails.
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

std::uint32_t FileCrc32(const std::vector<std::uint8_t>& bytes) { return Crc32(bytes.data(), bytes.size()); }
