// Fuzz target: the CSV reader and the targets list read through it; what the writer writes reads back the same.
#include "csv.h"
#include "fuzz_input.h"
#include "target_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const CsvText parsed = ParseCsv(text);
  if (parsed.error.empty()) {
    // Every record written back with the writer reads as the same fields. A byte-order mark opens the
    // text, as the report writer's files do, so that a first field that starts like one is kept.
    std::string written = "\xEF\xBB\xBF";
    for (const CsvRecord& record : parsed.records) written += CsvLine(record.fields);
    const CsvText again = ParseCsv(written);
    FUZZ_CHECK(again.error.empty());
    FUZZ_CHECK(again.records.size() == parsed.records.size());
    for (std::size_t i = 0; i < parsed.records.size(); ++i) {
      FUZZ_CHECK(again.records[i].fields == parsed.records[i].fields);
    }
  }

  TargetRequest request;
  request.defaultType = "2";
  request.needsAddress = size > 0 && (data[0] & 1) != 0;
  const LoadedTargets loaded = ParseTargetList(text, "targets.csv", request);
  // A list that could be read yields targets that are either good (an address to reach) or carry their error.
  if (loaded.fatal.empty()) {
    for (const Target& target : loaded.targets) FUZZ_CHECK(!target.error.empty() || !target.ip.empty());
  }
  return 0;
}
