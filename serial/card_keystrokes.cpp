// Decoding a card word and typing its digits through the system's input queue.
#include "card_keystrokes.h"

#include <windows.h>

#include <cstdio>

std::uint32_t CardNumberFromWord(const unsigned char (&word)[4]) {
  return static_cast<std::uint32_t>(word[0]) | (static_cast<std::uint32_t>(word[1]) << 8) |
         (static_cast<std::uint32_t>(word[2]) << 16) | (static_cast<std::uint32_t>(word[3]) << 24);
}

void TypeCardNumber(std::uint32_t cardNumber) {
  // Ten digits at most; the buffer lives on the reader thread's stack so typing needs no heap.
  char digits[24] = {};
  std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(cardNumber));
  for (const char* digit = digits; *digit != '\0'; ++digit) {
    // The virtual-key codes of the main keyboard's digit keys equal the characters '0' to '9'.
    const BYTE key = static_cast<BYTE>(*digit);
    keybd_event(key, 0, 0, 0);
    keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
  }
}
