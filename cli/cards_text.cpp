// The card job's words for the console: halvanectl's English, the dialog's names of device types.
#include "cards_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "card_report.h"
#include "device_types.h"

namespace cli {
namespace {

// Words the card job for a person: the plan and the question before sending, the table and the
// failures after it. The functions read a CardPlan or a CardRunResult and change neither; apart
// from AskToSend, which writes and reads streams, they return their result for the caller to
// print. CardPlanText and AskToSend take their totals from the same plan, so the question repeats
// the numbers just shown.
constexpr std::size_t kCardsShown = 8;  // card numbers named per list; the rest are counted

// Ten cards under "add" give "add 10:", eight numbers and "… and 2 more"; an empty list gives "add
// 0" without a colon.
std::string CardList(const char* what, const std::vector<std::string>& cards) {
  std::string text = fmt::format("{} {}", what, cards.size());
  if (cards.empty()) return text;
  text += ":";
  const std::size_t shown = std::min(cards.size(), kCardsShown);
  for (std::size_t i = 0; i < shown; ++i) text += " " + cards[i];
  if (cards.size() > shown) text += fmt::format(" … and {} more", cards.size() - shown);
  return text;
}

std::string StatusWord(TargetStatus status) {
  const CardReportWords& words = HalvanectlCardWords();
  switch (status) {
    case TargetStatus::Succeeded: return words.succeeded;
    case TargetStatus::Failed: return words.failed;
    case TargetStatus::Refused: return words.refused;
    // Any status other than the three above reads as skipped, including one added to the enum
    // later.
    default: return words.skipped;
  }
}

}  // namespace

std::string CardPlanText(const CardPlan& plan) {
  std::size_t unchanged = 0;
  for (const DoorCardWork& work : plan.work) unchanged += work.unchanged;
  std::string text = fmt::format("plan: add {} cards and delete {} on {} of {} terminals; {} unchanged\n", plan.adds,
                                 plan.removes, plan.doorsWithWork, plan.terminals.size(), unchanged);
  // Terminals and work are matched by index: work[i] belongs to terminals[i]. The loop stops at
  // the shorter of the two.
  for (std::size_t i = 0; i < plan.terminals.size() && i < plan.work.size(); ++i) {
    const Target& target = plan.terminals[i];
    const DoorCardWork& work = plan.work[i];
    // Terminals with an error or nothing to send get no line, though the first line's terminal
    // count includes them.
    if (!target.error.empty() || (work.add.empty() && work.remove.empty())) continue;
    text += fmt::format("  {:<15}  {}  {}  {}\n", target.ip, DeviceTypeName(target.typeCode),
                        CardList("add", work.add), CardList("delete", work.remove));
  }
  return text;
}

bool AskToSend(const CardPlan& plan, std::istream& in, std::ostream& err) {
  // Flushed because the text has no newline and the program now waits for the answer.
  err << fmt::format("send {} adds and {} deletes to {} terminals? [y/N] ", plan.adds, plan.removes,
                     plan.doorsWithWork)
      << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) return false;
  std::string word;
  for (const char c : answer) {
    // Whitespace is dropped wherever it stands and case is ignored, so " YES " passes. The casts
    // are needed because these functions are undefined for negative char values, which bytes of
    // non-ASCII text can be.
    if (!std::isspace(static_cast<unsigned char>(c))) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return word == "y" || word == "yes";
}

// The header and the rows repeat the same column widths, so change them together. Type and message
// stand last, unpadded, where their length shifts no other column.
std::string CardResultTable(const CardRunResult& run) {
  std::string text = fmt::format("{:<15}  {:<9}  {:>5}  {:>7}  {:>6}  {:>8}  {:>9}  {}\n", "ip", "status", "added",
                                 "deleted", "failed", "not sent", "unchanged", "type");
  for (const CardDoorResult& door : run.terminals) {
    std::string line = fmt::format("{:<15}  {:<9}  {:>5}  {:>7}  {:>6}  {:>8}  {:>9}  {}", door.target.ip,
                                   StatusWord(door.status), door.added, door.deleted, door.failed, door.notSent,
                                   door.unchanged, DeviceTypeName(door.target.typeCode));
    if (!door.message.empty()) line += "  " + door.message;
    text += line + "\n";
  }
  return text;
}

std::string CardFailuresText(const CardRunResult& run) {
  std::string text;
  for (const CardExchange& exchange : run.failures) {
    const std::string ip =
        exchange.terminal < run.terminals.size() ? run.terminals[exchange.terminal].target.ip : std::string("?");
    text += fmt::format("failed: {} {} {}: {}\n", ip, exchange.action == CardAction::Add ? "add" : "delete",
                        exchange.card, exchange.result.message);
  }
  return text;
}

// A ledger error fails the run even when all terminals succeeded. With no terminals at all and no
// ledger error the answer is true.
bool AllCardDoorsSucceeded(const CardRunResult& run) {
  if (!run.ledgerError.empty()) return false;
  return std::all_of(run.terminals.begin(), run.terminals.end(),
                     [](const CardDoorResult& door) { return door.status == TargetStatus::Succeeded; });
}

}  // namespace cli
