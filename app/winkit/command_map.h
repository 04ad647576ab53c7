// The command map of a dialog: a static table that routes control notifications to member handlers.
#pragma once

#include <windows.h>

#include <cstddef>

namespace winkit {

template <class Dialog>
struct CommandEntry {
  WORD controlId;
  WORD notifyCode;  // BN_CLICKED, CBN_SELCHANGE, ...
  void (Dialog::*handler)();
};

// Runs the handler of the first entry that matches; false when no entry does.
template <class Dialog, std::size_t N>
bool DispatchCommand(Dialog& dialog, const CommandEntry<Dialog> (&entries)[N], WORD controlId, WORD notifyCode) {
  for (const CommandEntry<Dialog>& entry : entries) {
    if (entry.controlId == controlId && entry.notifyCode == notifyCode) {
      (dialog.*entry.handler)();
      return true;
    }
  }
  return false;
}

}  // namespace winkit
