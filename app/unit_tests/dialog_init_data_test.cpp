// The main dialog's combo items as the build generates them and the framework reads them back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "winkit/dialog_init_data.h"

namespace {

// Reads the generated block from disk and parses it, once whole against a handwritten list and
// then at each length from zero up. The reader returns an empty vector when the file cannot be
// opened; both tests assert on that before parsing, so a missing build product is not mistaken for
// a parser error.
std::vector<std::uint8_t> ReadGeneratedBlock() {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = std::fopen(HALVANE_COMBO_ITEMS_BIN, "rb");
  if (file == nullptr) return bytes;
  std::uint8_t chunk[512];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

struct Item {
  WORD controlId;
  std::wstring text;
};

TEST(DialogInitData, GeneratedBlockHoldsEveryListInOrder) {
  // Entries are compared by index, so the order here is part of the expectation: 4 level and
  // enable items, 5 device types and 10 ports make 19.
  std::vector<Item> expected = {
      {1016, L"低电平"},  {1016, L"高电平"},  {1017, L"禁用"},   {1017, L"启用"},
      {1025, L"室内分机"}, {1025, L"单元门口机"}, {1025, L"别墅机"}, {1025, L"保安机"}, {1025, L"围墙机"},
  };
  for (int port = 1; port <= 10; ++port) expected.push_back({1030, L"COM" + std::to_wstring(port)});

  const std::vector<std::uint8_t> block = ReadGeneratedBlock();
  ASSERT_FALSE(block.empty()) << "missing " << HALVANE_COMBO_ITEMS_BIN;
  const std::vector<winkit::DialogInitEntry> entries = winkit::ParseDialogInitData(block.data(), block.size());
  // Fatal, because the loop indexes expected by the entry count and the last check reads
  // entries[0].
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].controlId, expected[i].controlId) << "entry " << i;
    EXPECT_EQ(entries[i].message, winkit::kInitAddComboString) << "entry " << i;
    EXPECT_EQ(winkit::DecodeInitText(entries[i].bytes), expected[i].text) << "entry " << i;
  }
  // Code page 936, not UTF-8: "低电平" takes two bytes a character.
  EXPECT_EQ(entries[0].bytes, std::string("\xB5\xCD\xB5\xE7\xC6\xBD"));
}

TEST(DialogInitData, ACutBlockYieldsOnlyItsWholeEntries) {
  const std::vector<std::uint8_t> block = ReadGeneratedBlock();
  ASSERT_FALSE(block.empty());
  const std::size_t all = winkit::ParseDialogInitData(block.data(), block.size()).size();
  std::size_t previous = 0;
  // The bound is inclusive, so the last pass parses the full block and previous must end equal to
  // all. A longer prefix may add entries but must not lose one.
  for (std::size_t size = 0; size <= block.size(); ++size) {
    const std::size_t count = winkit::ParseDialogInitData(block.data(), size).size();
    EXPECT_GE(count, previous) << "size " << size;
    EXPECT_LE(count, all) << "size " << size;
    previous = count;
  }
  EXPECT_EQ(previous, all);
  // A null block must give no entries even when the size claims 100 bytes.
  EXPECT_TRUE(winkit::ParseDialogInitData(nullptr, 100).empty());
}

}  // namespace
