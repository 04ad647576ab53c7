// The upgrade file, read once and shared by every transfer of the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The whole file as raw bytes. Nothing when it cannot be opened or read, is empty, or is too large for the
// command header's 32-bit signed count: the dialog treats each of these as a missing file.
std::optional<std::vector<std::uint8_t>> LoadUpgradeFile(const std::string& path);

// The CRC-32 of bytes (the checksum zlib and most tools compute), to tell whether a file has changed.
std::uint32_t FileCrc32(const std::vector<std::uint8_t>& bytes);
