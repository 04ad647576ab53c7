// The two upgrades: the file named by the path field is read first, then sent byte for byte to the terminal.
#include <gtest/gtest.h>

#include <random>

#include "loopback_terminal.h"
#include "resource.h"
#include "shared_tool_test.h"
#include "wire_bytes.h"

namespace {

struct UpgradeKind {
  const char* name;
  int pathId;
  int buttonId;
  std::uint32_t command;
  const wchar_t* fileName;
  const wchar_t* missingText;
  const wchar_t* successText;
  const wchar_t* failureText;
};

const UpgradeKind kKinds[] = {
    {"Software", IDC_SOFTWARE_PATH, IDC_UPGRADE_SOFTWARE, 0x10000004, L"image.dd", L"升级文件不存在!",
     L"软件升级已启动，请等待终端完成升级!", L"软件升级失败!"},
    {"NetworkTable", IDC_NETWORK_PATH, IDC_UPGRADE_NETWORK, 0x10000003, L"netcfg.dat", L"网络配置表不存在!",
     L"网络配置表升级成功!", L"网络配置表升级失败!"},
};

// Bytes of every value, NULs and CR LF included, so that any text-mode translation would show.
Bytes FileContent(std::size_t size) {
  std::mt19937 random(static_cast<unsigned>(size));
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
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
  Tool().SetTarget(terminal.AddressText(), 2);
  // More than one 65536-byte piece of the software upload.
  const Bytes content = FileContent(65536 * 2 + 123);
  PutFile(GetParam().fileName, content);

  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().buttonId), OkBox(GetParam().successText));
  const auto exchanges = terminal.ExchangesAfter(1);
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(Hex(exchanges[0].header),
            Hex(CommandHeader(u"3", GetParam().command, static_cast<std::uint32_t>(content.size()))));
  EXPECT_TRUE(exchanges[0].payload == content) << "payload differs from the file: " << Hex(exchanges[0].payload, 16);
  const sim::TerminalState state = terminal.Sim().State();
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
  EXPECT_EQ(Hex(exchanges[0].header), Hex(CommandHeader(u"2", GetParam().command, 1)));
  EXPECT_EQ(Hex(exchanges[0].payload), "5a ");
}

TEST_P(UpgradeTest, AMissingFileIsReportedWithItsPathBeforeTheIpIsLookedAt) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(L"");  // an empty IP field gives no second message
  const std::wstring path = Folder().FilePath(L"no-such-file.bin");
  Dialog().SetText(GetParam().pathId, path);

  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().buttonId), ErrorBox(GetParam().missingText + path));
  EXPECT_TRUE(Tool().IdleWithoutBox(5000)) << "a second message followed";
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
  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().buttonId), ErrorBox(GetParam().missingText + path));
  EXPECT_TRUE(terminal.StaysQuiet());
}

TEST_P(UpgradeTest, AnEmptyPathFieldGivesTheBareMessage) {
  Tool().SetTarget(ToWide(NextLoopbackAddress()));
  Dialog().SetText(GetParam().pathId, L"");
  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().buttonId), ErrorBox(GetParam().missingText));
}

TEST_P(UpgradeTest, AFileAndAnEmptyIpFieldGiveOnlyTheIpMessage) {
  LoopbackTerminal terminal;
  ASSERT_TRUE(terminal.Started());
  Tool().SetTarget(L"");
  PutFile(GetParam().fileName, FileContent(100));
  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().buttonId), OkBox(L"请输入终端IP地址!"));
  EXPECT_TRUE(terminal.StaysQuiet());
}

TEST_P(UpgradeTest, FailuresAreReportedByKind) {
  PutFile(GetParam().fileName, FileContent(100));
  {
    sim::TerminalOptions options;
    options.commandFault = FaultPlanOf(sim::Fault::BadStatus, 0);
    LoopbackTerminal terminal(options);
    ASSERT_TRUE(terminal.Started());
    Tool().SetTarget(terminal.AddressText());
    EXPECT_EQ(Tool().ClickAndAnswer(GetParam().buttonId), ErrorBox(GetParam().failureText));
  }
  Tool().SetTarget(ToWide(NextLoopbackAddress()));
  EXPECT_EQ(Tool().ClickAndAnswer(GetParam().buttonId), ErrorBox(L"连接终端失败!"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, UpgradeTest, ::testing::ValuesIn(kKinds),
                         ByName());

}  // namespace
