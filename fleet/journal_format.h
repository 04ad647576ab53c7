// The journal's text: its versions, the frame (checksum) of a line, the kind of each record, and the JSON of
// the job's header and of every record. The reader, the writer and the valid-prefix rule all take it from here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commission.h"
#include "journal_job.h"
#include "target.h"
#include "target_result.h"

using Json = nlohmann::json;

inline constexpr std::string_view kJournalKind = "halvanectl journal";
// Version 2 adds the job's --jobs to the header and lines of events beside the results (an upload begun, a
// terminal back or missing), which a reader of version 1 would not understand.
inline constexpr int kFirstJournalVersion = 1;
// Version 3 is a commission's: the plan in the header, each target's door parameters, the step of each line.
inline constexpr int kCommissionJournalVersion = 3;
// Version 4, of every job: the start of every exchange is recorded before its request goes out, so that a
// resume knows which were in flight when a run ended. A reader of version 2 or 3 would refuse its lines.
// Version 5: every line framed by the checksum of its record, each record naming its kind, and an end record
// closing each run. A reader of version 4 finds no JSON on its first line and refuses it.
inline constexpr int kFramedJournalVersion = 5;
inline constexpr int kJournalVersion = 5;

// A framed line (version 5 on): the CRC-32 of the record's JSON text in eight lowercase hex digits, a space,
// then the JSON text itself: "0c9b4f2e {...}". A prefix of fixed width, rather than a member inside the
// record, is checked on the bytes as written, before and without any JSON parsing, and nothing has to be
// taken out of the text again to compute it.
inline constexpr std::size_t kFrameWidth = 9;
// Whether a line begins as a framed one does (eight hex digits and a space), whatever its checksum.
bool LooksFramed(std::string_view line);
// The record's JSON text of a framed line whose checksum holds; nothing when it does not, or it is no frame.
std::optional<std::string_view> Unframe(std::string_view line);
// The line that holds record: framed, and ended by "\n".
std::string FramedLine(const Json& record);
// The line that holds record in a journal framed or not: a resumed journal of version 4 or older goes on in
// its own lines (the record's kind told by its keys, as that version does). Empty for a record such a
// journal has no line for (an end).
std::string LineOf(const Json& record, bool framed);

// What a record says. Version 5 names it ("record"); older versions are told by their keys.
enum class RecordKind {
  Job,       // the header: the job itself
  Started,   // an exchange (a commission: a step's) began; of versions 2 and 3, only an upload's
  Finished,  // an exchange ended: its result (a commission: the step's)
  Back,      // the wait for terminals decided about one: back or missing
  End,       // a run ended: the job's counts then
};
// The kind of line lineNumber (not the header) of a journal of version; why not when it names none known.
RecordKind RecordKindOf(const Json& line, int version, std::size_t lineNumber);

// The job's header, and what reading it tells beside the job.
struct JournalHeader {
  JobRecord job;
  int version = kJournalVersion;
  bool jobsRecorded = false;  // journals of the first version do not hold --jobs
};
Json JobJson(const JobRecord& job);
// framed: whether the journal's lines are (only version 5 on are, and all of theirs are).
JournalHeader HeaderFrom(const Json& header, bool framed);

// The records a job writes after its header.
Json ResultLine(std::size_t index, const TargetResult& result);
Json StepLine(std::size_t index, const StepResult& step);
// step: a commission's, whose exchange begins.
Json StartedLine(std::size_t index, const Target& target, std::optional<Step> step);
Json BackLine(std::size_t index, const Target& target, BackStatus back, double seconds);
Json EndLine(const JobCounts& counts);

// What the records hold, read back; each throws std::runtime_error with the field, or the line, at fault.
TargetResult DoneResult(const Target& target, const Json& line, std::size_t lineNumber);
std::chrono::system_clock::time_point TimeOf(const Json& line, std::size_t lineNumber);
JobCounts CountsFrom(const Json& line, std::size_t lineNumber);
// Versions 2 to 4 tell the wait's decision about a terminal as a record of this member.
inline constexpr std::string_view kBackEvent = "back";

// A whole number field that fits T. The JSON reader converts a fraction or an out-of-range number to T
// unchecked (undefined for a float beyond T's range), so a damaged journal is refused here instead.
template <typename T>
T WholeNumber(const Json& value, const char* name) {
  if (value.is_number_integer()) {  // unsigned ones too; never a fraction
    if (value.is_number_unsigned() || value.get<std::int64_t>() >= 0) {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(number);
    } else {
      const auto number = value.get<std::int64_t>();
      if (std::numeric_limits<T>::is_signed && number >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        return static_cast<T>(number);
      }
    }
  }
  throw std::runtime_error(fmt::format("its \"{}\" is no whole number in range", name));
}
