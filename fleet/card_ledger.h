// The as-built card record (门禁卡台账): for every terminal, the cards it confirmed and when. Terminals
// cannot list the cards they hold, so this is what makes a sync exact. An append-only file of framed lines
// (the journal's frame and valid-prefix rule), written as each exchange finishes; its valid prefix is the truth.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "expected.h"

using LedgerClock = std::chrono::system_clock;

// The ledger's content: per terminal (by its IP, a canonical dotted quad), the cards it confirmed, each with
// the time of its confirmation. Compact: a card number is kept once however many terminals hold it.
class LedgerState {
 public:
  bool Holds(std::string_view ip, std::string_view card) const;
  std::optional<LedgerClock::time_point> ConfirmedAt(std::string_view ip, std::string_view card) const;
  // The cards a terminal holds, sorted; empty for a terminal the ledger does not know.
  std::vector<std::string> CardsOf(std::string_view ip) const;
  // The terminals that hold a card, sorted by address.
  std::vector<std::string> DoorsHolding(std::string_view card) const;
  // Every terminal with at least one card, sorted by address.
  std::vector<std::string> Doors() const;
  // Every card held by any terminal, sorted.
  std::vector<std::string> Cards() const;
  std::size_t EntryCount() const;  // (terminal, card) pairs

  void Add(std::string_view ip, std::string_view card, LedgerClock::time_point when);
  void Remove(std::string_view ip, std::string_view card);
  void Forget(std::string_view ip);  // the terminal was reset or replaced: it holds nothing

 private:
  // (implementation's choice: interned card numbers, per terminal a compact sorted set)
};

// Why a ledger file cannot be used.
enum class LedgerProblem {
  None,
  NotALedger,   // the first line is no ledger header
  NewerVersion, // written by a newer version of the tool
  Damaged,      // line: a line in the middle fails its checksum or holds no record; what follows cannot be trusted
  InUse,        // another job holds it
  Io,           // text: the system's words
};

class CardLedger {
 public:
  // Opens the ledger for a job, making it (with its header line) when there is none yet, and locks it for the
  // object's whole life, so that no second job changes it meanwhile. A last line cut short by a kill is cut
  // off; a ledger damaged in the middle is refused, and left as it is.
  static protocol::Expected<std::unique_ptr<CardLedger>> Open(const std::string& path);
  // Reads a ledger without taking it (cards show): the same reading, nothing changed.
  static protocol::Expected<LedgerState> Read(const std::string& path);

  ~CardLedger();
  const std::string& Path() const { return path_; }
  // A copy of what the ledger holds now.
  LedgerState State() const;
  bool Holds(std::string_view ip, std::string_view card) const;

  // Each appends one line and hands it to the system before returning (so that a kill cannot lose it; the
  // disk has it within the journal's commit window), then changes the state; from any thread. Why not when
  // the line could not be written: then the state is unchanged.
  protocol::Expected<void> RecordAdded(std::string_view ip, std::string_view card, LedgerClock::time_point when);
  protocol::Expected<void> RecordDeleted(std::string_view ip, std::string_view card, LedgerClock::time_point when);
  // The terminal was reset or replaced: the ledger forgets its cards, so a sync sends them all again.
  protocol::Expected<void> RecordForgotten(std::string_view ip, LedgerClock::time_point when);

 private:
  CardLedger() = default;
  std::string path_;
  mutable std::mutex mutex_;
  LedgerState state_;
  struct File;
  std::unique_ptr<File> file_;
};

// "cards.csv" beside "building.csv": the ledger a building list has by default ("building.ledger" in the
// list's folder, the list's name with its extension replaced).
std::string DefaultLedgerPath(const std::string& targetsFile);

// halvanectl's words for a ledger that cannot be used.
std::string LedgerErrorText(const std::string& path, const std::string& why);
