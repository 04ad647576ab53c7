// The message port's types, and reading the XML text of one of its frames: its type and its card number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// The message types a terminal serves on its message port; a frame of any other type is refused.
inline constexpr std::uint32_t kUnlockType = 1101;      // opens the door, no reply
inline constexpr std::uint32_t kAddCardType = 1201;     // adds a card, a card reply
inline constexpr std::uint32_t kDeleteCardType = 1203;  // deletes a card, a card reply

// The number between the first "<type>" and the following "</type>" (1 to 9 decimal digits).
std::optional<std::uint32_t> MessageType(std::u16string_view text);

struct CardNumber {
  std::u16string number;  // entities resolved
  std::string error;      // why the text holds no usable card number; empty when it does
};

// The text between the first "<i>" and the following "</i>", with &amp; &lt; &gt; &quot; &apos; resolved.
// A bare '<' or '>', or an '&' that starts none of the five entities, is an error: such a client did not escape.
CardNumber CardNumberOf(std::u16string_view text);

// The card reply: XmlPacket header (magic, 104) and UTF-16LE text, zero-padded to 104 bytes.
// success: the marker of the request's type ("<addcard>1</addcard>" or "<delcard>1</delcard>"); else a 0 in its place.
std::u16string CardReplyText(std::uint32_t type, bool success);

}  // namespace sim
