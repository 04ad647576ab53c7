// The ledger's file for a job: taken with the journal's lock, mended when a kill cut its last line short,
// then appended to one framed line per confirmation, synced by the journal's group commit.
#include "card_ledger.h"

#include <filesystem>
#include <fstream>
#include <utility>

#include "card_ledger_lines.h"
#include "group_commit.h"
#include "journal_file.h"
#include "journal_writer.h"  // kCommitWindow
#include "utf_text.h"

using protocol::Expected;
using protocol::Failure;

struct CardLedger::File {
  std::unique_ptr<JournalFile> file;
  // After file: it syncs the last lines, and stops, before the file closes.
  std::unique_ptr<GroupCommit> commit;
};

namespace {

LedgerFault IoFault(std::string text) { return {LedgerProblem::Io, 0, 0, std::move(text)}; }

// The fault for the caller, and its words as the failure.
Failure Refused(const std::string& path, const LedgerFault& fault, LedgerFault* out) {
  if (out != nullptr) *out = fault;
  return Failure{LedgerErrorText(path, LedgerFaultText(fault))};
}

}  // namespace

std::string LedgerFaultText(const LedgerFault& fault) {
  switch (fault.problem) {
    case LedgerProblem::None: return std::string();
    case LedgerProblem::Missing: return "there is no such file";
    case LedgerProblem::NotALedger: return "this is no card ledger (its first line is no ledger header); it was left as it is";
    case LedgerProblem::NewerVersion:
      return "written by a newer version of halvanectl (ledger version " + std::to_string(fault.version) +
             "); it was left as it is";
    case LedgerProblem::Damaged:
      return "line " + std::to_string(fault.line) +
             " is damaged (its checksum fails or it holds no ledger record), so the lines after it cannot be "
             "trusted; it was left as it is";
    case LedgerProblem::InUse: return "in use by another running job";
    case LedgerProblem::Io: return "cannot be read or written (" + fault.text + ")";
  }
  return std::string();
}

std::string LedgerFaultWords(const LedgerFault& fault) {
  switch (fault.problem) {
    case LedgerProblem::None: return std::string();
    case LedgerProblem::Missing: return "台账文件不存在";
    case LedgerProblem::NotALedger: return "不是门禁卡台账文件（未作改动）";
    case LedgerProblem::NewerVersion:
      return "台账由更新版本的程序写入（版本 " + std::to_string(fault.version) + "），未作改动";
    case LedgerProblem::Damaged: return "台账第" + std::to_string(fault.line) + "行已损坏，其后各行不可信，台账未作改动";
    case LedgerProblem::InUse: return "台账正被另一个任务使用";
    case LedgerProblem::Io: return "台账无法读写（" + fault.text + "）";
  }
  return std::string();
}

std::string LedgerErrorText(const std::string& path, const std::string& why) { return "card ledger " + path + ": " + why; }

std::string DefaultLedgerPath(const std::string& targetsFile) {
  std::filesystem::path path = std::filesystem::u8path(targetsFile);
  path.replace_extension(".ledger");
  return path.u8string();
}

Expected<LedgerState> CardLedger::Read(const std::string& path, LedgerFault* fault) {
  const std::filesystem::path where = std::filesystem::u8path(path);
  std::error_code error;
  if (!std::filesystem::exists(where, error)) {
    return Refused(path, error ? IoFault(error.message()) : LedgerFault{LedgerProblem::Missing, 0, 0, {}}, fault);
  }
  std::ifstream in(where, std::ios::binary);
  if (!in) return Refused(path, IoFault("it cannot be opened"), fault);
  LedgerScan scan = ScanLedger(in);
  if (in.bad()) return Refused(path, IoFault("reading failed"), fault);
  if (scan.fault.problem != LedgerProblem::None) return Refused(path, scan.fault, fault);
  return std::move(scan.state);
}

Expected<std::unique_ptr<CardLedger>> CardLedger::Open(const std::string& path, LedgerFault* fault) {
  const std::filesystem::path where = std::filesystem::u8path(path);
  JournalFile::Opened opened = JournalFile::OpenExisting(where);
  bool made = false;
  if (opened.refusal == JournalFile::Refusal::Failed) {
    std::error_code error;
    if (!std::filesystem::exists(where, error) && !error) {
      opened = JournalFile::Create(where);
      made = opened.refusal == JournalFile::Refusal::None;
      // Another job made it a moment ago: taken up as it is (or refused as in use).
      if (opened.refusal == JournalFile::Refusal::Exists) opened = JournalFile::OpenExisting(where);
    }
  }
  switch (opened.refusal) {
    case JournalFile::Refusal::None: break;
    case JournalFile::Refusal::InUse: return Refused(path, {LedgerProblem::InUse, 0, 0, {}}, fault);
    case JournalFile::Refusal::Exists:
    case JournalFile::Refusal::Failed: return Refused(path, IoFault(opened.reason), fault);
  }
  std::unique_ptr<CardLedger> ledger(new CardLedger());
  ledger->path_ = path;
  // Read once the lock is held: no other job changes what was read.
  LedgerScan scan;
  if (!made) {
    std::ifstream in(where, std::ios::binary);
    if (!in) return Refused(path, IoFault("it cannot be read"), fault);
    scan = ScanLedger(in);
    if (in.bad()) return Refused(path, IoFault("reading failed"), fault);
    if (scan.fault.problem != LedgerProblem::None) return Refused(path, scan.fault, fault);
  }
  JournalFile& file = *opened.file;
  // Mended so that the next line stands on its own: a last line cut short is taken off, a whole last record
  // that lacks only its line end gets one; a header never written whole is written now.
  std::string mend;
  if (scan.validBytes < scan.totalBytes) {
    if (const Expected<void> cut = file.CutTo(scan.validBytes); !cut) {
      return Refused(path, IoFault("its last line, cut short, cannot be taken off: " + cut.error()), fault);
    }
  }
  if (!scan.headerSeen) {
    mend = LedgerHeaderLine();
  } else if (scan.lastLineUnended) {
    mend = "\n";
  }
  if (!mend.empty()) {
    if (const Expected<void> written = file.Append(mend); !written) {
      return Refused(path, IoFault("writing failed: " + written.error()), fault);
    }
    if (const Expected<void> synced = file.Sync(); !synced) {
      return Refused(path, IoFault("sync failed: " + synced.error()), fault);
    }
  }
  ledger->state_ = std::move(scan.state);
  ledger->file_ = std::make_unique<File>();
  ledger->file_->file = std::move(opened.file);
  ledger->file_->commit =
      std::make_unique<GroupCommit>([journal = ledger->file_->file.get()] { return journal->Sync(); }, kCommitWindow);
  return ledger;
}

CardLedger::~CardLedger() {
  if (file_) file_->commit.reset();  // the last sync, before the file closes
}

LedgerState CardLedger::State() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

bool CardLedger::Holds(std::string_view ip, std::string_view card) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_.Holds(ip, card);
}

namespace {

// The line to the system in one write, then to the disk within the commit window.
Expected<void> WriteLine(JournalFile& file, GroupCommit& commit, const std::string& line) {
  // A line after a failed sync might not survive a power cut: the job stops as for a failed write.
  if (const std::string failed = commit.Failure(); !failed.empty()) return Failure{"sync failed: " + failed};
  const Expected<void> written = file.Append(line);
  if (written) commit.Written();
  return written;
}

Expected<void> CheckCardText(std::string_view card) {
  // The line's JSON would replace what is not UTF-8, and the ledger would then name another card.
  if (!protocol::Utf8ToUtf16(card)) return Failure{"the card number is not UTF-8 text"};
  return {};
}

}  // namespace

Expected<void> CardLedger::RecordAdded(std::string_view ip, std::string_view card, LedgerClock::time_point when) {
  if (const Expected<void> text = CheckCardText(card); !text) return text;
  const std::string line = LedgerRecordLine(LedgerRecord::Added, ip, card, when);
  std::lock_guard<std::mutex> lock(mutex_);
  if (const Expected<void> written = WriteLine(*file_->file, *file_->commit, line); !written) return written;
  state_.Add(ip, card, when);
  return {};
}

Expected<void> CardLedger::RecordDeleted(std::string_view ip, std::string_view card, LedgerClock::time_point when) {
  if (const Expected<void> text = CheckCardText(card); !text) return text;
  const std::string line = LedgerRecordLine(LedgerRecord::Deleted, ip, card, when);
  std::lock_guard<std::mutex> lock(mutex_);
  if (const Expected<void> written = WriteLine(*file_->file, *file_->commit, line); !written) return written;
  state_.Remove(ip, card);
  return {};
}

Expected<void> CardLedger::RecordForgotten(std::string_view ip, LedgerClock::time_point when) {
  const std::string line = LedgerRecordLine(LedgerRecord::Forgotten, ip, {}, when);
  std::lock_guard<std::mutex> lock(mutex_);
  if (const Expected<void> written = WriteLine(*file_->file, *file_->commit, line); !written) return written;
  state_.Forget(ip);
  return {};
}
