// The serial card reader: a COM port, a reader thread, and card numbers typed into the focused window.
#pragma once

#include <windows.h>

#include <atomic>

// Owned by the main dialog and driven from its user-interface thread only. The reader thread shares
// portHandle, portLock and readerStopFlag with it and never touches a window: it reaches the focused
// window through key presses.
class SerialCardReader {
 public:
  SerialCardReader();   // no port, no reader, lock initialised
  ~SerialCardReader();  // ClosePort (the reader ends before the port closes), then the lock is released
  SerialCardReader(const SerialCardReader&) = delete;
  SerialCardReader& operator=(const SerialCardReader&) = delete;

  // portNumber 1 to 10: opens "COMn" through the device namespace at 115200 8N1, RTS on, no time-outs.
  // True only when the port's state could be written. A configuration failure leaves the port open.
  bool OpenPort(int portNumber);
  // Starts ReaderThread at above-normal priority; true when both succeeded. False without a new
  // thread when a reader already runs.
  bool StartReader();
  // Sets readerStopFlag and waits until the reader thread has ended; afterwards no reader runs.
  void StopReader();
  // StopReader, then closes the port if one is open.
  void ClosePort();

  bool IsPortOpen() const { return portHandle != INVALID_HANDLE_VALUE; }
  bool IsReading() const { return threadHandle != nullptr; }

 private:
  static DWORD WINAPI ReaderThread(LPVOID reader);
  // Time-outs, line settings, RTS and the purge, under portLock; true when the state was written.
  bool ConfigurePort();

  // Set: this reader's thread ends after its current pass. Written only by the user-interface thread
  // and cleared just before the thread starts; each reader owns its own, so two readers never stop
  // each other.
  std::atomic<bool> readerStopFlag{false};
  // Changes only while no reader runs, so the reader thread reads it without the lock.
  HANDLE portHandle = INVALID_HANDLE_VALUE;
  HANDLE threadHandle = nullptr;
  // Serialises opening and configuring the port with the reader's read and purge.
  CRITICAL_SECTION portLock;
};
