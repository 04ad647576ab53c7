// cards show: the ledger read without taking it (a job may be writing it), as the doors holding each card, the
// cards of each door, or a summary per door; as text or, with --json, a document.
#include <fmt/format.h>

#include <set>

#include "card_ledger.h"
#include "cards_command.h"
#include "ipv4_text.h"
#include "result_output.h"
#include "target_loader.h"
#include "utc_text.h"

namespace cli {

using protocol::Expected;

namespace {

// Answers `cards show` from one reading of the ledger, without contacting a terminal. ShowCards
// picks one of three views, by card, by door or a summary, and that view builds the console text
// and the JSON document in the same loop, so both carry the same facts. Only then does --json
// decide which of the two is written. ConfirmedText gives an empty string when the ledger has no
// confirmation time for the pair.
std::string ConfirmedText(const LedgerState& state, const std::string& ip, const std::string& card) {
  const std::optional<LedgerClock::time_point> when = state.ConfirmedAt(ip, card);
  return when ? FormatUtc(*when) : std::string();
}

// The canonical dotted quad of what the user typed, or the text itself when it is none.
std::string CanonicalIp(const std::string& text) {
  // Cards are looked up by the address as text, so another spelling of the same address must first
  // become the one form. Text that does not parse is looked up as it stands instead of being
  // refused.
  const std::optional<std::uint32_t> ip = protocol::ParseIPv4Text(text);
  return ip ? protocol::FormatIPv4(*ip) : text;
}

// Cards are looked up exactly as typed and in the order given, a repeated one twice. A card on no
// door still gets its line, "on 0 doors", and an empty array in the document.
nlohmann::json ByCard(const LedgerState& state, const std::vector<std::string>& cards, std::string& text) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& card : cards) {
    const std::vector<std::string> doors = state.DoorsHolding(card);
    text += fmt::format("card {}: on {} doors\n", card, doors.size());
    nlohmann::json held = nlohmann::json::array();
    for (const std::string& ip : doors) {
      const std::string when = ConfirmedText(state, ip, card);
      text += fmt::format("  {:<15}  confirmed {}\n", ip, when);
      held.push_back({{"ip", ip}, {"confirmed", when}});
    }
    list.push_back({{"card", card}, {"doors", std::move(held)}});
  }
  return nlohmann::json{{"cards", std::move(list)}};
}

// The address shown is the canonical one, which may differ from what was typed. Text is appended
// to, not replaced, so the caller passes it in empty.
nlohmann::json ByDoor(const LedgerState& state, const std::vector<std::string>& doors, std::string& text) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& given : doors) {
    const std::string ip = CanonicalIp(given);
    const std::vector<std::string> cards = state.CardsOf(ip);
    text += fmt::format("{}: {} cards\n", ip, cards.size());
    nlohmann::json held = nlohmann::json::array();
    for (const std::string& card : cards) {
      const std::string when = ConfirmedText(state, ip, card);
      text += fmt::format("  {}  confirmed {}\n", card, when);
      held.push_back({{"card", card}, {"confirmed", when}});
    }
    list.push_back({{"ip", ip}, {"cards", std::move(held)}});
  }
  return nlohmann::json{{"doors", std::move(list)}};
}

// Every door of the building list (when given) in its order, then those only the ledger knows.
nlohmann::json Summary(const LedgerState& state, const std::vector<Target>& terminals, std::string& text) {
  std::vector<std::string> doors;
  std::set<std::string> listed;
  for (const Target& target : terminals) {
    // The order of the two tests matters: a row with an error is passed over before its address
    // enters the set, so the loop over the ledger's doors can still show that address. A second
    // row with the same address is dropped.
    if (!target.error.empty() || !listed.insert(target.ip).second) continue;
    doors.push_back(target.ip);
  }
  for (const std::string& ip : state.Doors()) {
    if (listed.insert(ip).second) doors.push_back(ip);
  }
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& ip : doors) {
    const std::size_t count = state.CardsOf(ip).size();
    text += fmt::format("{:<15}  {} cards\n", ip, count);
    list.push_back({{"ip", ip}, {"cards", count}});
  }
  const std::size_t distinct = state.Cards().size();
  // The totals come from the ledger alone, not from the lines above. With three listed terminals
  // of which the ledger knows two, three lines are printed but the total says 2 doors.
  text += fmt::format("{} doors hold {} cards ({} entries)\n", state.Doors().size(), distinct, state.EntryCount());
  return nlohmann::json{{"doors", std::move(list)},
                        {"doorsHolding", state.Doors().size()},
                        {"cards", distinct},
                        {"entries", state.EntryCount()}};
}

}  // namespace

// Needs options.cards set, as it is dereferenced at once. A ledger that cannot be read ends with
// kExitSomeFailed, a building list that cannot be loaded with kExitUsage.
int ShowCards(const CliOptions& options, std::ostream& out, std::ostream& err) {
  const CardsOptions& cards = *options.cards;
  const std::string path = CardLedgerPath(options);
  const Expected<LedgerState> state = CardLedger::Read(path);
  if (!state) {
    err << state.error() << '\n';  // its words name the ledger already
    return kExitSomeFailed;
  }
  std::vector<Target> terminals;
  // Only the summary uses the building list, so a faulty list cannot fail a question about named
  // cards or doors at this step. Without a list the summary shows the ledger's doors alone.
  if (!options.targetsFile.empty() && cards.cards.empty() && cards.doors.empty()) {
    TargetRequest request;
    request.targetsFile = options.targetsFile;
    LoadedTargets loaded = LoadTargets(request);
    if (!loaded) {
      err << loaded.error() << '\n';
      return kExitUsage;
    }
    terminals = std::move(*loaded);
  }
  std::string text;
  // Cards take precedence over doors if both are filled; CheckCardsOptions has refused that
  // combination on the command line.
  const nlohmann::json document = !cards.cards.empty()   ? ByCard(*state, cards.cards, text)
                                  : !cards.doors.empty() ? ByDoor(*state, cards.doors, text)
                                                         : Summary(*state, terminals, text);
  if (options.json) {
    WriteJson(out, document);
  } else {
    out << text;
  }
  out.flush();
  // Tested after the flush, because buffered output may fail only then, for example on a full
  // disk; the exit status must not report success for a lost answer.
  return out ? kExitAllSucceeded : kExitSomeFailed;
}

}  // namespace cli
