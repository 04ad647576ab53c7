// The yardstick of the upload benchmark: one blocking socket, the header, then the image in big send() calls.
#pragma once

#include <cstddef>
#include <cstdint>

// Sends the CMD_UPGRADE_SOFTWARE header and count bytes to 127.0.0.1:port, then reads the status word.
// True when the status word is 1.
bool PlainUpload(std::uint16_t port, const std::uint8_t* bytes, std::size_t count, std::size_t chunkBytes);
