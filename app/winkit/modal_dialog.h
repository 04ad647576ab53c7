// A dialog from a resource template with a modal loop of its own: initial combo data, data exchange, command
// map, pre-translation.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "winkit/dialog_dpi_scaling.h"
#include "winkit/dpi_pictures.h"
#include "winkit/fitted_labels.h"

namespace winkit {

class DataExchange;

class ModalDialog {
 public:
  // parent nullptr: the application's main window owns the dialog (none for the main window itself).
  ModalDialog(UINT dialogTemplateId, HWND parentWindow);
  virtual ~ModalDialog();
  ModalDialog(const ModalDialog&) = delete;
  ModalDialog& operator=(const ModalDialog&) = delete;

  // Creates the dialog from its template, adds the combo items of the template's initial-data block,
  // disables the owner and runs its own modal loop (PreTranslateMessage, then dialog navigation)
  // until EndDialog. Returns the end code, or -1 when the dialog could not be created.
  INT_PTR DoModal();
  // The same loop for a dialog without any owner, whatever the constructor was given: the top-level window
  // of a user-interface thread of its own, beside the application's other windows (either may be in front).
  INT_PTR DoModalUnowned();
  HWND Handle() const { return hwnd; }

 protected:
  virtual void DoDataExchange(DataExchange& exchange);
  virtual bool OnInitDialog();  // runs the loading data exchange; true: focus on the first tab stop
  // Returns true when the command was handled (the command map of the derived dialog).
  virtual bool OnCommand(WORD id, WORD notifyCode);
  // Called by the modal loop for every queued message before it is dispatched.
  virtual bool PreTranslateMessage(MSG* msg);  // true: the message is handled and not dispatched
  virtual void OnOK();      // saving data exchange; ends the dialog with IDOK when it passes
  virtual void OnCancel();  // ends the dialog with IDCANCEL
  // Asked by OnOK (after its checks) and OnCancel before they end the dialog; false keeps it open.
  virtual bool CanEnd();
  // The dialog has moved to a display of another scale: its controls, fonts and pictures are already made for
  // `dpi`, its frame is resized right after. A dialog that places controls by pixels of its own (a layout)
  // rescales them here from what it recorded at `madeAtDpi`, the dpi the dialog was made at.
  virtual void OnDpiChanged(UINT madeAtDpi, UINT dpi);
  // Other window messages; return true with result set when handled.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);

  void EndDialog(INT_PTR code);
  // False when a check of the saving direction failed (its message has been shown).
  bool UpdateData(bool saving);

  // Handlers reach an edit or static by its identifier, and a combo box through the ComboBox object that
  // data exchange binds to it.
  std::wstring ControlText(int id) const;
  // The text as a buffer of maxChars characters and a terminator would take it: cut after maxChars.
  std::wstring ControlText(int id, std::size_t maxChars) const;
  void SetControlText(int id, const std::wstring& text);
  // Any other control (a list view, a progress bar, a button to enable) by its identifier.
  HWND Control(int id) const { return GetDlgItem(hwnd, id); }
  // The application message box, owned by this dialog. MB_OK without an icon gets the exclamation icon.
  int ShowMessage(const std::wstring& text, UINT type = MB_OK);

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // Pictures and labels for the display's dpi, then what the dialog looks like is recorded for later changes.
  void FitForDisplay();
  void FollowDpiChange(UINT dpi, const RECT& suggestedFrame);
  INT_PTR RunModal(HWND owner);
  void RunModalLoop();

  UINT templateId;
  HWND parent;
  HWND hwnd = nullptr;
  bool ended = false;
  INT_PTR endCode = 0;
  // Released after the window, whose controls use them.
  DialogDpiScaling dpiScaling;
  DpiPictures pictures;
  FittedLabels fittedLabels;
};

}  // namespace winkit
