// The card window under Wine, as a building's installer uses it: opened from the fleet window over three door
// terminals, a roster imported, three cards swiped through the serial card reader on a pseudo-terminal COM port
// (one of them already in the roster: refused, not added), the roster synced to the terminals and one card
// revoked, a replaced door given all its cards again; the terminals' card sets and the ledger checked after each
// job. Also: a roster with bad rows, a number typed at the keyboard, 停止 in the middle of a sync.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bounded_wait.h"
#include "card_ledger.h"
#include "fleet_session.h"
#include "fleet_window_fixture.h"
#include "keyboard.h"
#include "loopback_terminal.h"
#include "message_box.h"
#include "remote_list_view.h"
#include "resource.h"
#include "scratch_folder.h"
#include "tool_session.h"
#include "window_search.h"

namespace {

const std::wstring kCardCaption = L"门禁卡";
constexpr int kRosterColumns = 7;
constexpr int kDoorColumns = 4;

using Cards = std::set<std::string>;

// The reader's end of the pseudo-terminal pair behind the card reader's COM port: bytes written here arrive
// on the port. Wine's drive Z: is the Linux root.
class ReaderFeed {
 public:
  ReaderFeed() {
    const char* feed = std::getenv("HALVANE_CARD_READER_FEED");
    if (feed == nullptr) return;
    std::wstring path = L"Z:";
    for (const char* c = feed; *c != '\0'; ++c) path.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(*c));
    handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~ReaderFeed() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  ReaderFeed(const ReaderFeed&) = delete;
  ReaderFeed& operator=(const ReaderFeed&) = delete;
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  // A card as the reader sends it: its number as 4 bytes, least significant first.
  bool Swipe(std::uint32_t card) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(card), static_cast<unsigned char>(card >> 8),
                                    static_cast<unsigned char>(card >> 16), static_cast<unsigned char>(card >> 24)};
    DWORD written = 0;
    return WriteFile(handle_, bytes, 4, &written, nullptr) && written == 4;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

int ReaderPort() {
  const char* port = std::getenv("HALVANE_CARD_READER_PORT");
  return port != nullptr ? std::atoi(port) : 0;
}

Cards CardsOf(LoopbackTerminal& terminal) {
  Cards cards;
  const sim::TerminalState state = terminal.Sim().State();
  for (const std::u16string& card : state.cards) cards.insert(Utf8(std::wstring(card.begin(), card.end())));
  return cards;
}

class CardWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SetEnvironmentVariableW(L"HALVANE_JOURNAL_DIR", folder_.FilePath(L"journals").c_str()));
    ASSERT_TRUE(session_.Start(folder_.Path(), L"", kMainCaption)) << "the main dialog did not open";
    main_ = session_.Window();
    // Never the tool's default address, whatever a test clicks.
    ASSERT_TRUE(main_.SetText(IDC_DEVICE_IP, Wide(NextLoopbackAddress())));
  }
  void TearDown() override { SetEnvironmentVariableW(L"HALVANE_JOURNAL_DIR", nullptr); }

  // The fleet window from the main dialog's system menu, with the building list (none when empty), then the
  // card window from it.
  void OpenCardWindow(const std::string& buildingList) {
    ASSERT_TRUE(main_.PostSystemCommand(IDM_FLEET_WINDOW));
    HWND fleetWindow = ui_driver::WaitForTopLevelWindow(session_.Process().Id(), L"#32770", kFleetCaption,
                                                        ui_driver::kActionTimeoutMs);
    ASSERT_NE(fleetWindow, nullptr) << "the fleet window did not open";
    session_.SetWindow(fleetWindow);
    if (!buildingList.empty()) {
      ASSERT_TRUE(folder_.WriteFile(L"building.csv", Bytes(buildingList)));
      ASSERT_TRUE(session_.ChooseFile(IDC_FLEET_IMPORT, folder_.FilePath(L"building.csv")));
    }
    ASSERT_TRUE(session_.Window().Click(IDC_FLEET_CARDS));
    cards_ = ui_driver::RemoteDialog(ui_driver::WaitForTopLevelWindow(session_.Process().Id(), L"#32770",
                                                                      kCardCaption, ui_driver::kActionTimeoutMs));
    ASSERT_TRUE(cards_.Exists()) << "the card window did not open";
    ASSERT_TRUE(cards_.WaitUntilHandled());
  }

  Rows RosterRows() {
    const ui_driver::RemoteListView list(cards_.Control(IDC_CARDS_LIST), session_.Process().Id());
    return list.Rows(kRosterColumns);
  }
  std::vector<std::wstring> RosterNumbers() {
    std::vector<std::wstring> numbers;
    for (const auto& row : RosterRows()) numbers.push_back(row[0]);
    return numbers;
  }
  Rows DoorRows() {
    const ui_driver::RemoteListView list(cards_.Control(IDC_CARDS_DOORS), session_.Process().Id());
    return list.Rows(kDoorColumns);
  }
  std::wstring Status() const { return cards_.Text(IDC_CARDS_STATUS); }
  bool WaitForStatus(const std::wstring& status, int timeoutMs = ui_driver::kActionTimeoutMs) const {
    return ui_driver::WaitUntil([&] { return Status() == status; }, timeoutMs);
  }
  // Presses 同步 or 挂失所选, reads the question (否 must be the default) and answers 是; the job has started
  // when this returns.
  // planShown: the doors' list while the question is open, which shows the plan before anything is sent.
  std::wstring Confirm(int button, Rows* planShown = nullptr) {
    EXPECT_TRUE(cards_.Click(button));
    if (planShown != nullptr) {
      EXPECT_TRUE(ui_driver::WaitForMessageBox(session_.Process().Id(), kBoxTitle, kBoxTimeoutMs).has_value());
      *planShown = DoorRows();
    }
    const auto box = session_.AnswerBox(kBoxTimeoutMs, IDYES);
    if (!box) {
      ADD_FAILURE() << "no question before the job";
      return L"";
    }
    EXPECT_EQ(box->defaultButton, IDNO) << "否 must be the default";
    EXPECT_EQ(box->icon, ui_driver::BoxIcon::Question);
    EXPECT_EQ(box->owner, cards_.Handle());
    return box->text;
  }
  bool WaitForJobEnd(const std::wstring& statusStart) const {
    return ui_driver::WaitUntil(
        [&] { return Status().rfind(statusStart, 0) == 0 && !IsWindowEnabled(cards_.Control(IDC_CARDS_STOP)); },
        kJobTimeoutMs, 50);
  }
  // The ledger's cards of a terminal.
  Cards LedgerCards(const std::string& ip) const {
    const protocol::Expected<LedgerState> ledger = CardLedger::Read(Utf8(folder_.FilePath(L"building.ledger")));
    if (!ledger) {
      ADD_FAILURE() << ledger.error();
      return {};
    }
    const std::vector<std::string> cards = ledger->CardsOf(ip);
    return Cards(cards.begin(), cards.end());
  }

  ScratchFolder folder_;
  FleetSession session_;
  ui_driver::RemoteDialog main_;
  ui_driver::RemoteDialog cards_;
};

TEST_F(CardWindowTest, SwipedCardsAreSyncedToTheirDoorsAndARevokedCardLeavesEveryDoorThatHeldIt) {
  const int port = ReaderPort();
  ASSERT_GT(port, 0) << "no card reader port: run through run_window_tests.sh with socat installed";
  ReaderFeed feed;
  ASSERT_TRUE(feed.IsOpen()) << "the card reader's port cannot be written";

  // Unit 1's door station, unit 2's and the main gate, each on a loopback address of its own.
  LoopbackTerminal unitOne;
  LoopbackTerminal unitTwo;
  LoopbackTerminal gate;
  for (LoopbackTerminal* terminal : {&unitOne, &unitTwo, &gate}) ASSERT_TRUE(terminal->Started());
  ASSERT_NO_FATAL_FAILURE(OpenCardWindow("ip,type,area,building,unit\n" + unitOne.Address() + ",2,01,01,01\n" +
                                         unitTwo.Address() + ",2,01,01,02\n" + gate.Address() + ",7,01,01,01\n"));
  EXPECT_EQ(cards_.Text(IDC_CARDS_LEDGER), folder_.FilePath(L"building.ledger"));
  EXPECT_EQ(DoorRows(), (Rows{{unitOne.AddressText(), L"单元门口机", L"", L""},
                              {unitTwo.AddressText(), L"单元门口机", L"", L""},
                              {gate.AddressText(), L"围墙机", L"", L""}}));

  // The roster: one card of each unit.
  ASSERT_TRUE(folder_.WriteFile(L"cards.csv", Bytes("卡号,区,栋,单元,房号,持卡人\r\n1001,01,01,01,0101,甲\r\n"
                                                    "1002,01,01,02,0201,乙\r\n")));
  ASSERT_TRUE(ChooseFileIn(cards_, session_.Process().Id(), IDC_CARDS_IMPORT, folder_.FilePath(L"cards.csv")));
  EXPECT_EQ(Status(), L"已导入 2 张卡");
  EXPECT_EQ(RosterRows(), (Rows{{L"1001", L"01", L"01", L"01", L"0101", L"甲", L""},
                                {L"1002", L"01", L"01", L"02", L"0201", L"乙", L""}}));

  // The reader on its port, started by the main dialog's port list; the swiped cards go to unit 2, room 0202.
  ASSERT_TRUE(main_.SetComboSelectionQuietly(IDC_SERIAL_PORT, port - 1));
  ASSERT_TRUE(PostMessageW(main_.Handle(), WM_COMMAND, MAKEWPARAM(IDC_SERIAL_PORT, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(main_.Control(IDC_SERIAL_PORT))));
  ASSERT_TRUE(main_.WaitUntilHandled());
  ASSERT_FALSE(ui_driver::MessageBoxOpen(session_.Process().Id(), kBoxTitle)) << "the port did not open";
  ASSERT_TRUE(cards_.SetText(IDC_CARDS_UNIT, L"02"));
  ASSERT_TRUE(cards_.SetText(IDC_CARDS_ROOM, L"0202"));
  ASSERT_TRUE(cards_.SetText(IDC_CARDS_HOLDER, L"丙"));
  ASSERT_TRUE(ui_driver::FocusControl(cards_.Control(IDC_CARDS_SWIPE), ui_driver::kActionTimeoutMs));

  // The reader types digits and nothing after them: each number ends by itself. Each status is waited for
  // before the next card, as a person swipes one card after the other.
  const struct {
    std::uint32_t card;
    const wchar_t* status;
  } swipes[] = {
      {3001, L"已添加卡号 3001（01区01栋02单元0202）"},
      {1002, L"卡号 1002 已在名单中"},
      {3002, L"已添加卡号 3002（01区01栋02单元0202）"},
  };
  for (const auto& swipe : swipes) {
    SCOPED_TRACE(swipe.card);
    ASSERT_TRUE(feed.Swipe(swipe.card));
    EXPECT_TRUE(WaitForStatus(swipe.status)) << "status: " << Utf8(Status());
    EXPECT_TRUE(ui_driver::WaitUntil([&] { return cards_.Text(IDC_CARDS_SWIPE).empty(); }, ui_driver::kActionTimeoutMs))
        << "the swipe field was not cleared: " << Utf8(cards_.Text(IDC_CARDS_SWIPE));
  }
  EXPECT_EQ(RosterRows(), (Rows{{L"1001", L"01", L"01", L"01", L"0101", L"甲", L""},
                                {L"1002", L"01", L"01", L"02", L"0201", L"乙", L""},
                                {L"3001", L"01", L"01", L"02", L"0202", L"丙", L""},
                                {L"3002", L"01", L"01", L"02", L"0202", L"丙", L""}}));

  // The sync: each unit's cards to its door station, every card to the gate.
  Rows plan;
  EXPECT_EQ(Confirm(IDC_CARDS_SYNC, &plan), L"将向 3 台门口机添加 8 张卡，是否继续？");
  EXPECT_EQ(plan, (Rows{{unitOne.AddressText(), L"单元门口机", L"0/1", L"待添加 1 张"},
                        {unitTwo.AddressText(), L"单元门口机", L"0/3", L"待添加 3 张"},
                        {gate.AddressText(), L"围墙机", L"0/4", L"待添加 4 张"}}));
  ASSERT_TRUE(WaitForJobEnd(L"同步结束")) << "status: " << Utf8(Status());
  EXPECT_EQ(Status(), L"同步结束：添加 8 张，删除 0 张");
  EXPECT_EQ(DoorRows(), (Rows{{unitOne.AddressText(), L"单元门口机", L"1/1", L"成功"},
                              {unitTwo.AddressText(), L"单元门口机", L"3/3", L"成功"},
                              {gate.AddressText(), L"围墙机", L"4/4", L"成功"}}));
  const Cards unitOneCards{"1001"}, unitTwoCards{"1002", "3001", "3002"}, gateCards{"1001", "1002", "3001", "3002"};
  EXPECT_EQ(CardsOf(unitOne), unitOneCards);
  EXPECT_EQ(CardsOf(unitTwo), unitTwoCards);
  EXPECT_EQ(CardsOf(gate), gateCards);
  EXPECT_EQ(LedgerCards(unitOne.Address()), unitOneCards);
  EXPECT_EQ(LedgerCards(unitTwo.Address()), unitTwoCards);
  EXPECT_EQ(LedgerCards(gate.Address()), gateCards);

  // Again: roster and ledger agree, nothing is asked or sent.
  const std::size_t exchangesAfterSync = unitOne.Sim().Exchanges().size();
  ASSERT_TRUE(cards_.ClickAndWait(IDC_CARDS_SYNC));
  EXPECT_EQ(Status(), L"名单与台账一致，无需同步");
  EXPECT_FALSE(ui_driver::MessageBoxOpen(session_.Process().Id(), kBoxTitle));
  for (LoopbackTerminal* terminal : {&unitOne, &unitTwo, &gate}) {
    const std::size_t before = terminal->Sim().Exchanges().size();
    EXPECT_FALSE(terminal->Sim().WaitForExchanges(before + 1, kQuietMs)) << terminal->Address() << " was sent to";
  }

  // Card 3001 is lost: it leaves the two doors that hold it, and the roster.
  const ui_driver::RemoteListView roster(cards_.Control(IDC_CARDS_LIST), session_.Process().Id());
  ASSERT_TRUE(roster.Select({2}));
  EXPECT_EQ(Confirm(IDC_CARDS_REVOKE, &plan), L"将从 2 台门口机删除 1 张卡，是否继续？");
  EXPECT_EQ(plan, (Rows{{unitOne.AddressText(), L"单元门口机", L"0/0", L"无需更改"},
                        {unitTwo.AddressText(), L"单元门口机", L"0/1", L"待删除 1 张"},
                        {gate.AddressText(), L"围墙机", L"0/1", L"待删除 1 张"}}));
  ASSERT_TRUE(WaitForJobEnd(L"挂失结束")) << "status: " << Utf8(Status());
  EXPECT_EQ(Status(), L"挂失结束：删除 2 张；所选的 1 张卡已从名单中移除");
  EXPECT_EQ(RosterNumbers(), (std::vector<std::wstring>{L"1001", L"1002", L"3002"}));
  EXPECT_EQ(CardsOf(unitOne), unitOneCards);
  EXPECT_EQ(CardsOf(unitTwo), (Cards{"1002", "3002"}));
  EXPECT_EQ(CardsOf(gate), (Cards{"1001", "1002", "3002"}));
  EXPECT_EQ(unitOne.Sim().Exchanges().size(), exchangesAfterSync) << "a door that never held the card was asked";
  EXPECT_EQ(LedgerCards(unitOne.Address()), unitOneCards);
  EXPECT_EQ(LedgerCards(unitTwo.Address()), (Cards{"1002", "3002"}));
  EXPECT_EQ(LedgerCards(gate.Address()), (Cards{"1001", "1002", "3002"}));

  // Unit 2's door station was replaced: the ledger forgets its cards, and the next sync sends them all again.
  const ui_driver::RemoteListView doors(cards_.Control(IDC_CARDS_DOORS), session_.Process().Id());
  ASSERT_TRUE(doors.Select({1}));
  EXPECT_TRUE(cards_.Click(IDC_CARDS_FORGET));
  const auto forget = session_.AnswerBox(kBoxTimeoutMs, IDYES);
  ASSERT_TRUE(forget.has_value()) << "no question before the ledger forgets";
  EXPECT_EQ(forget->defaultButton, IDNO);
  EXPECT_EQ(Status(), L"已标记 1 台门口机为已重置或更换：下次同步时向它们重新下发全部卡");
  EXPECT_TRUE(LedgerCards(unitTwo.Address()).empty());
  const std::size_t unitTwoExchanges = unitTwo.Sim().Exchanges().size();
  EXPECT_EQ(Confirm(IDC_CARDS_SYNC), L"将向 1 台门口机添加 2 张卡，是否继续？");
  ASSERT_TRUE(WaitForJobEnd(L"同步结束")) << "status: " << Utf8(Status());
  EXPECT_EQ(unitTwo.Sim().Exchanges().size(), unitTwoExchanges + 2);
  EXPECT_EQ(LedgerCards(unitTwo.Address()), (Cards{"1002", "3002"}));

  // The last job's report per terminal (the picker's first choice): a line for each door.
  ASSERT_TRUE(ChooseFileIn(cards_, session_.Process().Id(), IDC_CARDS_REPORT, folder_.FilePath(L"report.csv")));
  EXPECT_EQ(Status(), L"报告已导出：report.csv");
  const std::string report = ReadFile(folder_.FilePath(L"report.csv"));
  for (LoopbackTerminal* terminal : {&unitOne, &unitTwo, &gate}) {
    EXPECT_NE(report.find(terminal->Address() + ","), std::string::npos) << terminal->Address() << " missing: " << report;
  }
}

TEST_F(CardWindowTest, ARosterWithBadRowsGoesInOnlyWithoutThemAndOnlyWhenTheUserSaysSo) {
  ASSERT_NO_FATAL_FAILURE(OpenCardWindow(""));
  // No terminals: the window says so, and nothing can be synced or revoked.
  EXPECT_EQ(Status(), L"批量配置窗口的终端列表为空：请先在其中导入或添加门口机，再打开本窗口");
  EXPECT_FALSE(IsWindowEnabled(cards_.Control(IDC_CARDS_SYNC)));
  EXPECT_FALSE(IsWindowEnabled(cards_.Control(IDC_CARDS_REVOKE)));

  // Line 3 has no number, line 4 repeats line 2's.
  ASSERT_TRUE(folder_.WriteFile(L"cards.csv", Bytes("card,holder\n1001,甲\n,乙\n1001,丙\n1002,丁\n")));
  const std::wstring head = L"名单中有 2 行有误，不会导入：\n";
  const std::wstring tail = L"是否跳过这些行，导入其余 2 张卡？";
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "是" : "否");
    ASSERT_TRUE(cards_.Click(IDC_CARDS_IMPORT));
    HWND picker = ui_driver::WaitForOwnedWindow(session_.Process().Id(), cards_.Handle(), L"#32770",
                                                ui_driver::kActionTimeoutMs);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(ui_driver::SetTextOf(ui_driver::FindDescendant(ui_driver::RemoteDialog(picker).Control(0x47C), L"Edit"),
                                     folder_.FilePath(L"cards.csv")));
    ASSERT_TRUE(PostMessageW(ui_driver::FindDescendant(picker, L"Button", IDOK), BM_CLICK, 0, 0));
    const auto box = session_.AnswerBox(kBoxTimeoutMs, answer);
    ASSERT_TRUE(box.has_value()) << "no question about the bad rows";
    EXPECT_EQ(box->defaultButton, IDNO) << "否 must be the default";
    EXPECT_EQ(box->icon, ui_driver::BoxIcon::Exclamation);
    EXPECT_EQ(box->text.substr(0, head.size()), head);
    EXPECT_EQ(box->text.substr(box->text.size() - std::min(box->text.size(), tail.size())), tail);
    EXPECT_NE(box->text.find(L"第3行"), std::wstring::npos);
    EXPECT_NE(box->text.find(L"第4行"), std::wstring::npos);
    if (answer == IDNO) {
      EXPECT_EQ(Status(), L"未导入名单");
      EXPECT_TRUE(RosterRows().empty());
    }
  }
  EXPECT_EQ(Status(), L"已导入 2 张卡，跳过有误的 2 行");
  EXPECT_EQ(RosterNumbers(), (std::vector<std::wstring>{L"1001", L"1002"}));

  // A number typed at the keyboard ends at Enter; with the room fields empty the card opens the gates only.
  for (const int id : {IDC_CARDS_AREA, IDC_CARDS_BUILDING, IDC_CARDS_UNIT, IDC_CARDS_ROOM}) {
    ASSERT_TRUE(cards_.SetText(id, L""));
  }
  ASSERT_TRUE(ui_driver::FocusControl(cards_.Control(IDC_CARDS_SWIPE), ui_driver::kActionTimeoutMs));
  ASSERT_TRUE(ui_driver::TypeKeys(L"777"));
  ui_driver::PressKey(VK_RETURN);
  ASSERT_TRUE(cards_.WaitUntilHandled());
  EXPECT_EQ(Status(), L"已添加卡号 777（无房号，只开大门）");
  EXPECT_EQ(RosterNumbers(), (std::vector<std::wstring>{L"1001", L"1002", L"777"}));
}

}  // namespace

TEST_F(CardWindowTest, StopLetsTheCardInFlightFinishSendsNoOtherAndTheLedgerHoldsWhatTheDoorConfirmed) {
  // A gate that takes half a second per card, as a terminal writing its card store does.
  sim::TerminalOptions slow;
  slow.messageFault = sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, 500);
  LoopbackTerminal gate(slow);
  ASSERT_TRUE(gate.Started());
  ASSERT_NO_FATAL_FAILURE(OpenCardWindow("ip,type\n" + gate.Address() + ",7\n"));
  std::string roster = "卡号\n";
  for (int card = 1; card <= 10; ++card) roster += std::to_string(5000 + card) + "\n";
  ASSERT_TRUE(folder_.WriteFile(L"cards.csv", Bytes(roster)));
  ASSERT_TRUE(ChooseFileIn(cards_, session_.Process().Id(), IDC_CARDS_IMPORT, folder_.FilePath(L"cards.csv")));
  ASSERT_EQ(Status(), L"已导入 10 张卡");

  EXPECT_EQ(Confirm(IDC_CARDS_SYNC), L"将向 1 台门口机添加 10 张卡，是否继续？");
  ASSERT_TRUE(ui_driver::WaitUntil([&] { return DoorRows().at(0).at(2) != L"0/10"; }, kJobTimeoutMs))
      << "no card was confirmed";
  ASSERT_TRUE(cards_.ClickAndWait(IDC_CARDS_STOP));
  ASSERT_TRUE(WaitForJobEnd(L"同步结束")) << "status: " << Utf8(Status());

  const Cards sent = CardsOf(gate);
  const std::size_t added = sent.size();
  ASSERT_GT(added, 0u);
  ASSERT_LT(added, 10u) << "the stop came too late to leave anything out";
  const std::wstring left = std::to_wstring(10 - added);
  EXPECT_EQ(Status(), L"同步结束：添加 " + std::to_wstring(added) + L" 张，删除 0 张，未发送 " + left + L" 张");
  EXPECT_EQ(DoorRows().at(0), (std::vector<std::wstring>{gate.AddressText(), L"围墙机",
                                                         std::to_wstring(added) + L"/10", L"跳过：" + left + L" 张未发送"}));
  EXPECT_EQ(gate.Sim().Exchanges().size(), added) << "a card was sent after the stop without being confirmed";
  EXPECT_EQ(LedgerCards(gate.Address()), sent);
}
