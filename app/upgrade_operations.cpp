// The upgrades: picking the software image or network table, loading it whole and sending it.
#include <memory>

#include "command_catalogue.h"
#include "file_client_dlg.h"
#include "file_loader.h"
#include "resource.h"
#include "winkit/open_file_dialog.h"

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

void CFileClientDlg::RunUpgrade(int pathEditId, const wchar_t* missingFileText,
                                std::int32_t (*operation)(const DeviceTarget&, const std::uint8_t*, std::int32_t),
                                const wchar_t* successText, const wchar_t* failureText) {
  // The file comes first: a missing file is reported even when the IP field is empty.
  const std::wstring path = ControlText(pathEditId);
  std::unique_ptr<std::uint8_t[]> bytes;
  const int size = LoadWholeFile(path.c_str(), bytes);
  if (size == 0) {
    ShowMessage(missingFileText + path, MB_ICONERROR);
    return;
  }

  DeviceTarget target;
  if (!ResolveTarget(target)) return;
  const std::int32_t result = operation(target, bytes.get(), size);
  bytes.reset();
  ShowOutcome(result, successText, L"连接终端失败!", failureText);
}

void CFileClientDlg::OnUpgradeSoftware() {
  RunUpgrade(IDC_SOFTWARE_PATH, L"升级文件不存在!", &UpgradeSoftware, L"软件升级已启动，请等待终端完成升级!",
             L"软件升级失败!");
}

void CFileClientDlg::OnUpgradeNetwork() {
  RunUpgrade(IDC_NETWORK_PATH, L"网络配置表不存在!", &UpgradeNetworkTable, L"网络配置表升级成功!",
             L"网络配置表升级失败!");
}
