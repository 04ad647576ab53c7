// How a header cell of a list the user keeps (the building list, the card roster) is compared with the
// names of its columns.
#pragma once

#include <string>
#include <string_view>

// The cell without surrounding blanks, ASCII case, a trailing colon (the dialog's labels end in "：") or the
// difference between "device_number", "device-number" and "device number".
std::string NormalizeHeader(std::string_view cell);
