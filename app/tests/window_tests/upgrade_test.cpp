// The two upgrades: the file named by the path field is read first, then sent byte for byte to the terminal.
#include <gtest/gtest.h>

#include <random>

#include "loopback_terminal.h"
#include "resource.h"
#include "shared_tool_test.h"
#include "window_search.h"
#include "wire_bytes.h"


namespace {

// Runs the software and the network table upgrade through the same tests, a table row giving each
// its controls, command, file name and messages, then tests the pickers that fill the two path
// fields. An upgrade test typically puts a file in the scratch folder, enters its path, clicks the
// button and compares the message box and, where a terminal runs, what it received. The tool
// checks the file before the IP field, so a missing file together with an empty address gives the
// file's message alone. The tool is shared, so each test sets the fields it depends on.
struct UpgradeKind {
  const char* name;
  int pathId;
  int buttonId;
  std::uint32_t command;
  const wchar_t* fileName;
  // Shown with the path appended, or bare when the path field is empty.
  const wchar_t* missingText;
  const wchar_t* successText;
  // For a bad answer from the terminal; a failed connection has another text, the same for both
  // kinds.
  const wchar_t* failureText;
};
void PrintTo(const UpgradeKind& tested, std::ostream* out) { *out << tested.name; }

const UpgradeKind kKinds[] = {
    {"Software", IDC_SOFTWARE_PATH, IDC_UPGRADE_SOFTWARE, 0x10000004, L"image.dd", L"升级文件不存在!",
     L"软件升级已启动，请等待终端完成升级!", L"软件升级失败!"},
    {"NetworkTable", IDC_NETWORK_PATH, IDC_UPGRADE_NETWORK, 0x10000003, L"netcfg.dat", L"网络配置表不存在!",
     L"网络配置表升级成功!", L"网络配置表升级失败!"},
};

// Bytes of every value, NULs and CR LF included, so that any text-mode translation would show.
Bytes FileContent(std::size_t size) {
  // Seeding with the size gives the same bytes for the same size on each run, so a failure can be
  // repeated.
  std::mt19937 random(static_cast<unsigned>(size));
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  // Text-mode reading on Windows would turn the leading CR LF into LF and stop at 0x1A, and code
  // that treats the content as a C string would stop at the NUL. Contents of four bytes or fewer
  // stay purely random.
  if (size > 4) {
    bytes[0] = 0x0D;
    bytes[1] = 0x0A;
    bytes[2] = 0x1A;
    bytes[3] = 0x00;
  }
  return bytes;
}

class UpgradeTest : public SharedToolTest, public ::testing::WithParamInterface<UpgradeKind> {
 protected:
  // Writes the file and enters its path in the field of the kind under test. The write is checked
  // with EXPECT_TRUE because GoogleTest's ASSERT macros cannot be used in a function that returns
  // a value.
  std::wstring PutFile(const std::wstring& name, const Bytes& content) {
    EXPECT_TRUE(Folder().WriteFile(name, content));
    const std::wstring path = Folder().FilePath(name);
    Dialog().SetText(GetParam().pathId, path);
    return path;
  }
};

TEST_P(UpgradeTest, SendsTheWholeFileByteForByte) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  // Index 2 goes out as code 3. The default index would give 2, so the header check below also
  // shows that the upgrade takes its type from the dialog.
  Tool().SetTarget(terminal.AddressText(), 2);
  // More than one 65536-byte piece of the software upload.
  const Bytes content = FileContent(65536 * 2 + 123);
  PutFile(GetParam().fileName, content);

  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().buttonId), OkBox(GetParam().successText));
  const auto exchanges = terminal.ExchangesAfter(1);
  ASSERT_EQ(exchanges.size(), 1u);
  // The header carries the whole file's size, 2 * 65536 + 123 = 131195, although the content is
  // longer than one piece.
  EXPECT_EQ(ToHex(exchanges[0].header),
            ToHex(CommandHeader(u"3", GetParam().command, static_cast<std::uint32_t>(content.size()))));
  EXPECT_TRUE(exchanges[0].payload == content) << "payload differs from the file: " << ToHex(exchanges[0].payload, 16);
  const sim::TerminalState state = terminal.Sim().State();
  // The terminal must also have stored the content under the right kind: as the software image for
  // 0x10000004, as the network table for the other command.
  EXPECT_TRUE((GetParam().command == 0x10000004 ? state.softwareImage : state.networkTable) == content);
}

TEST_P(UpgradeTest, AOneByteFileIsSentWithoutItsTrailingNul) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  PutFile(L"one.bin", Bytes{0x5A});
  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().buttonId), OkBox(GetParam().successText));
  const auto exchanges = terminal.ExchangesAfter(1);
  ASSERT_EQ(exchanges.size(), 1u);
  // The length in the header and the payload are checked separately, so an extra terminator would
  // show in whichever of them counted it.
  EXPECT_EQ(ToHex(exchanges[0].header), ToHex(CommandHeader(u"2", GetParam().command, 1)));
  EXPECT_EQ(ToHex(exchanges[0].payload), "5a ");
}

TEST_P(UpgradeTest, AMissingFileIsReportedWithItsPathBeforeTheIpIsLookedAt) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(L"");  // an empty IP field gives no second message
  const std::wstring path = Folder().FilePath(L"no-such-file.bin");
  Dialog().SetText(GetParam().pathId, path);

  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().buttonId), ErrorBox(GetParam().missingText + path));
  // This must come before DismissStrayBoxes, which would close a second box and hide it.
  EXPECT_TRUE(Tool().IdleWithoutBox()) << "a second message followed";
  Tool().DismissStrayBoxes();
  // The loader's diagnostic line on standard output.
  const std::string line = "open file " + std::string(path.begin(), path.end()) + " error\r\n";
  EXPECT_NE(Tool().StandardOutput().find(line), std::string::npos) << "stdout: " << Tool().StandardOutput();
  EXPECT_EQ(Dialog().Text(GetParam().pathId), path) << "the path field keeps its text";
}

TEST_P(UpgradeTest, AnEmptyFileCountsAsMissing) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(terminal.AddressText());
  const std::wstring path = PutFile(L"empty.bin", Bytes{});
  // The file exists, yet the text and the appended path are those of a missing one. A terminal
  // listens at the address given, so its silence is due to the empty file and not to the target.
  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().buttonId), ErrorBox(GetParam().missingText + path));
  EXPECT_TRUE(terminal.StaysQuiet());
}

TEST_P(UpgradeTest, AnEmptyPathFieldGivesTheBareMessage) {
  // The address is well formed, which leaves the empty path as the only thing to report.
  Tool().SetTarget(ToWide(NextLoopbackAddress()));
  Dialog().SetText(GetParam().pathId, L"");
  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().buttonId), ErrorBox(GetParam().missingText));
}

TEST_P(UpgradeTest, AFileAndAnEmptyIpFieldGiveOnlyTheIpMessage) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(L"");
  PutFile(GetParam().fileName, FileContent(100));
  // With a readable file the tool gets as far as the IP field, the counterpart of the missing-file
  // test above.
  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().buttonId), OkBox(L"请输入终端IP地址!"));
  EXPECT_TRUE(terminal.StaysQuiet());
}

TEST_P(UpgradeTest, FailuresAreReportedByKind) {
  PutFile(GetParam().fileName, FileContent(100));
  {
    // The terminal lives only inside this block. Its status of 0 is an answer that arrives but
    // reports no success, which gives the text of the upgrade's own kind.
    sim::TerminalOptions options;
    options.commandFault = sim::MakeFaultPlan(sim::Fault::BadStatus, 0);
    LoopbackTerminal terminal(options);
    ASSERT_TRUE(terminal.Started());
    Tool().SetTarget(terminal.AddressText());
    EXPECT_EQ(Tool().ClickAndAnswer(GetParam().buttonId), ErrorBox(GetParam().failureText));
  }
  // Nothing was started on this new address, so the connection itself fails, and the message no
  // longer depends on the kind of upgrade.
  Tool().SetTarget(ToWide(NextLoopbackAddress()));
  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().buttonId), ErrorBox(L"连接终端失败!"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, UpgradeTest, ::testing::ValuesIn(kKinds), ByName());

// The "..." buttons open the system's open-file dialog over the tool.
struct PickerCase {
  const char* name;
  int pathId;
  int browseId;
  const wchar_t* fileTypes;
  const wchar_t* pickedName;  // an existing file, typed without its extension
  const wchar_t* extension;   // the picker's default extension, which completes the name
};
void PrintTo(const PickerCase& tested, std::ostream* out) { *out << tested.name; }

const PickerCase kPickers[] = {
    {"Software", IDC_SOFTWARE_PATH, IDC_BROWSE_SOFTWARE, L"升级文件(*.dd)", L"picked", L".dd"},
    {"NetworkTable", IDC_NETWORK_PATH, IDC_BROWSE_NETWORK, L"网络配置文件(*.dat;*.xml)", L"picked", L".dat"},
};

// Control ids of the common open-file dialog.
constexpr int kPickerFileName = 0x47C;
constexpr int kPickerFileTypes = 0x470;
constexpr int kPickerReadOnly = 0x410;

class FilePickerTest : public SharedToolTest, public ::testing::WithParamInterface<PickerCase> {
 protected:
  // Clicks "..." and waits for the picker owned by the main dialog.
  static HWND OpenPicker(int browseId) {
    if (!Dialog().Click(browseId)) return nullptr;
    // The picker has the same window class as the main dialog, so its owner is what identifies it.
    return ui_driver::WaitForOwnedWindow(Tool().Process().Id(), Dialog().Handle(), L"#32770",
                                         ui_driver::kActionTimeoutMs);
  }
  // Presses the picker's button and waits until the handler that opened it has gone on with the answer
  // (the path field written): the picker is gone before that.
  static bool PressPickerButton(HWND picker, int id) {
    HWND button = ui_driver::FindDescendant(picker, L"Button", id);
    // The click is posted so that this call does not block while the picker closes. The waits then
    // run in order, first for the picker's window to go and then for the main dialog to finish; a
    // timeout in either gives false.
    return button != nullptr && PostMessageW(button, BM_CLICK, 0, 0) != 0 &&
           ui_driver::WaitForWindowGone(picker, ui_driver::kActionTimeoutMs) && Dialog().WaitUntilHandled();
  }
};

TEST_P(FilePickerTest, OffersItsFileTypeAndCancelLeavesThePathAlone) {
  const std::wstring before = Folder().FilePath(L"unchanged.bin");
  // A known text goes in first, so that an erased or replaced path would be noticed after Cancel.
  Dialog().SetText(GetParam().pathId, before);
  HWND picker = OpenPicker(GetParam().browseId);
  ASSERT_NE(picker, nullptr);
  const ui_driver::RemoteDialog pickerDialog(picker);
  // The list must hold exactly this one entry; a further one, such as a type for all files, would
  // fail the comparison.
  EXPECT_EQ(pickerDialog.ComboItems(kPickerFileTypes), std::vector<std::wstring>{GetParam().fileTypes});
  HWND readOnly = pickerDialog.Control(kPickerReadOnly);
  EXPECT_TRUE(readOnly != nullptr && IsWindowVisible(readOnly)) << "the read-only check box is shown";

  ASSERT_TRUE(PressPickerButton(picker, IDCANCEL));
  EXPECT_EQ(Dialog().Text(GetParam().pathId), before);
}

TEST_P(FilePickerTest, ConfirmingWritesTheChosenFullPath) {
  // The file is created with its extension while only the bare name is typed later: for the
  // software picker, typing "picked" must end in the full path of picked.dd.
  ASSERT_TRUE(Folder().WriteFile(std::wstring(GetParam().pickedName) + GetParam().extension, Bytes{1, 2, 3}));
  // The field is emptied so that the path read at the end can only have come from the picker.
  Dialog().SetText(GetParam().pathId, L"");
  HWND picker = OpenPicker(GetParam().browseId);
  ASSERT_NE(picker, nullptr);
  // The name goes into the edit inside the file-name box; the folder is the tool's current directory.
  HWND nameField = ui_driver::FindDescendant(ui_driver::RemoteDialog(picker).Control(kPickerFileName), L"Edit");
  ASSERT_NE(nameField, nullptr);
  ASSERT_TRUE(ui_driver::SetTextOf(nameField, GetParam().pickedName));
  ASSERT_TRUE(PressPickerButton(picker, IDOK));
  EXPECT_EQ(Dialog().Text(GetParam().pathId),
            Folder().FilePath(std::wstring(GetParam().pickedName) + GetParam().extension));
}

INSTANTIATE_TEST_SUITE_P(Pickers, FilePickerTest, ::testing::ValuesIn(kPickers), ByName());

}  // namespace
