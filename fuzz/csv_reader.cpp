// Fuzz target: the CSV reader and the targets list read through it; what the writer writes reads back the same.
#include "csv.h"
#include "fuzz_input.h"
#include "target_loader.h"

using protocol::Expected;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const Expected<std::vector<CsvRecord>> parsed = ParseCsv(text);
  if (parsed) {
    // Every record written back with the writer reads as the same fields. A byte-order mark opens the
    // text, as the report writer's files do, so that a first field that starts like one is kept.
    std::string written = "\xEF\xBB\xBF";
    for (const CsvRecord& record : *parsed) written += CsvLine(record.fields);
    const Expected<std::vector<CsvRecord>> again = ParseCsv(written);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again->size() == parsed->size());
    for (std::size_t i = 0; i < parsed->size(); ++i) {
      FUZZ_CHECK((*again)[i].fields == (*parsed)[i].fields);
    }
  }

  TargetRequest request;
  request.defaultType = "2";
  request.needsAddress = size > 0 && (data[0] & 1) != 0;
  const LoadedTargets loaded = ParseTargetList(text, "targets.csv", request);
  // A list that could be read yields targets that are either good (an address to reach) or carry their error.
  if (loaded) {
    for (const Target& target : *loaded) FUZZ_CHECK(!target.error.empty() || !target.ip.empty());
  }
  return 0;
}
