// The bytes of a resource in the executable, and its little-endian fields.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace winkit {

struct ResourceBytes {
  const std::uint8_t* data = nullptr;  // nullptr when the resource is absent
  std::size_t size = 0;
};

// The resource's bytes, mapped for the life of the module; nothing when there is no such resource.
ResourceBytes LoadResourceBytes(HINSTANCE instance, UINT id, LPCWSTR type);

inline WORD ReadWord(const std::uint8_t* at) { return static_cast<WORD>(at[0] | (at[1] << 8)); }
inline short ReadShort(const std::uint8_t* at) { return static_cast<short>(ReadWord(at)); }
inline DWORD ReadDword(const std::uint8_t* at) {
  return static_cast<DWORD>(at[0]) | (static_cast<DWORD>(at[1]) << 8) | (static_cast<DWORD>(at[2]) << 16) |
         (static_cast<DWORD>(at[3]) << 24);
}

}  // namespace winkit
