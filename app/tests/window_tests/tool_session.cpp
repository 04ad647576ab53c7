// The running tool of the window tests.
#include "tool_session.h"

#include "bounded_wait.h"
#include "message_box.h"
#include "resource.h"
#include "window_search.h"

namespace {

// A Wine process's start on a busy machine can take many seconds; a guard against one that never shows.
constexpr int kStartTimeoutMs = 60000;

// Converts to UTF-8 in two calls, the first for the length and the second for the bytes. Passing
// the text's size keeps a terminating null out of the count; empty text returns early because the
// API fails on a length of zero.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace

// Ownership and the disabled main dialog are mentioned only when they are missing, so in a failed
// comparison the odd part stands out.
std::ostream& operator<<(std::ostream& out, const BoxSeen& box) {
  if (!box.shown) return out << "(no message box)";
  out << "\"" << Narrow(box.text) << "\" with icon " << Narrow(ui_driver::IconName(box.icon));
  if (!box.ownedByMainDialog) out << ", not owned by the main dialog";
  if (!box.mainDialogDisabled) out << ", main dialog not disabled";
  return out;
}

// The two trailing flags expect a modal box: owned by the main dialog, which is disabled
// meanwhile.
BoxSeen OkBox(const std::wstring& text) { return BoxSeen{true, text, ui_driver::BoxIcon::Exclamation, true, true}; }

BoxSeen ErrorBox(const std::wstring& text) { return BoxSeen{true, text, ui_driver::BoxIcon::Stop, true, true}; }

// Two boxes that were not shown are equal whatever their other fields hold, as those mean
// something only for a box that was read.
bool operator==(const BoxSeen& a, const BoxSeen& b) {
  if (a.shown != b.shown) return false;
  if (!a.shown) return true;
  return a.text == b.text && a.icon == b.icon && a.ownedByMainDialog == b.ownedByMainDialog &&
         a.mainDialogDisabled == b.mainDialogDisabled;
}

std::wstring ToolSession::ToolPath() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = GetEnvironmentVariableW(L"HALVANE_TOOL_EXE", path, MAX_PATH);
  // On success the length excludes the null; for a buffer too small, the call returns the size
  // needed instead. Zero and values from MAX_PATH up therefore both give an empty path, which
  // Start turns into an error.
  return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

bool ToolSession::Start(const std::wstring& workingDir, const std::wstring& outputDir) {
  // Start may be called on a session already in use: the earlier process is ended and the earlier
  // error cleared first.
  End();
  error_.clear();
  ui_driver::LaunchOptions options;
  options.exePath = ToolPath();
  if (options.exePath.empty()) {
    error_ = L"HALVANE_TOOL_EXE is not set (run the tests through run_window_tests.sh)";
    return false;
  }
  options.workingDir = workingDir;
  const std::wstring& folder = outputDir.empty() ? workingDir : outputDir;
  stdoutPath_ = folder + (folder.empty() || folder.back() != L'\\' ? L"\\" : L"") + L"tool-stdout.txt";
  options.stdoutPath = stdoutPath_;
  if (!process_.Start(options)) {
    error_ = process_.LastError();
    return false;
  }
  dialog_ = ui_driver::RemoteDialog(
      ui_driver::WaitForTopLevelWindow(process_.Id(), L"#32770", kMainCaption, kStartTimeoutMs));
  if (!dialog_.Exists()) {
    error_ = L"the main dialog did not appear";
    // A process whose dialog never came is not left running behind a failed start.
    process_.Terminate();
    return false;
  }
  return true;
}

void ToolSession::End() {
  process_.Terminate();
  // The old window handle means nothing once its process has ended, so an empty dialog takes its
  // place.
  dialog_ = ui_driver::RemoteDialog();
}

std::string ToolSession::StandardOutput() const { return ui_driver::ReadWholeFile(stdoutPath_); }

void ToolSession::SetTarget(const std::wstring& ip, int deviceTypeIndex) const {
  dialog_.SetText(IDC_DEVICE_IP, ip);
  dialog_.SelectComboEntry(IDC_DEVICE_TYPE, deviceTypeIndex);
}

BoxSeen ToolSession::ClickAndAnswer(int buttonId, int timeoutMs) const {
  // A click that fails looks like a click without a box, which equals no OkBox or ErrorBox.
  if (!dialog_.Click(buttonId)) return BoxSeen{};
  return AnswerBox(timeoutMs);
}

BoxSeen ToolSession::AnswerBox(int timeoutMs) const {
  BoxSeen seen;
  const auto box = ui_driver::WaitForMessageBox(process_.Id(), kBoxTitle, timeoutMs);
  if (!box) return seen;
  seen.shown = true;
  seen.text = box->text;
  seen.icon = box->icon;
  // Owner and disabled state are read before OK is pressed, because closing a modal box enables
  // its owner again.
  seen.ownedByMainDialog = box->owner == dialog_.Handle();
  seen.mainDialogDisabled = !dialog_.Enabled();
  // The handler goes on after its box: the test's next read waits for the rest of it.
  if (ui_driver::PressOk(box->box)) dialog_.WaitUntilHandled();
  return seen;
}

bool ToolSession::IdleWithoutBox(int timeoutMs) const {
  // Handled means returned, or waiting in the loop of a box it opened: such a box exists from then on, shown
  // or about to be.
  return dialog_.WaitUntilHandled(timeoutMs) && !ui_driver::MessageBoxOpen(process_.Id(), kBoxTitle);
}

void ToolSession::DismissStrayBoxes() const {
  // The main dialog is looked up by the same window class, so the title is what keeps it out of
  // this loop.
  for (HWND box : ui_driver::TopLevelWindows(process_.Id(), L"#32770", kBoxTitle)) ui_driver::PressOk(box);
  dialog_.WaitUntilHandled();
}
