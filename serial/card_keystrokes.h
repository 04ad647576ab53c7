// Card numbers as the reader sends them (4 bytes, least significant first) and typed as digit keys.
#pragma once

#include <cstdint>

// The 4 bytes of one card word, first byte least significant.
std::uint32_t CardNumberFromWord(const unsigned char (&word)[4]);

// Types the number's decimal digits ("%u", no separator after them) as key-down/key-up pairs of the
// main keyboard's digit keys, into whichever window has the focus.
void TypeCardNumber(std::uint32_t cardNumber);
