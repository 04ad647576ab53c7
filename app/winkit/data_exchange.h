// Data exchange between a dialog's controls and its members: loading or saving, with length checks.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "winkit/combo_box.h"

namespace winkit {

class DataExchange {
 public:
  DataExchange(HWND dialogWindow, bool savingDirection) : dialog(dialogWindow), saving(savingDirection) {}

  bool Saving() const { return saving; }
  // True once a check has failed; later exchanges are skipped, as the dialog stays open anyway.
  bool Failed() const { return failed; }

  // Loading: sets the control's text and tells it to accept at most maxChars typed characters.
  // Saving: reads the control's whole text; a longer text fails with the framework's message and
  // puts the focus on the control.
  void Text(int controlId, std::wstring& value, std::size_t maxChars);
  // Binds a combo box object to its control (both directions).
  void Combo(int controlId, ComboBox& combo);

 private:
  HWND dialog;
  bool saving;
  bool failed = false;
};

}  // namespace winkit
