// A modal dialog from a resource template, with its own modal loop and one dialog procedure.
#include "winkit/modal_dialog.h"

#include "winkit/app_message_box.h"
#include "winkit/combo_box.h"
#include "winkit/control_text.h"
#include "winkit/data_exchange.h"
#include "winkit/dialog_init_data.h"
#include "winkit/dialog_placement.h"
#include "winkit/win_app.h"

namespace winkit {
namespace {

HINSTANCE AppInstance() {
  const WinApp* app = WinApp::Current();
  return app && app->Instance() ? app->Instance() : GetModuleHandleW(nullptr);
}

// Disables the owner for the modal run and gives it back its state and the activation afterwards,
// also when the run is left by an exception.
class OwnerDisabled {
 public:
  explicit OwnerDisabled(HWND owner) : owner_(owner) {
    if (owner_ != nullptr && IsWindowEnabled(owner_)) {
      EnableWindow(owner_, FALSE);
      reEnable_ = true;
    }
  }
  ~OwnerDisabled() {
    if (reEnable_) EnableWindow(owner_, TRUE);
    if (owner_ != nullptr) SetActiveWindow(owner_);
  }
  OwnerDisabled(const OwnerDisabled&) = delete;
  OwnerDisabled& operator=(const OwnerDisabled&) = delete;

 private:
  HWND owner_;
  bool reEnable_ = false;
};

}  // namespace

ModalDialog::ModalDialog(UINT templateId, HWND parent) : templateId_(templateId), parent_(parent) {}

ModalDialog::~ModalDialog() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

INT_PTR ModalDialog::DoModal() {
  HWND owner = parent_;
  if (owner == nullptr) {
    const WinApp* app = WinApp::Current();
    owner = app ? app->MainWindowHandle() : nullptr;
  }
  HINSTANCE instance = AppInstance();
  ended_ = false;
  endCode_ = -1;
  {
    OwnerDisabled ownerDisabled(owner);
    hwnd_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId_), owner, &ModalDialog::DialogProc,
                               reinterpret_cast<LPARAM>(this));
    if (hwnd_ == nullptr) return -1;
    if (!ended_) {
      ShowWindow(hwnd_, SW_SHOWNORMAL);
      RunModalLoop();
    }
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  HWND window = hwnd_;
  hwnd_ = nullptr;
  DestroyWindow(window);
  return endCode_;
}

void ModalDialog::RunModalLoop() {
  MSG msg;
  while (!ended_) {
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
    if (!PreTranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

INT_PTR CALLBACK ModalDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ModalDialog* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<ModalDialog*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    if (self != nullptr) self->hwnd_ = hwnd;
  } else {
    self = reinterpret_cast<ModalDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  if (self == nullptr) return FALSE;
  try {
    return self->HandleMessage(message, wParam, lParam);
  } catch (...) {
    // No exception may unwind through the window manager; the message counts as not handled.
    return FALSE;
  }
}

INT_PTR ModalDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      AddInitialComboItems(hwnd_, AppInstance(), templateId_);
      CenterIfTemplateAtOrigin(hwnd_, AppInstance(), templateId_);
      return OnInitDialog();
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam);
      const WORD code = HIWORD(wParam);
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
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, static_cast<LONG_PTR>(result));
      return TRUE;
    }
  }
}

void ModalDialog::DoDataExchange(DataExchange& /*exchange*/) {}

BOOL ModalDialog::OnInitDialog() {
  UpdateData(false);
  return TRUE;
}

bool ModalDialog::OnCommand(WORD /*id*/, WORD /*notifyCode*/) { return false; }

BOOL ModalDialog::PreTranslateMessage(MSG* msg) { return hwnd_ != nullptr && IsDialogMessageW(hwnd_, msg); }

void ModalDialog::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

void ModalDialog::OnCancel() { EndDialog(IDCANCEL); }

bool ModalDialog::OnMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/, INT_PTR& /*result*/) {
  return false;
}

void ModalDialog::EndDialog(INT_PTR code) {
  ended_ = true;
  endCode_ = code;
  // Wakes the modal loop, which may be waiting for a message that would otherwise never come.
  if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_NULL, 0, 0);
}

bool ModalDialog::UpdateData(bool saving) {
  DataExchange exchange(hwnd_, saving);
  DoDataExchange(exchange);
  return !exchange.Failed();
}

std::wstring ModalDialog::ControlText(int id) const { return WindowText(GetDlgItem(hwnd_, id)); }

void ModalDialog::SetControlText(int id, const std::wstring& text) { SetDlgItemTextW(hwnd_, id, text.c_str()); }

int ModalDialog::ComboSelection(int id) const {
  return static_cast<int>(SendDlgItemMessageW(hwnd_, id, CB_GETCURSEL, 0, 0));
}

void ModalDialog::SelectComboEntry(int id, int index) {
  ComboBox combo;
  combo.Attach(GetDlgItem(hwnd_, id));
  combo.SelectOrClear(index);
}

int ModalDialog::ShowMessage(const std::wstring& text, UINT type) { return AppMessageBox(hwnd_, text, type); }

}  // namespace winkit
