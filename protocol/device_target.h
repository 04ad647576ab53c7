// The resolved target of one operation: the terminal's IPv4 text and its device-type code.
#pragma once

namespace protocol {

// Both texts are NUL-terminated; only the text up to each terminator is meaningful.
struct DeviceTarget {
  char ip[64] = {};            // dotted quad, at most 15 characters, one byte per character
  char16_t typeCode[64] = {};  // the DeviceTypeCode: one digit and the terminator
};

}  // namespace protocol
