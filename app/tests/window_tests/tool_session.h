// One running HalvaneConfig.exe as the tests see it: started in a working directory of the test's choosing
// with its standard output in a file, its main dialog found, clicks answered by reading and closing the
// message box that follows.
#pragma once

#include <windows.h>

#include <ostream>
#include <string>

#include "app_process.h"
#include "bounded_wait.h"
#include "icon_reading.h"
#include "remote_dialog.h"

// Texts of the tool's windows.
inline const std::wstring kMainCaption = L"Halvane系统配置工具";
inline const std::wstring kBoxTitle = L"HalvaneConfig";

// The bound on a box's coming: the slowest handler takes some 7 s before its box (a refused connect waits out
// its 3 s under Wine, a silent terminal another 3 s, time synchronisation pauses 1 s), and a busy machine
// may take seconds more. A guard against a box that never comes, not a speed requirement.
constexpr int kBoxTimeoutMs = 30000;

// What a click led to: the message box that appeared (if any), as read before OK was pressed.
struct BoxSeen {
  bool shown = false;
  std::wstring text;
  ui_driver::BoxIcon icon = ui_driver::BoxIcon::Unknown;
  bool ownedByMainDialog = false;
  bool mainDialogDisabled = false;
};
std::ostream& operator<<(std::ostream& out, const BoxSeen& box);
// The boxes of the tool: MB_OK shows the exclamation icon, MB_ICONERROR the stop icon.
BoxSeen OkBox(const std::wstring& text);
BoxSeen ErrorBox(const std::wstring& text);
// Compares what a user sees: shown, text, icon, and that the box is modal over the main dialog.
bool operator==(const BoxSeen& a, const BoxSeen& b);

class ToolSession {
 public:
  ToolSession() = default;
  ~ToolSession() { End(); }
  ToolSession(const ToolSession&) = delete;
  ToolSession& operator=(const ToolSession&) = delete;

  // The tool's path comes from the environment variable HALVANE_TOOL_EXE (set by run_window_tests.sh).
  static std::wstring ToolPath();

  // Starts the tool in workingDir, its standard output going to outputDir\tool-stdout.txt (outputDir empty:
  // workingDir), and waits for its main dialog. False with Error() set when either failed.
  bool Start(const std::wstring& workingDir, const std::wstring& outputDir = L"");
  // Ends the tool's process (it has no other way out that leaves it in a known state).
  void End();
  bool Running() const { return process_.Running(); }
  const std::wstring& Error() const { return error_; }

  ui_driver::AppProcess& Process() { return process_; }
  const ui_driver::RemoteDialog& Dialog() const { return dialog_; }
  // What the tool wrote to its standard output so far.
  std::string StandardOutput() const;

  // Sets the IP field and picks the device type (with the dialog told, as a user's pick would).
  void SetTarget(const std::wstring& ip, int deviceTypeIndex = 1) const;
  // Clicks the button, waits (bounded) for the message box, reads it and presses OK; returns once the
  // dialog has handled the OK too, so what is read next shows the whole click's effect.
  BoxSeen ClickAndAnswer(int buttonId, int timeoutMs = kBoxTimeoutMs) const;
  // Reads the message box now showing (waits up to timeoutMs for it), presses OK and waits until the
  // dialog has handled it.
  BoxSeen AnswerBox(int timeoutMs) const;
  // True when the dialog has handled everything posted or typed to it so far and no box of the tool is
  // open (not even one about to be shown): for handlers that end without a message, right after the click
  // (posted or not yet handled) or after the answer to an earlier box.
  bool IdleWithoutBox(int timeoutMs = ui_driver::kActionTimeoutMs) const;
  // Presses OK on any box an earlier, failed check left open.
  void DismissStrayBoxes() const;

 private:
  ui_driver::AppProcess process_;
  ui_driver::RemoteDialog dialog_;
  std::wstring stdoutPath_;
  std::wstring error_;
};
