// The focused edit that receives typed card numbers, with message pumping for the waits.
#include "typing_window.h"

namespace {

// Opens a small frame with a one-line edit on the calling thread and gives that edit the focus, so
// keys arrive as messages in this thread's queue. They change the text only once they are pumped,
// so the waits drain the queue again and again, while Text reads just what has been dispatched so
// far.
constexpr wchar_t kFrameClass[] = L"HalvaneSerialTypingWindow";

void RegisterFrameClass() {
  WNDCLASSW frameClass = {};
  frameClass.lpfnWndProc = DefWindowProcW;
  frameClass.hInstance = GetModuleHandleW(nullptr);
  frameClass.lpszClassName = kFrameClass;
  frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&frameClass);  // a second registration fails harmlessly
}

}  // namespace

TypingWindow::TypingWindow() {
  RegisterFrameClass();
  frame_ = CreateWindowExW(0, kFrameClass, L"card reader test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 420, 120,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (frame_ == nullptr) return;
  edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 380, 24,
                          frame_, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(frame_);
  if (edit_ != nullptr) SetFocus(edit_);
  Pump(100);
}

TypingWindow::~TypingWindow() {
  // Destroying the frame destroys its child edit too, so edit_ needs no call of its own.
  if (frame_ != nullptr) DestroyWindow(frame_);
  PumpPending();
}

std::wstring TypingWindow::Text() const {
  // Longer text is cut to 255 characters plus the terminator.
  wchar_t text[256] = {};
  GetWindowTextW(edit_, text, static_cast<int>(sizeof text / sizeof text[0]));
  return text;
}

void TypingWindow::Clear() {
  // Keys still queued go into the edit first and are wiped with it; otherwise they would show up
  // after the clear.
  PumpPending();
  SetWindowTextW(edit_, L"");
}

bool TypingWindow::WaitForText(const std::wstring& expected, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    PumpPending();
    if (Text() == expected) return true;
    // Checked after the comparison, so a timeout of 0 still gets one look at the text.
    if (GetTickCount64() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

void TypingWindow::Pump(DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  do {
    PumpPending();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  } while (GetTickCount64() < deadline);
  PumpPending();
}

void TypingWindow::PumpPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Turns key-down messages into the WM_CHAR messages from which the edit takes its text.
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}
