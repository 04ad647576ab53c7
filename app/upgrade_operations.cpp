// The upgrades: picking the software image or network table, loading it whole and sending it.
#include <memory>

#include "dialog_words.h"
#include "file_client_dlg.h"
#include "file_loader.h"
#include "protocol_text.h"
#include "resource.h"
#include "winkit/file_dialogs.h"

using protocol::DeviceTarget;

namespace app {

void CFileClientDlg::BrowseInto(int pathEditId, const wchar_t* filter, const wchar_t* defaultExtension) {
  std::wstring path;
  if (winkit::PickFileToOpen(Handle(), filter, defaultExtension, path)) SetControlText(pathEditId, path);
}

void CFileClientDlg::OnBrowseSoftware() {
  BrowseInto(IDC_SOFTWARE_PATH, L"升级文件(*.dd)\0*.dd\0", L"dd");
}

void CFileClientDlg::OnBrowseNetwork() {
  BrowseInto(IDC_NETWORK_PATH, L"网络配置文件(*.dat;*.xml)\0*.dat;*.xml\0", L"dat");
}

void CFileClientDlg::RunUpgrade(Operation operation, int pathEditId, std::string_view missingFileText) {
  // The file comes first: a missing file is reported even when the IP field is empty.
  const std::wstring path = ControlText(pathEditId);
  std::unique_ptr<std::uint8_t[]> bytes;
  const int size = LoadWholeFile(path.c_str(), bytes);
  if (size == 0) {
    ShowMessage(DialogText(missingFileText) + path, MB_ICONERROR);
    return;
  }

  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  OperationInput input;
  input.file = bytes.get();
  input.fileSize = size;
  const std::int32_t result = PerformExchange(operation, target, input).code;
  bytes.reset();
  ShowOutcome(operation, result);
}

void CFileClientDlg::OnUpgradeSoftware() {
  RunUpgrade(Operation::UpgradeSoftware, IDC_SOFTWARE_PATH, kMissingSoftwareMessage);
}

void CFileClientDlg::OnUpgradeNetwork() {
  RunUpgrade(Operation::UpgradeNetwork, IDC_NETWORK_PATH, kMissingNetworkTableMessage);
}

}  // namespace app
