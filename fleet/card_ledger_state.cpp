// The ledger's content in memory: card numbers interned once, per terminal a sorted array of 8-byte entries.
#include <algorithm>
#include <limits>

#include "card_ledger.h"
#include "ipv4_text.h"

namespace {

// An entry's seconds when its card was removed (kept in place until the next merge).
constexpr std::uint32_t kRemoved = std::numeric_limits<std::uint32_t>::max();
// How many out-of-order changes wait for a merge: a scan of this many entries is cheap, a merge costs the
// whole array.
constexpr std::size_t kRecentLimit = 512;

// The cast drops fractions of a second, so a time 10.9 s after the epoch is kept as 10. An earlier
// time than 1970 becomes 0.
std::uint32_t SecondsOf(LedgerClock::time_point when) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  // Kept within what 32 bits hold (1970 to 2106), short of the removed mark.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 0, kRemoved - 1));
}

// Where card is, or would be, in a door's sorted entries.
template <typename Entries>
auto SlotOf(Entries& entries, std::uint32_t card) {
  // A result short of the end may still be another card's entry: with cards 2, 5 and 9, asking for
  // 6 gives the entry of 9. Callers must compare the card before using it.
  return std::lower_bound(entries.begin(), entries.end(), card,
                          [](const auto& entry, std::uint32_t id) { return entry.card < id; });
}

// Terminals in address order: 127.0.0.9 before 127.0.0.10; a text that is no address first.
void SortByAddress(std::vector<std::string>& ips) {
  std::sort(ips.begin(), ips.end(), [](const std::string& a, const std::string& b) {
    const std::optional<std::uint32_t> first = protocol::ParseIPv4Text(a);
    const std::optional<std::uint32_t> second = protocol::ParseIPv4Text(b);
    if (first != second) return first < second;
    // Texts that parse alike, or do not parse at all, fall back to text order, so the result never
    // depends on the order the map was walked in. The comparison of two ledgers relies on that.
    return a < b;
  });
}

}  // namespace

// A card is in sorted or in recent, not in both, so a removed mark in sorted settles the answer
// without looking further. The pointer leads into the door's arrays and holds only until the next
// change to them.
const LedgerState::Entry* LedgerState::Door::Find(std::uint32_t card) const {
  const auto at = SlotOf(sorted, card);
  if (at != sorted.end() && at->card == card) return at->seconds == kRemoved ? nullptr : &*at;
  for (const Entry& entry : recent) {
    if (entry.card == card) return &entry;
  }
  return nullptr;
}

void LedgerState::Door::Put(std::uint32_t card, std::uint32_t seconds) {
  const auto at = SlotOf(sorted, card);
  if (at != sorted.end() && at->card == card) {
    if (at->seconds == kRemoved) {
      // Reviving a marked entry reuses its place; live and removed must move together, since Merge
      // sizes its array by live and Drop decides by removed when to merge.
      ++live;
      --removed;
    }
    at->seconds = seconds;
    return;
  }
  for (Entry& entry : recent) {
    if (entry.card == card) {
      entry.seconds = seconds;
      return;
    }
  }
  ++live;
  // Cards arrive mostly in the order they were first seen, which is their interned order: appended.
  if (at == sorted.end()) {
    // The end means that the id is above every id in sorted, marked ones included, so appending
    // keeps the order. With 3 and 8 in sorted, 10 is appended while 5 has to wait in recent.
    sorted.push_back({card, seconds});
    return;
  }
  recent.push_back({card, seconds});
  if (recent.size() >= kRecentLimit) Merge();
}

void LedgerState::Door::Drop(std::uint32_t card) {
  const auto at = SlotOf(sorted, card);
  if (at != sorted.end() && at->card == card) {
    // A second delete of the same card must not lower live again.
    if (at->seconds == kRemoved) return;
    at->seconds = kRemoved;
    --live;
    // With 1,000 entries the merge comes at the 513th mark (513 * 2 > 1,000), with 2,000 entries
    // at the 1,001st.
    ++removed;
    // Marked entries cost memory and time only while they are many.
    if (removed > kRecentLimit && removed * 2 > sorted.size()) Merge();
    return;
  }
  const auto inRecent = std::find_if(recent.begin(), recent.end(), [&](const Entry& entry) { return entry.card == card; });
  if (inRecent == recent.end()) return;
  *inRecent = recent.back();
  // The order within recent means nothing before a merge, so the last entry fills the gap and
  // nothing is shifted.
  recent.pop_back();
  --live;
}

// Weaves both arrays into one and leaves out marked entries: sorted 2, 5 (removed), 9 with recent
// 7, 4 becomes 2, 4, 7, 9. Pointers and iterators into either array are invalid afterwards.
void LedgerState::Door::Merge() {
  std::sort(recent.begin(), recent.end(), [](const Entry& a, const Entry& b) { return a.card < b.card; });
  std::vector<Entry> merged;
  merged.reserve(live);
  auto next = recent.begin();
  for (const Entry& entry : sorted) {
    for (; next != recent.end() && next->card < entry.card; ++next) merged.push_back(*next);
    if (entry.seconds != kRemoved) merged.push_back(entry);
  }
  merged.insert(merged.end(), next, recent.end());
  sorted.swap(merged);
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<Entry>().swap(recent);
  removed = 0;
}

// An id outlives the card's last entry, as neither Remove nor Forget takes it back. Finding one
// does not mean that a door holds the card.
std::optional<std::uint32_t> LedgerState::IdOf(std::string_view card) const {
  const auto found = cardIds_.find(std::string(card));
  if (found == cardIds_.end()) return std::nullopt;
  return found->second;
}

const LedgerState::Door* LedgerState::DoorOf(std::string_view ip) const {
  const auto door = doors_.find(std::string(ip));
  return door == doors_.end() ? nullptr : &door->second;
}

std::vector<std::string> LedgerState::CardTexts(const std::vector<std::uint32_t>& ids) const {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (const std::uint32_t id : ids) texts.push_back(cards_[id]);
  // Ids follow the order of first sight, not the text. PlanCardSync does a binary search in this
  // order, so the sort must stay.
  std::sort(texts.begin(), texts.end());
  return texts;
}

bool LedgerState::Holds(std::string_view ip, std::string_view card) const { return ConfirmedAt(ip, card).has_value(); }

std::optional<LedgerClock::time_point> LedgerState::ConfirmedAt(std::string_view ip, std::string_view card) const {
  const Door* door = DoorOf(ip);
  if (door == nullptr) return std::nullopt;
  const std::optional<std::uint32_t> id = IdOf(card);
  if (!id) return std::nullopt;
  const Entry* entry = door->Find(*id);
  if (entry == nullptr) return std::nullopt;
  return LedgerClock::time_point(std::chrono::seconds(entry->seconds));
}

std::vector<std::string> LedgerState::CardsOf(std::string_view ip) const {
  const Door* door = DoorOf(ip);
  if (door == nullptr) return {};
  std::vector<std::uint32_t> ids;
  ids.reserve(door->live);
  for (const Entry& entry : door->sorted) {
    if (entry.seconds != kRemoved) ids.push_back(entry.card);
  }
  // No check for the mark is needed here: Drop takes an entry out of recent instead of marking it.
  for (const Entry& entry : door->recent) ids.push_back(entry.card);
  return CardTexts(ids);
}

std::vector<std::string> LedgerState::DoorsHolding(std::string_view card) const {
  std::vector<std::string> doors;
  const std::optional<std::uint32_t> id = IdOf(card);
  if (!id) return doors;
  for (const auto& [ip, door] : doors_) {
    if (door.Find(*id) != nullptr) doors.push_back(ip);
  }
  SortByAddress(doors);
  return doors;
}

std::vector<std::string> LedgerState::Doors() const {
  std::vector<std::string> doors;
  for (const auto& [ip, door] : doors_) {
    if (door.live > 0) doors.push_back(ip);
  }
  SortByAddress(doors);
  return doors;
}

std::vector<std::string> LedgerState::Cards() const {
  // One flag per interned id lets a single pass over the doors find each held card once, however
  // many doors hold it. Numbers that are interned but no longer held stay unflagged.
  std::vector<bool> held(cards_.size(), false);
  for (const auto& [ip, door] : doors_) {
    for (const Entry& entry : door.sorted) {
      if (entry.seconds != kRemoved) held[entry.card] = true;
    }
    for (const Entry& entry : door.recent) held[entry.card] = true;
  }
  std::vector<std::uint32_t> ids;
  for (std::uint32_t id = 0; id < held.size(); ++id) {
    if (held[id]) ids.push_back(id);
  }
  return CardTexts(ids);
}

std::size_t LedgerState::EntryCount() const {
  std::size_t count = 0;
  // Counts pairs of door and card: one card on three doors counts three.
  for (const auto& [ip, door] : doors_) count += door.live;
  return count;
}

void LedgerState::Add(std::string_view ip, std::string_view card, LedgerClock::time_point when) {
  std::uint32_t id = 0;
  if (const std::optional<std::uint32_t> known = IdOf(card)) {
    id = *known;
  } else {
    // The id is the index its text is about to get in cards_, so it is taken before the append.
    // Both containers must grow together, or CardTexts would return the wrong numbers.
    id = static_cast<std::uint32_t>(cards_.size());
    cards_.emplace_back(card);
    cardIds_.emplace(std::string(card), id);
  }
  doors_[std::string(ip)].Put(id, SecondsOf(when));
}

void LedgerState::Remove(std::string_view ip, std::string_view card) {
  const auto door = doors_.find(std::string(ip));
  const std::optional<std::uint32_t> id = IdOf(card);
  if (door == doors_.end() || !id) return;
  door->second.Drop(*id);
  // A door without live entries goes away with its marks, so a terminal whose last card was
  // deleted equals one never seen.
  if (door->second.live == 0) doors_.erase(door);
}

void LedgerState::Forget(std::string_view ip) { doors_.erase(std::string(ip)); }

// ScanLedger calls this once all records are applied. It leaves each door as one sorted array
// without marks or spare capacity; later changes are still possible.
void LedgerState::Settle() {
  for (auto& [ip, door] : doors_) {
    if (!door.recent.empty() || door.removed > 0) door.Merge();
    door.sorted.shrink_to_fit();
  }
}

// Compares texts, not ids, because the same card can have different ids in two states that met
// their cards in a different order. Equal door lists come first, so walking this state's doors
// covers the other's too.
bool LedgerState::operator==(const LedgerState& other) const {
  if (Doors() != other.Doors()) return false;
  for (const auto& [ip, door] : doors_) {
    const std::vector<std::string> cards = CardsOf(ip);
    if (cards != other.CardsOf(ip)) return false;
    for (const std::string& card : cards) {
      if (ConfirmedAt(ip, card) != other.ConfirmedAt(ip, card)) return false;
    }
  }
  return true;
}
