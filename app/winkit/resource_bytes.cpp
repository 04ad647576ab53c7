// Finding and mapping a resource of the executable.
#include "winkit/resource_bytes.h"

namespace winkit {

// Finds, loads and locks a resource, handing back a view of the module's own memory that the
// caller must not free; a failed lookup or load gives null data and size 0.
ResourceBytes LoadResourceBytes(HINSTANCE instance, UINT id, LPCWSTR type) {
  ResourceBytes bytes;
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return bytes;
  HGLOBAL loaded = LoadResource(instance, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (data == nullptr) return bytes;
  bytes.data = static_cast<const std::uint8_t*>(data);
  bytes.size = SizeofResource(instance, found);
  return bytes;
}

}  // namespace winkit
