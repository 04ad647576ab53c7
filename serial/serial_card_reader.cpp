// Opening and configuring the COM port, and starting and stopping the reader thread.
#include "serial_card_reader.h"

#include <cstdio>

namespace {

constexpr int kBaudRate = 115200;
constexpr char kParity = 'N';
constexpr int kDataBits = 8;
constexpr int kStopBits = 1;
constexpr int kTextSize = 50;

}  // namespace

SerialCardReader::SerialCardReader() { InitializeCriticalSection(&portLock); }

SerialCardReader::~SerialCardReader() {
  ClosePort();
  DeleteCriticalSection(&portLock);
}

bool SerialCardReader::OpenPort(int portNumber) {
  // A port still open would otherwise lose its handle; the dialog always closes first anyway.
  ClosePort();

  char modeText[kTextSize] = {};
  std::snprintf(modeText, sizeof modeText, "baud=%d parity=%c data=%d stop=%d", kBaudRate, kParity, kDataBits,
                kStopBits);

  char deviceName[kTextSize] = {};
  // The device namespace prefix is what lets COM10 and above open; plain "COM10" names a file.
  std::snprintf(deviceName, sizeof deviceName, "\\\\.\\COM%d", portNumber);
  EnterCriticalSection(&portLock);
  portHandle = CreateFileA(deviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  LeaveCriticalSection(&portLock);
  if (portHandle == INVALID_HANDLE_VALUE) return false;

  EnterCriticalSection(&portLock);
  bool stateWritten = false;
  COMMTIMEOUTS timeouts = {};  // all zero: a read waits until every requested byte has arrived
  if (SetCommTimeouts(portHandle, &timeouts)) {
    wchar_t wideMode[kTextSize] = {};
    const bool converted = MultiByteToWideChar(CP_ACP, 0, modeText, -1, wideMode, kTextSize) != 0;
    DCB line = {};
    line.DCBlength = sizeof line;
    // Fields the mode string does not name keep the port's own values.
    const bool built = converted && GetCommState(portHandle, &line) && BuildCommDCBW(wideMode, &line);
    line.fRtsControl = RTS_CONTROL_ENABLE;
    stateWritten = built && SetCommState(portHandle, &line);
  }
  PurgeComm(portHandle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  LeaveCriticalSection(&portLock);
  return stateWritten;
}

bool SerialCardReader::StartReader() {
  if (threadHandle != nullptr) return false;
  readerStopFlag.store(false);
  threadHandle = CreateThread(nullptr, 0, &SerialCardReader::ReaderThread, this, 0, nullptr);
  if (threadHandle == nullptr) return false;
  // A thread whose priority stays normal keeps running and stays recorded; only the result says so.
  return SetThreadPriority(threadHandle, THREAD_PRIORITY_ABOVE_NORMAL) != FALSE;
}

void SerialCardReader::StopReader() {
  if (threadHandle == nullptr) return;
  readerStopFlag.store(true);
  // No lock is held here: the reader may need portLock to finish its current word. The thread ends
  // within one poll pause or one typed number, so this wait is bounded by the thread itself.
  WaitForSingleObject(threadHandle, INFINITE);
  CloseHandle(threadHandle);
  threadHandle = nullptr;
}

void SerialCardReader::ClosePort() {
  StopReader();
  if (portHandle != INVALID_HANDLE_VALUE) {
    CloseHandle(portHandle);
    portHandle = INVALID_HANDLE_VALUE;
  }
}
