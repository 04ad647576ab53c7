// The About box: it has no button and closes with Enter, Esc or its close box.
#include "about_dlg.h"

#include "resource.h"

namespace app {

const winkit::CommandEntry<CAboutDlg> CAboutDlg::kCommandMap[] = {
    {IDOK, BN_CLICKED, &CAboutDlg::OnOK},
};

CAboutDlg::CAboutDlg() : winkit::ModalDialog(IDD_ABOUTBOX, nullptr) {}

void CAboutDlg::DoDataExchange(winkit::DataExchange& /*exchange*/) {}

bool CAboutDlg::OnCommand(WORD id, WORD notifyCode) { return winkit::DispatchCommand(*this, kCommandMap, id, notifyCode); }

}  // namespace app
