// Driving the fleet window: start, list rows, pickers, the end of a job, message boxes, responsiveness.
#include "fleet_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bounded_wait.h"
#include "fleet_window/fleet_window_memory.h"
#include "remote_list_view.h"
#include "resource.h"
#include "tool_session.h"
#include "window_search.h"

namespace {

// A Wine process's start on a busy machine can take many seconds; a guard against one that never shows.
constexpr int kStartTimeoutMs = 60000;
// Control ID by which ChooseFileIn finds the file name field in the picker. The control may wrap
// an Edit or take the text itself, and both cases are handled there.
constexpr int kPickerFileName = 0x47C;

}  // namespace

bool FleetSession::Start(const std::wstring& workingDir, const std::wstring& arguments, const std::wstring& caption,
                         Remembered remembered) {
  // Lets one session object be started repeatedly. It comes before the registry delete, so the
  // earlier process is told to end before its remembered settings are removed.
  End();
  // The result is ignored because a missing key, as before a first run, is already the wanted
  // state.
  if (remembered == Remembered::Forget) RegDeleteTreeW(HKEY_CURRENT_USER, app::kFleetWindowKey);
  ui_driver::LaunchOptions options;
  options.exePath = ToolSession::ToolPath();
  options.workingDir = workingDir;
  options.arguments = arguments;
  options.stdoutPath = workingDir + L"\\tool-stdout.txt";
  if (options.exePath.empty() || !process_.Start(options)) return false;
  // If the window does not show in time, Start returns false but the process stays until End, the
  // next Start or the destructor.
  window_ = ui_driver::RemoteDialog(
      ui_driver::WaitForTopLevelWindow(process_.Id(), L"#32770", caption, kStartTimeoutMs));
  return window_.Exists();
}

std::vector<std::vector<std::wstring>> FleetSession::Rows() const {
  const ui_driver::RemoteListView list(window_.Control(IDC_FLEET_LIST), process_.Id());
  return list.Rows(kFleetColumns);
}

int FleetSession::RowCount() const {
  const ui_driver::RemoteListView list(window_.Control(IDC_FLEET_LIST), process_.Id());
  return list.Count();
}

bool FleetSession::WaitForRowCount(int count, int timeoutMs) const {
  // The count must match exactly: a list that already holds more rows than asked for runs into the
  // timeout.
  return ui_driver::WaitUntil([&] { return RowCount() == count; }, timeoutMs);
}

std::vector<std::wstring> FleetSession::CellsCutOff() const {
  // Indexed by column number, so the titles must keep the order of FleetColumn.
  static const wchar_t* const kTitles[kFleetColumns] = {L"序号", L"设备IP", L"设备类型", L"房号", L"来源",
                                                        L"状态", L"结果", L"进度", L"用时", L"回连",
                                                        L"完成时间"};
  // A list view draws a cell's text with a few pixels to either side.
  constexpr int kRoom = 12;
  const ui_driver::RemoteListView list(window_.Control(IDC_FLEET_LIST), process_.Id());
  std::vector<std::wstring> cutOff;
  const auto rows = list.Rows(kFleetColumns);
  for (int column = 0; column < kFleetColumns; ++column) {
    const int width = list.ColumnWidth(column);
    for (std::size_t row = 0; row < rows.size(); ++row) {
      const std::wstring& text = rows[row][column];
      // With kRoom 12, a text 90 pixels wide needs 102 and is reported in a column of 100, while
      // one of 88 just fits.
      if (!text.empty() && list.StringWidth(text) + kRoom > width) {
        cutOff.push_back(L"row " + std::to_wstring(row + 1) + L" " + kTitles[column] + L": " + text);
      }
    }
  }
  return cutOff;
}

bool FleetSession::SelectRows(const std::vector<int>& rows) const {
  const ui_driver::RemoteListView list(window_.Control(IDC_FLEET_LIST), process_.Id());
  return list.Select(rows);
}

bool FleetSession::ChooseFile(int buttonId, const std::wstring& path) const {
  return ChooseFileIn(window_, process_.Id(), buttonId, path);
}

bool ChooseFileIn(const ui_driver::RemoteDialog& window, DWORD processId, int buttonId, const std::wstring& path) {
  if (!window.Click(buttonId)) return false;
  // Searching by owner matters because #32770 is the class of every standard dialog, the fleet
  // window included.
  HWND picker =
      ui_driver::WaitForOwnedWindow(processId, window.Handle(), L"#32770", ui_driver::kActionTimeoutMs);
  if (picker == nullptr) return false;
  HWND nameBox = ui_driver::RemoteDialog(picker).Control(kPickerFileName);
  HWND nameField = ui_driver::FindDescendant(nameBox, L"Edit");
  if (nameField == nullptr) nameField = nameBox;
  if (nameField == nullptr || !ui_driver::SetTextOf(nameField, path)) return false;
  HWND ok = ui_driver::FindDescendant(picker, L"Button", IDOK);
  // The picker is gone before the handler that opened it goes on with the chosen file.
  return ok != nullptr && PostMessageW(ok, BM_CLICK, 0, 0) != 0 &&
         ui_driver::WaitForWindowGone(picker, ui_driver::kActionTimeoutMs) && window.WaitUntilHandled();
}

std::wstring FleetSession::Status() const { return window_.Text(IDC_FLEET_STATUS); }

bool FleetSession::WaitForJobEnd(int timeoutMs) const {
  return ui_driver::WaitUntil(
      [&] { return Status().rfind(L"已结束", 0) == 0 && !IsWindowEnabled(window_.Control(IDC_FLEET_STOP)); },
      timeoutMs, 50);
}

std::optional<ui_driver::MessageBoxReading> FleetSession::AnswerBox(int timeoutMs, int button) const {
  auto box = ui_driver::WaitForMessageBox(process_.Id(), kBoxTitle, timeoutMs);
  // A reading means that a box came, not that it closed: it is also returned when the box lacks
  // the requested button or does not go away in time.
  if (!box) return box;
  HWND pressed = GetDlgItem(box->box, button);
  if (pressed != nullptr && PostMessageW(pressed, BM_CLICK, 0, 0) &&
      ui_driver::WaitForWindowGone(box->box, ui_driver::kActionTimeoutMs)) {
    // The handler that asked goes on with the answer; the test's next read waits for the rest of it.
    ui_driver::WaitUntilHandled(box->owner != nullptr ? box->owner : window_.Handle());
  }
  return box;
}

std::optional<std::wstring> FleetSession::PressAndConfirm(int button) const {
  if (!window_.Click(button)) return std::nullopt;
  const auto box = AnswerBox(kBoxTimeoutMs, IDYES);
  if (!box) return std::nullopt;
  return box->text;
}

// Nearest rank over a sorted copy, so samplesMs keeps its time order. For five samples, p 50 gives
// 0.5 * 4 + 0.5 = 2.5, index 2, the median; p 95 gives 4.3, index 4, the largest. p must not be
// negative; above 100 it is held to the last index.
double Responsiveness::Percentile(double p) const {
  if (samplesMs.empty()) return 0;
  std::vector<double> sorted = samplesMs;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t at = std::min(sorted.size() - 1, static_cast<std::size_t>(p / 100.0 * (sorted.size() - 1) + 0.5));
  return sorted[at];
}

double Responsiveness::Max() const {
  return samplesMs.empty() ? 0 : *std::max_element(samplesMs.begin(), samplesMs.end());
}

// Blocks the calling thread and calls stillBusy there before each probe. maxMs is checked only
// between probes, so the last one can overrun it by its own wait and that of the reference probe.
Responsiveness SampleResponsiveness(HWND window, int intervalMs, int boundMs, int maxMs, bool (*stillBusy)(void*),
                                    void* context) {
  using Clock = std::chrono::steady_clock;
  Responsiveness seen;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(maxMs);
  Clock::time_point next = Clock::now();
  while (Clock::now() < end && stillBusy(context)) {
    const Clock::time_point asked = Clock::now();
    DWORD_PTR ignored = 0;
    // WM_NULL asks for no work, so the time measured is how long the window's thread takes to get
    // to its messages. Success is the function's return value; the message's own result is of no
    // use.
    const bool answered =
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(boundMs), &ignored) != 0;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    // An unanswered probe counts with the full bound, so that stalls raise Percentile and Max
    // instead of dropping out of them.
    seen.samplesMs.push_back(answered ? ms : static_cast<double>(boundMs));
    if (!answered) {
      ++seen.unanswered;
      const Clock::time_point referenceAsked = Clock::now();
      const bool referenceAnswered = SendMessageTimeoutW(GetDesktopWindow(), WM_NULL, 0, 0, SMTO_NORMAL,
                                                         static_cast<UINT>(boundMs), &ignored) != 0;
      const auto referenceMs = std::chrono::duration<double, std::milli>(Clock::now() - referenceAsked).count();
      // With boundMs 200, a reference answer after 120 ms puts the stall down to the machine, one
      // after 80 ms leaves it to the window. Counting only inside this branch keeps machineStalls
      // from exceeding unanswered, so WindowStalls is never negative.
      if (!referenceAnswered || referenceMs > boundMs / 2.0) ++seen.machineStalls;
    }
    // The schedule advances from the planned time, not from the answer. After a probe that took
    // several intervals, the next ones follow without sleeping until the schedule has caught up
    // with the clock.
    next += std::chrono::milliseconds(intervalMs);
    if (next > Clock::now()) std::this_thread::sleep_until(next);
  }
  return seen;
}
