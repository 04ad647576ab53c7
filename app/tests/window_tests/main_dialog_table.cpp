// The main dialog's controls as the tool's users know them.
#include "main_dialog_table.h"

namespace {

using K = ControlKind;

}  // namespace

// The tests pair row i with the dialog's i-th child window in Z order, so a row's position matters
// as much as its values. Ids cannot do the pairing, since the rows with -1 share theirs. A row
// added, dropped or moved here without the same change in the template fails the count check or
// shifts every later comparison.
const std::vector<ExpectedControl>& MainDialogControls() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference. In the text column L"" and nullptr differ: L"" demands an empty text, while nullptr
  // skips the comparison. A combo's height is that of its dropped-down list, so the test takes it
  // only as an upper limit for the closed box.
  static const std::vector<ExpectedControl> controls = {
      {-1, K::Label, L"设备IP：", 20, 22, 32, 16},
      {1000, K::Edit, L"192.168.1.2", 57, 23, 124, 14},
      {1002, K::Button, L"设备验证", 301, 22, 50, 16},
      {1003, K::Button, L"设置房号", 435, 53, 47, 16},
      {1004, K::DigitsEdit, L"01", 37, 53, 37, 14},
      {1005, K::Button, L"时间同步", 356, 22, 46, 16},
      {1006, K::Button, L"启用FTP", 480, 189, 43, 18},
      {1007, K::Button, L"设备复位", 407, 22, 52, 16},
      {1008, K::Button, L"设备重启", 467, 22, 48, 16},
      {1009, K::Button, L"升级网络", 475, 127, 41, 19},
      {1010, K::Button, L"升级软件", 474, 93, 40, 19},
      {1011, K::Button, L"一键开锁", 322, 191, 46, 16},
      {-1, K::GroupBox, L"门禁控制", 10, 156, 268, 56},
      {-1, K::Label, L"开锁电平：", 21, 170, 47, 16},
      {-1, K::Label, L"开锁延时：", 114, 172, 47, 16},
      {-1, K::Label, L"门磁控制：", 21, 188, 47, 16},
      {-1, K::Label, L"门磁延时：", 113, 190, 47, 16},
      {1012, K::Edit, L"", 152, 174, 40, 14},
      {1013, K::Edit, L"", 151, 192, 40, 13},
      {1014, K::Button, L"获取配置", 226, 172, 44, 16},
      {1015, K::Button, L"修改配置", 226, 192, 43, 16},
      {1016, K::Combo, L"", 59, 173, 48, 30},
      {1017, K::Combo, L"", 59, 191, 48, 20},
      {-1, K::Label, L"(1-150)", 192, 172, 30, 16},
      {-1, K::Label, L"(1-99)", 191, 191, 27, 16},
      {-1, K::GroupBox, L"升级控制", 10, 78, 519, 73},
      {1018, K::Button, L"...", 448, 93, 20, 19},
      {1019, K::Edit, nullptr, 62, 96, 386, 15},
      {1020, K::Button, L"...", 448, 127, 20, 19},
      {1021, K::Edit, nullptr, 62, 129, 386, 16},
      {-1, K::GroupBox, L"基础控制", 11, 10, 519, 64},
      {-1, K::Label, L"区：", 20, 50, 17, 16},
      {-1, K::FlatGroupBox, L"", 12, 39, 518, 9},
      {-1, K::Label, L"设备类型：", 185, 22, 42, 16},
      {-1, K::Label, L"栋：", 82, 51, 17, 16},
      {1022, K::DigitsEdit, L"01", 98, 54, 37, 13},
      {-1, K::Label, L"单元：", 142, 51, 29, 16},
      {1023, K::DigitsEdit, L"01", 168, 54, 37, 13},
      {-1, K::Label, L"房号：", 211, 51, 26, 16},
      {1024, K::DigitsEdit, L"0101", 238, 54, 67, 13},
      {-1, K::Label, L"设备编号：", 311, 53, 35, 16},
      {1026, K::DigitsEdit, L"01", 351, 55, 45, 13},
      {-1, K::GroupBox, L"", 10, 113, 519, 9},
      {-1, K::GroupBox, L"特殊控制", 458, 156, 76, 55},
      {-1, K::Label, nullptr, 314, 268, 142, 9},
      {-1, K::Label, nullptr, 314, 235, 107, 9},
      {-1, K::Picture, nullptr, 465, 220, 67, 67},
      {-1, K::GroupBox, L"功能说明", 10, 218, 278, 68},
      {-1, K::Label, L"1.可以控制Halvane设备参数配置", 29, 229, 113, 8},
      {-1, K::Label, L"2.可以对Halvane设备进行升级", 29, 244, 105, 8},
      {-1, K::Label, L"3.可以对Halvane门禁参数进行设置", 28, 258, 121, 8},
      {-1, K::Label, nullptr, 314, 251, 107, 9},
      {-1, K::GroupBox, L"版权说明", 295, 217, 163, 69},
      {-1, K::Label, L"4.设备类型说明 1:室内分机 2:门口机 3:别墅机 6:保安机 7:大门口机", 28, 271, 253, 8},
      {1025, K::Combo, L"单元门口机", 225, 24, 69, 30},
      {-1, K::GroupBox, L"开锁控制", 279, 156, 171, 56},
      {1027, K::Edit, L"", 313, 173, 77, 14},
      {-1, K::Label, L"卡号：", 286, 175, 25, 8},
      {1028, K::Button, L"添加卡", 396, 163, 45, 16},
      {1029, K::Button, L"删除卡", 396, 180, 45, 16},
      {-1, K::Label, L"软件文件：", 20, 98, 41, 8},
      {-1, K::Label, L"网络文件：", 20, 131, 41, 8},
      {1030, K::Combo, L"", 490, 169, 37, 30},
      {-1, K::Label, L"串口：", 462, 172, 24, 8},
  };
  return controls;
}

// The start-up test compares the whole list, order included, and expects index 1 to be selected.
// That item must therefore read the same as the start text in the row of id 1025.
const std::vector<std::wstring>& DeviceTypeItems() {
  static const std::vector<std::wstring> items = {L"室内分机", L"单元门口机", L"别墅机", L"保安机", L"围墙机"};
  return items;
}

// Nothing is selected in this combo at start-up, so neither item may appear as a start text in the
// control table.
const std::vector<std::wstring>& UnlockLevelItems() {
  static const std::vector<std::wstring> items = {L"低电平", L"高电平"};
  return items;
}

// As with the unlock levels, the tool starts with no selection here, and the test expects CB_ERR
// instead of index 0.
const std::vector<std::wstring>& SensorModeItems() {
  static const std::vector<std::wstring> items = {L"禁用", L"启用"};
  return items;
}

const std::vector<std::wstring>& SerialPortItems() {
  // Numeric order, which a sorting combo box would break by placing COM10 straight after COM1.
  static const std::vector<std::wstring> items = {L"COM1", L"COM2", L"COM3", L"COM4", L"COM5",
                                                  L"COM6", L"COM7", L"COM8", L"COM9", L"COM10"};
  return items;
}
