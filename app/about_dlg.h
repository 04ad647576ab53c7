// The About box: program name, version and the maker's line, opened from the system menu.
#pragma once

#include "winkit/command_map.h"
#include "winkit/modal_dialog.h"

namespace app {

class CAboutDlg : public winkit::ModalDialog {
 public:
  CAboutDlg();

 protected:
  void DoDataExchange(winkit::DataExchange& exchange) override;
  bool OnCommand(WORD id, WORD notifyCode) override;

 private:
  static const winkit::CommandEntry<CAboutDlg> kCommandMap[];
};

}  // namespace app
