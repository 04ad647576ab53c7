// A dialog from a resource template with its own modal loop, owned or not, and its dialog procedure.
#include "winkit/modal_dialog.h"

#include <exception>
#include <string>

#include "winkit/app_message_box.h"
#include "winkit/control_text.h"
#include "winkit/data_exchange.h"
#include "winkit/dialog_init_data.h"
#include "winkit/dialog_placement.h"
#include "winkit/display_dpi.h"
#include "winkit/win_app.h"

namespace winkit {
namespace {

// Disables the owner for the modal run and gives it back its state and the activation afterwards,
// also when the run is left by an exception.
class OwnerDisabled {
 public:
  // Only an owner found enabled is disabled and later enabled again. In nested runs the inner one
  // therefore leaves alone a window that the outer one has disabled.
  explicit OwnerDisabled(HWND ownerWindow) : owner(ownerWindow) {
    if (owner != nullptr && IsWindowEnabled(owner)) {
      EnableWindow(owner, FALSE);
      reEnable = true;
    }
  }
  ~OwnerDisabled() {
    if (reEnable) EnableWindow(owner, TRUE);
    if (owner != nullptr) SetActiveWindow(owner);
  }
  OwnerDisabled(const OwnerDisabled&) = delete;
  OwnerDisabled& operator=(const OwnerDisabled&) = delete;

 private:
  HWND owner;
  bool reEnable = false;
};

}  // namespace

ModalDialog::ModalDialog(UINT dialogTemplateId, HWND parentWindow)
    : templateId(dialogTemplateId), parent(parentWindow) {}

ModalDialog::~ModalDialog() {
  if (hwnd != nullptr) {
    // The derived part is gone already: the messages of the destruction must not reach it.
    SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    DestroyWindow(hwnd);
  }
}

// Without a parent the application's main window becomes the owner; if there is no application
// object either, the dialog runs unowned.
INT_PTR ModalDialog::DoModal() {
  HWND owner = parent;
  if (owner == nullptr) {
    const WinApp* app = WinApp::Current();
    owner = app ? app->MainWindowHandle() : nullptr;
  }
  return RunModal(owner);
}

INT_PTR ModalDialog::DoModalUnowned() { return RunModal(nullptr); }

// Creates the dialog modeless, pumps messages until EndDialog sets ended, then returns the code
// given there. A window that cannot be created gives -1.
INT_PTR ModalDialog::RunModal(HWND owner) {
  HINSTANCE instance = AppInstance();
  ended = false;
  endCode = -1;
  {
    OwnerDisabled ownerDisabled(owner);
    hwnd = CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId), owner, &ModalDialog::DialogProc,
                               reinterpret_cast<LPARAM>(this));
    if (hwnd == nullptr) return -1;
    // OnInitDialog runs inside CreateDialogParamW and may already have called EndDialog; the
    // dialog is then neither shown here nor pumped.
    if (!ended) {
      ShowWindow(hwnd, SW_SHOWNORMAL);
      RunModalLoop();
    }
    // The dialog is hidden first, and the closing brace then enables and activates the owner, all
    // before the window is destroyed. Destroying it while the owner is still disabled could let
    // Windows activate some other window.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // With hwnd cleared first, the destructor will not destroy the window a second time.
  HWND window = hwnd;
  hwnd = nullptr;
  DestroyWindow(window);
  return endCode;
}

void ModalDialog::RunModalLoop() {
  MSG msg;
  while (!ended) {
    // The null window filter takes messages for all windows of this thread, so the others keep
    // painting while the dialog is open.
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) {
      EndDialog(-1);
      break;
    }
    if (got == 0) {
      // The application is being closed: end this dialog and leave the quit request for the next loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      EndDialog(-1);
      break;
    }
    // A message that was translated here has already been processed, so dispatching it too would
    // handle it twice.
    if (!PreTranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

INT_PTR CALLBACK ModalDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ModalDialog* self = nullptr;
  // The object pointer arrives only with WM_INITDIALOG and is kept in DWLP_USER. Messages sent
  // earlier find zero there and get the default handling.
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<ModalDialog*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    // CreateDialogParamW has not returned yet, but the handlers called from here already need
    // hwnd.
    if (self != nullptr) self->hwnd = window;
  } else {
    self = reinterpret_cast<ModalDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  }
  if (self == nullptr) return FALSE;
  try {
    return self->HandleMessage(message, wParam, lParam);
  } catch (const std::exception& error) {
    // No exception may unwind through the window manager; the message counts as not handled, and a
    // debugger or DebugView shows what was thrown.
    OutputDebugStringA((std::string("HalvaneConfig: exception in a dialog's message handler: ") + error.what() + "\n").c_str());
    return FALSE;
  } catch (...) {
    OutputDebugStringA("HalvaneConfig: unknown exception in a dialog's message handler\n");
    return FALSE;
  }
}

INT_PTR ModalDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The combo items go in before OnInitDialog, so that loading the members can already select
      // among them.
      AddInitialComboItems(hwnd, AppInstance(), templateId);
      FitForDisplay();
      CenterIfTemplateAtOrigin(hwnd, AppInstance(), templateId);
      // TRUE lets the dialog manager set the initial focus; FALSE keeps a focus that OnInitDialog
      // has set itself.
      return OnInitDialog() ? TRUE : FALSE;
    case WM_DPICHANGED:
      FollowDpiChange(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
      return TRUE;
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam);
      const WORD code = HIWORD(wParam);
      // OnCommand is asked first, so a derived dialog can take over even IDOK and IDCANCEL.
      if (OnCommand(id, code)) return TRUE;
      if (code == BN_CLICKED && id == IDOK) {
        OnOK();
        return TRUE;
      }
      if (code == BN_CLICKED && id == IDCANCEL) {
        OnCancel();
        return TRUE;
      }
      return FALSE;
    }
    default: {
      INT_PTR result = 0;
      if (!OnMessage(message, wParam, lParam, result)) return FALSE;
      // A dialog procedure's return value only says whether the message was handled; the message's
      // own result travels through DWLP_MSGRESULT.
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, static_cast<LONG_PTR>(result));
      return TRUE;
    }
  }
}

// Capture comes last because the pictures resize their statics, and the recorded places have to
// include those sizes.
void ModalDialog::FitForDisplay() {
  KeepDialogManagerFromRescaling(hwnd);
  const UINT dpi = WindowDpi(hwnd);
  pictures.Fit(hwnd, AppInstance(), dpi);
  fittedLabels.Fit(hwnd);
  dpiScaling.Capture(hwnd, dpi);
}

// The order matters: ScaleControls hands out the new font and sizes, the pictures then set their
// statics to the real bitmap size, and the labels are measured in the font and room they now have.
// OnDpiChanged follows, so an override finds the controls already rescaled.
void ModalDialog::FollowDpiChange(UINT dpi, const RECT& suggestedFrame) {
  dpiScaling.ScaleControls(dpi);
  pictures.Fit(hwnd, AppInstance(), dpi);
  fittedLabels.Fit(hwnd);
  OnDpiChanged(dpiScaling.CapturedDpi(), dpi);
  SetWindowPos(hwnd, nullptr, suggestedFrame.left, suggestedFrame.top, suggestedFrame.right - suggestedFrame.left,
               suggestedFrame.bottom - suggestedFrame.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ModalDialog::OnDpiChanged(UINT /*madeAtDpi*/, UINT /*dpi*/) {}

void ModalDialog::DoDataExchange(DataExchange& /*exchange*/) {}

bool ModalDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

bool ModalDialog::OnCommand(WORD /*id*/, WORD /*notifyCode*/) { return false; }

bool ModalDialog::PreTranslateMessage(MSG* msg) { return hwnd != nullptr && IsDialogMessageW(hwnd, msg) != FALSE; }

void ModalDialog::OnOK() {
  // Saving comes first, so CanEnd can judge the values just stored. A failed length check keeps
  // the dialog open without asking it.
  if (UpdateData(true) && CanEnd()) EndDialog(IDOK);
}

void ModalDialog::OnCancel() {
  // Nothing is saved on this way out, but CanEnd can still refuse.
  if (CanEnd()) EndDialog(IDCANCEL);
}

bool ModalDialog::CanEnd() { return true; }

bool ModalDialog::OnMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/, INT_PTR& /*result*/) {
  return false;
}

// Only marks the run as over; RunModal hides and destroys the window once the loop has ended, so a
// handler may still use its controls after this call. If it is called twice, the later code wins.
void ModalDialog::EndDialog(INT_PTR code) {
  ended = true;
  endCode = code;
  // Wakes the modal loop, which may be waiting for a message that would otherwise never come.
  if (hwnd != nullptr) PostMessageW(hwnd, WM_NULL, 0, 0);
}

bool ModalDialog::UpdateData(bool saving) {
  DataExchange exchange(hwnd, saving);
  DoDataExchange(exchange);
  return !exchange.Failed();
}

std::wstring ModalDialog::ControlText(int id) const { return WindowText(GetDlgItem(hwnd, id)); }

void ModalDialog::SetControlText(int id, const std::wstring& text) { SetDlgItemTextW(hwnd, id, text.c_str()); }

std::wstring ModalDialog::ControlText(int id, std::size_t maxChars) const {
  std::wstring text = ControlText(id);
  // Cuts a long text silently, where DataExchange::Text would refuse it with a message.
  if (text.size() > maxChars) text.resize(maxChars);
  return text;
}

int ModalDialog::ShowMessage(const std::wstring& text, UINT type) { return AppMessageBox(hwnd, text, type); }

}  // namespace winkit
