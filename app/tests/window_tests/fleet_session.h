// The fleet window of a running HalvaneConfig.exe as the tests see it: started with /fleet (or opened from
// the main dialog's system menu), its list read row by row, files chosen through its pickers, jobs awaited.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "app_process.h"
#include "bounded_wait.h"
#include "message_box.h"
#include "remote_dialog.h"

inline const std::wstring kFleetCaption = L"批量配置";

// The list's columns, in order.
enum FleetColumn {
  kNumber, kIp, kType, kAddress, kSource, kStatus, kResult, kProgress, kTime, kBack, kFinished, kFleetColumns
};

class FleetSession {
 public:
  FleetSession() = default;
  ~FleetSession() { End(); }
  FleetSession(const FleetSession&) = delete;
  FleetSession& operator=(const FleetSession&) = delete;

  // What the fleet window remembered from an earlier opening: forgotten before the start (each test from the
  // window's defaults), or kept (a test of the remembering).
  enum class Remembered { Forget, Keep };
  // Starts the tool with `arguments` in workingDir and waits for the window with `caption`.
  bool Start(const std::wstring& workingDir, const std::wstring& arguments = L"/fleet",
             const std::wstring& caption = kFleetCaption, Remembered remembered = Remembered::Forget);
  void End() { process_.Terminate(); }
  ui_driver::AppProcess& Process() { return process_; }
  const ui_driver::RemoteDialog& Window() const { return window_; }
  void SetWindow(HWND window) { window_ = ui_driver::RemoteDialog(window); }

  // Every row of the list, every column.
  std::vector<std::vector<std::wstring>> Rows() const;
  int RowCount() const;
  // Waits (bounded) until the list holds that many rows, for rows that come in later than the action that
  // asked for them (a scan's, a list remembered from the last opening).
  bool WaitForRowCount(int count, int timeoutMs = ui_driver::kActionTimeoutMs) const;
  // The cells whose text is wider than its column (with room around it), as "row 3 结果: text".
  std::vector<std::wstring> CellsCutOff() const;
  bool SelectRows(const std::vector<int>& rows) const;

  // Clicks the button that opens a file picker, types the full path into it and confirms; returns once the
  // window has handled what followed (the list imported, the report written, or a box shown).
  bool ChooseFile(int buttonId, const std::wstring& path) const;
  // Waits until the running job has ended (its status line says so and 停止 is disabled). The status of the
  // job before looks the same: start the job with an action that waits (ClickAndWait, PressAndConfirm,
  // AnswerBox) before this.
  bool WaitForJobEnd(int timeoutMs) const;
  std::wstring Status() const;

  // Waits for a box of the tool, reads it, presses the given button and waits until the box's owner has
  // handled that (the job started after 是, the list cleared, ...).
  std::optional<ui_driver::MessageBoxReading> AnswerBox(int timeoutMs, int button = IDOK) const;
  // Presses `button` (开始, 重试所选) and answers the question a job that changes terminals asks first with
  // 是; the question's text, or nothing when no question came. The job has started when this returns.
  std::optional<std::wstring> PressAndConfirm(int button) const;

 private:
  ui_driver::AppProcess process_;
  ui_driver::RemoteDialog window_;
};

// FleetSession::ChooseFile for any window of the tool (the card window, say): clicks its button that opens a
// file picker, types the full path into it, confirms, and returns once the window has handled what followed.
bool ChooseFileIn(const ui_driver::RemoteDialog& window, DWORD processId, int buttonId, const std::wstring& path);

// Round-trip times of WM_NULL to a window, sampled every intervalMs while `busy` holds (or until maxMs).
struct Responsiveness {
  std::vector<double> samplesMs;  // each answered within the bound, or the bound when it did not answer
  int unanswered = 0;             // not answered within boundMs
  // Of those, the ones where the Wine desktop (a window with no work of its own, in another process), asked
  // right after, took over half the bound as well: the whole machine stalled (2 cores, the uploads, the
  // Wine server), not the window.
  int machineStalls = 0;
  int WindowStalls() const { return unanswered - machineStalls; }
  double Percentile(double p) const;
  double Max() const;
};
Responsiveness SampleResponsiveness(HWND window, int intervalMs, int boundMs, int maxMs, bool (*stillBusy)(void*),
                                    void* context);
