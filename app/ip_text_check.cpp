// The shape check of the IP field, shared with the command-line tool through the protocol core.
#include "ip_text_check.h"

#include <string>

#include "protocol_text.h"
#include "target_checks.h"

namespace app {

bool IsDottedQuad(const wchar_t* text) {
  if (text == nullptr) return false;
  const std::u16string units = ToProtocolText(text);
  return protocol::IsDottedQuad(std::u16string_view(units));
}

}  // namespace app
