// The device-type codes of the terminals, by position in the device-type list.
#include "device_type_code.h"

namespace {

// The codes are the terminals' own and not consecutive: 3 is followed by 6.
constexpr const char16_t* kDeviceTypeCodes[kDeviceTypeCount] = {u"1", u"2", u"3", u"6", u"7"};

}  // namespace

const char16_t* DeviceTypeCodeAt(int listIndex) {
  if (listIndex < 0 || listIndex >= kDeviceTypeCount) return nullptr;
  return kDeviceTypeCodes[listIndex];
}
