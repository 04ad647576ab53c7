// The device-type codes of the terminals, by position in the device-type list.
#pragma once

inline constexpr int kDeviceTypeCount = 5;

// "1" indoor unit, "2" unit door station, "3" villa unit, "6" guard unit, "7" wall unit for the
// list positions 0 to 4; nullptr for any other position (no selection included).
const char16_t* DeviceTypeCodeAt(int listIndex);
