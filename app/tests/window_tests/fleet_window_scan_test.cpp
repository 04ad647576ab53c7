// A scan in the fleet window: the terminals it finds are listed in address order while it runs and after, the
// rows listed before it keep their places, and the status line says the scan's end once, with how the other
// addresses ended.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "bounded_wait.h"
#include "fleet_window_fixture.h"
#include "ipv4_text.h"

namespace {

// The list's addresses, top to bottom.
std::vector<std::wstring> Addresses(const FleetSession& session) {
  std::vector<std::wstring> addresses;
  for (const auto& row : session.Rows()) addresses.push_back(row[kIp]);
  return addresses;
}

// The first pair of neighbouring rows out of numeric address order, from row `from` on; nothing when none.
std::optional<std::wstring> OutOfOrder(const std::vector<std::wstring>& addresses, std::size_t from) {
  for (std::size_t i = from + 1; i < addresses.size(); ++i) {
    const auto before = protocol::ParseIPv4Text(Utf8(addresses[i - 1]));
    const auto after = protocol::ParseIPv4Text(Utf8(addresses[i]));
    if (!before || !after || *before >= *after) return addresses[i - 1] + L" before " + addresses[i];
  }
  return std::nullopt;
}

// The sum of the counts the line gives after each of these words ("拒绝连接 12").
std::uint64_t CountsAfter(const std::wstring& line, const std::vector<std::wstring>& words) {
  std::uint64_t sum = 0;
  for (const std::wstring& word : words) {
    const std::wregex count(L"(?:；|，)" + word + L" ([0-9]+)");
    for (std::wsregex_iterator it(line.begin(), line.end(), count), end; it != end; ++it) {
      sum += std::stoull((*it)[1].str());
    }
  }
  return sum;
}

std::size_t Occurrences(const std::wstring& text, const std::wstring& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST_F(FleetWindowTest, AScansTerminalsAreListedInAddressOrderAndItsEndIsSaidOnce) {
  // Addresses whose text order is not their numeric order, answering in descending order over a second: the
  // list is seen while the scan adds its rows one by one.
  auto fleet = StartFleet("127.0.150.2,127.0.150.9,127.0.150.10,127.0.150.100,127.0.150.101");
  ASSERT_NE(fleet, nullptr);
  const std::pair<const char*, int> answerAfterMs[] = {
      {"127.0.150.101", 0}, {"127.0.150.100", 300}, {"127.0.150.10", 600}, {"127.0.150.9", 900}, {"127.0.150.2", 1200}};
  for (const auto& [host, delayMs] : answerAfterMs) {
    ASSERT_TRUE(fleet->SetCommandFault(host, sim::MakeFaultPlan(sim::Fault::Delay, 0, 0, delayMs))) << host;
  }
  // A row listed before the scan, within its range, where nobody listens: it stays the first row.
  session_.Window().SetText(IDC_FLEET_IP, L"127.0.150.50");
  session_.Window().Click(IDC_FLEET_ADD);
  ASSERT_TRUE(ui_driver::WaitUntil([&] { return session_.RowCount() == 1; }, kBoxTimeoutMs));

  session_.Window().SetText(IDC_FLEET_SCAN_RANGE, L"127.0.150.1-127.0.150.120");
  session_.Window().Click(IDC_FLEET_SCAN);
  // Every look at the list while the scan runs finds its rows in order, not only the last one. A look reads
  // cell by cell while rows may move, so only a look that two reads in a row agree on counts. The end is the
  // scan's own line: the line before the click cannot pass for it.
  std::optional<std::wstring> disorder;
  std::size_t partialLooks = 0;  // looks that saw some of the scan's rows, not all
  const bool ended = ui_driver::WaitUntil(
      [&] {
        const std::vector<std::wstring> addresses = Addresses(session_);
        if (addresses != Addresses(session_)) return false;
        if (addresses.size() > 1 && addresses.size() < 6) ++partialLooks;
        if (!disorder) disorder = OutOfOrder(addresses, 1);
        return session_.Status().rfind(L"已结束：已探测", 0) == 0 && !JobRunning(&session_);
      },
      kJobTimeoutMs, 50);
  ASSERT_TRUE(ended) << Utf8(session_.Status());
  EXPECT_FALSE(disorder.has_value()) << Utf8(*disorder);
  EXPECT_GT(partialLooks, 0u) << "the list was never seen while the scan was adding its rows";

  EXPECT_EQ(Addresses(session_), (std::vector<std::wstring>{L"127.0.150.50", L"127.0.150.2", L"127.0.150.9",
                                                            L"127.0.150.10", L"127.0.150.100", L"127.0.150.101"}));
  const Rows rows = session_.Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][kNumber], std::to_wstring(i + 1));
    EXPECT_EQ(rows[i][kSource], i == 0 ? L"添加" : L"扫描") << Utf8(rows[i][kIp]);
  }

  const std::wstring status = session_.Status();
  EXPECT_EQ(status.rfind(L"已结束：已探测 120 / 120 个地址，找到 5 台；", 0), 0u) << Utf8(status);
  EXPECT_EQ(Occurrences(status, L"结束"), 1u) << Utf8(status);
  EXPECT_EQ(status.find(L"扫描结束"), std::wstring::npos) << Utf8(status);
  // The other 115 addresses each ended one way, and the line counts every one of them.
  EXPECT_EQ(CountsAfter(status, {L"拒绝连接", L"无应答", L"无ARP应答", L"已连接未应答"}), 115u) << Utf8(status);
  EXPECT_EQ(status.find(L"未能如实探测"), std::wstring::npos) << Utf8(status);
}

}  // namespace
