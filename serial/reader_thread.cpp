// The reader thread: polls the port's receive queue and types every complete 4-byte card word.
#include <windows.h>

#include "card_keystrokes.h"
#include "serial_card_reader.h"

namespace {

// Pause between two looks at the receive queue while no complete word waits.
constexpr DWORD kPollPauseMs = 5;
constexpr DWORD kWordSize = 4;

}  // namespace

DWORD WINAPI SerialCardReader::ReaderThread(LPVOID param) {
  SerialCardReader& reader = *static_cast<SerialCardReader*>(param);
  while (!reader.readerStopFlag.load()) {
    DWORD errors = 0;
    COMSTAT status = {};
    // The read has no time-out, so it is only issued once a whole word is queued and returns at once.
    if (!ClearCommError(reader.portHandle, &errors, &status) || status.cbInQue < kWordSize) {
      Sleep(kPollPauseMs);
      continue;
    }
    if (reader.portHandle == INVALID_HANDLE_VALUE) continue;

    unsigned char word[kWordSize] = {};
    DWORD received = 0;
    EnterCriticalSection(&reader.portLock);
    const BOOL readOk = ReadFile(reader.portHandle, word, kWordSize, &received, nullptr);
    if (!readOk) PurgeComm(reader.portHandle, PURGE_RXABORT | PURGE_RXCLEAR);
    LeaveCriticalSection(&reader.portLock);
    // A short or failed read drops its bytes; the stream is not resynchronised.
    if (!readOk || received < kWordSize) continue;

    TypeCardNumber(CardNumberFromWord(word));
  }
  return 0;
}
