// A top-level window whose edit control holds the keyboard focus, so typed card numbers land in it.
#pragma once

#include <windows.h>

#include <string>

class TypingWindow {
 public:
  TypingWindow();
  ~TypingWindow();
  TypingWindow(const TypingWindow&) = delete;
  TypingWindow& operator=(const TypingWindow&) = delete;

  bool IsReady() const { return edit_ != nullptr && GetFocus() == edit_; }
  std::wstring Text() const;
  void Clear();

  // Pumps this thread's messages (the typed keys arrive as messages) until the edit holds exactly
  // `expected` or `timeoutMs` has passed; true when it matched.
  bool WaitForText(const std::wstring& expected, DWORD timeoutMs);
  // Pumps messages for `ms` so that anything typed meanwhile reaches the edit.
  void Pump(DWORD ms);

 private:
  void PumpPending();

  HWND frame_ = nullptr;
  HWND edit_ = nullptr;
};
