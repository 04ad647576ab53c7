// Checks of named targets: the dialog's IP rule, device types, the composed address, and the CSV list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "csv.h"
#include "device_types.h"
#include "target_loader.h"
#include "target_validation.h"

using protocol::DeviceTarget;
using protocol::Expected;

namespace {

// The IP rule itself is tabled at its owner (protocol/tests/ipv4_text_test.cpp); here only what this front
// end adds: the dialog's two messages, and no text the user did not write.
TEST(CheckIpText, GivesTheDialogsMessages) {
  struct Case {
    const char* ip;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {"", "请输入终端IP地址!"},
      {"   ", "IP格式错误,请重新输入!"},
      {"192.168.1.2", ""},
      {"01.002.3.4", ""},
      {"127.0.0.300", "IP格式错误,请重新输入!"},      // the dialog would try it; here it is bad input
      {"999.999.999.999", "IP格式错误,请重新输入!"},
      {"1..2.3", "IP格式错误,请重新输入!"},
      {"127.0.0.1\xff", "IP格式错误,请重新输入!"},  // not UTF-8
      // Sixteen characters: the dialog's buffer would keep "123.123.123.123"; here it is refused whole.
      {"123.123.123.1234", "IP格式错误,请重新输入!"},
      {"1.2.3.4\xe3\x80\x80", "IP格式错误,请重新输入!"},  // an ideographic space
  };
  // An accepted address leaves error() empty, so one comparison covers both outcomes. A row that
  // expects "" fails if the address is refused, and the other way round.
  for (const Case& c : cases) EXPECT_EQ(CheckIpText(c.ip).error(), c.message) << "'" << c.ip << "'";
}

TEST(ValidateTarget, ContactsTheAddressAsWrittenInDecimal) {
  Target target;
  // The leading zero must not make the group octal: 010 is ten here, not eight. ValidateTarget
  // writes the plain decimal form back into target.ip, and MakeDeviceTarget then carries that
  // form.
  target.ip = "127.0.0.010";
  target.typeCode = "单元门口机";
  ValidateTarget(target, false);
  EXPECT_EQ(target.error, "");
  EXPECT_EQ(target.ip, "127.0.0.10");
  EXPECT_STREQ(MakeDeviceTarget(target).ip, "127.0.0.10");
  // The type was given by name, and ValidateTarget has replaced it with its code. Wrapping the
  // UTF-16 text in a string compares its characters up to the terminator, not its address.
  EXPECT_EQ(std::u16string(MakeDeviceTarget(target).typeCode), u"2");

  Target bad;
  bad.ip = "127.0.0.300";
  bad.typeCode = "2";
  ValidateTarget(bad, false);
  // ValidateTarget appends the offending text in parentheses to the message that CheckIpText
  // gives, so a row of a list shows what was refused.
  EXPECT_EQ(bad.error, "IP格式错误,请重新输入! (127.0.0.300)");
}

TEST(DeviceTypes, FollowTheDialogsListOrderWithItsGap) {
  // Codes 4 and 5 do not exist, so a list position cannot be turned into a code by adding one:
  // index 2 is "3", but index 3 is "6".
  const char* expected[] = {"1", "2", "3", "6", "7"};
  for (int index = 0; index < 5; ++index) {
    ASSERT_NE(DeviceTypeAt(index), nullptr);
    EXPECT_EQ(DeviceTypeAt(index)->code, expected[index]) << "index " << index;
  }
  EXPECT_EQ(DeviceTypeAt(-1), nullptr);  // nothing selected
  // The five types sit at indexes 0 to 4, so 5 is the first index past the end; it gives null like
  // the negative one.
  EXPECT_EQ(DeviceTypeAt(5), nullptr);
}

TEST(DeviceTypes, AcceptCodesAndTheDialogsNames) {
  const std::pair<const char*, const char*> accepted[] = {
      {"1", "1"}, {"2", "2"}, {"3", "3"}, {"6", "6"}, {"7", "7"},
      {"室内分机", "1"}, {"单元门口机", "2"}, {"别墅机", "3"}, {"保安机", "6"}, {"围墙机", "7"},
  };
  for (const auto& [text, code] : accepted) EXPECT_EQ(DeviceTypeCodeOf(text), std::optional<std::string>(code)) << text;
  // The match is exact: " 2" is not trimmed, "22" does not pass for its first character, and "门口机"
  // is only the tail of a known name. An empty text is no type either; a default has to be applied
  // by the caller.
  for (const char* text : {"", "0", "4", "5", "8", "门口机", " 2", "22"}) EXPECT_FALSE(DeviceTypeCodeOf(text)) << text;
}

TEST(Address, IsComposedLikeTheDialogAndLimitedToFifteenCharacters) {
  Target target;
  target.typeCode = "2";
  EXPECT_EQ(AddressTextOf(target), "2010101010101");  // the dialog's defaults, 13 characters
  EXPECT_EQ(CheckAddress(target).error(), "");

  target.typeCode = "1";
  // The type code comes first, then area, building, unit, room and device number: "1" + "3" + "12"
  // + "1" + "502" + "7" gives "131215027".
  target.address = {"3", "12", "1", "502", "7"};
  EXPECT_EQ(AddressTextOf(target), "131215027");  // as typed: neither filled out nor separated

  target.address = {"", "", "", "", ""};
  EXPECT_EQ(AddressTextOf(target), "1");  // empty fields contribute nothing

  target.address = {"0101", "01", "01", "0101", "01"};  // 1 + 14 = 15 characters: sent whole
  EXPECT_EQ(CheckAddress(target).error(), "");
  // One more character than the fifteen just accepted: 1 + 4 + 2 + 2 + 4 + 3 = 16. The message has
  // to state the length found.
  target.address.deviceNumber = "012";
  EXPECT_NE(CheckAddress(target).error().find("16 characters"), std::string::npos);

  // A letter in any one field is enough for a refusal, and the message names that field so the
  // user knows which one to correct.
  target.address = {"01", "0a", "01", "0101", "01"};
  EXPECT_NE(CheckAddress(target).error().find("building"), std::string::npos);
}

TEST(ParseCsv, ReadsQuotedFieldsLineEndsAndTheByteOrderMark) {
  // The text holds a byte order mark, both CRLF and LF line ends, a comma and doubled quotes
  // inside quotes, a blank line, a line break inside quotes, and a last line without an end. It
  // spans six lines but makes five records.
  const Expected<std::vector<CsvRecord>> csv = ParseCsv("\xEF\xBB\xBFip,type\r\n\"127.0.0.1\",\"a,\"\"b\"\"\"\n\n\"multi\nline\",x\nlast,");
  ASSERT_EQ(csv.error(), "");
  ASSERT_EQ(csv.value().size(), 5u);
  EXPECT_EQ(csv.value()[0].fields, (std::vector<std::string>{"ip", "type"}));
  EXPECT_EQ(csv.value()[1].fields, (std::vector<std::string>{"127.0.0.1", "a,\"b\""}));
  // A blank line stays in the result as a record with one empty field; leaving it out is up to the
  // code that reads the records as a target list.
  EXPECT_EQ(csv.value()[2].fields, (std::vector<std::string>{""}));
  EXPECT_EQ(csv.value()[3].fields, (std::vector<std::string>{"multi\nline", "x"}));
  EXPECT_EQ(csv.value()[3].line, 4u);
  // The comma at the very end of the text still opens a second, empty field.
  EXPECT_EQ(csv.value()[4].fields, (std::vector<std::string>{"last", ""}));
  EXPECT_EQ(csv.value()[4].line, 6u);

  // A quote left open fails the whole parse, because everything after it would otherwise be
  // swallowed into one field.
  EXPECT_NE(ParseCsv("ip\n\"open").error(), "");
}

TEST(ParseCsv, ReadsLfCrlfAndLoneCrLineEndsAlike) {
  struct Case {
    const char* ends;
    std::string text;
    const char* quotedBreak;  // a line break inside quotes is kept as written
  };
  // The same five records are written with each kind of line end. CRLF has to count as one end:
  // taken as two, it would add blank records and push the line numbers up.
  const Case cases[] = {
      {"LF", "ip,type\n127.0.0.1,2\n\n\"a\nb\",x\nlast,1\n", "a\nb"},
      {"CRLF", "ip,type\r\n127.0.0.1,2\r\n\r\n\"a\r\nb\",x\r\nlast,1\r\n", "a\r\nb"},
      {"CR", "ip,type\r127.0.0.1,2\r\r\"a\rb\",x\rlast,1\r", "a\rb"},
      {"CR, no end on the last line", "ip,type\r127.0.0.1,2\r\r\"a\rb\",x\rlast,1", "a\rb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ends);
    const Expected<std::vector<CsvRecord>> csv = ParseCsv(c.text);
    ASSERT_EQ(csv.error(), "");
    ASSERT_EQ(csv.value().size(), 5u);
    const std::vector<std::vector<std::string>> fields = {
        {"ip", "type"}, {"127.0.0.1", "2"}, {""}, {c.quotedBreak, "x"}, {"last", "1"}};
    const std::size_t lines[] = {1, 2, 3, 4, 6};
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(csv.value()[i].fields, fields[i]) << "record " << i;
      EXPECT_EQ(csv.value()[i].line, lines[i]) << "record " << i;
    }
  }
}

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(CsvField("设置成功!"), "设置成功!");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  // Neither an empty field nor a space calls for quotes, and a line is ended with CRLF.
  EXPECT_EQ(CsvLine({"1", "", "x y"}), "1,,x y\r\n");
  // What the writer writes, the reader reads back.
  const std::vector<std::string> fields{"a,b", "\"q\"", " pad ", "two\nlines", ""};
  // The round trip covers a comma, quotes, a line break, an empty last field and outer spaces, so
  // the reader must not trim what it reads.
  EXPECT_EQ(ParseCsv(CsvLine(fields)).value().at(0).fields, fields);
}

// Type "2" stands in for the type option, so a list with no type column, or with an empty type
// cell, still yields valid targets.
TargetRequest Request(bool needsAddress = false) {
  TargetRequest request;
  request.defaultType = "2";
  request.needsAddress = needsAddress;
  return request;
}

TEST(ParseTargetList, TakesColumnsByNameAndReportsEachBadRowByItsLine) {
  const std::string text =
      "Device Type,IP,notes\n"
      "1,127.0.0.1,lobby\n"
      "别墅机,127.0.0.2,\n"
      ",127.0.0.3,empty type takes --type\n"
      "\n"
      "4,127.0.0.4,no such type\n"
      "2,127.0.0.256,a group above 255\n"
      "2,127.0.0,bad shape\n"
      "2,,no ip\n"
      "2,127.0.0.9,x,surplus\n";
  // Bad rows do not fail the list: each comes back as a target with its own error, and the call's
  // own error stays empty. Columns are found by header name whatever their order or letter case.
  // Ten lines less the header and the blank line give eight targets.
  const LoadedTargets loaded = ParseTargetList(text, "b.csv", Request());
  ASSERT_EQ(loaded.error(), "");
  ASSERT_EQ(loaded.value().size(), 8u);
  const auto& t = loaded.value();
  EXPECT_EQ(t[0].ip, "127.0.0.1");
  EXPECT_EQ(t[0].typeCode, "1");
  EXPECT_EQ(t[0].source, "b.csv line 2");
  EXPECT_EQ(t[1].typeCode, "3");
  EXPECT_EQ(t[2].typeCode, "2");
  for (int i : {0, 1, 2}) EXPECT_EQ(t[i].error, "") << i;
  EXPECT_EQ(t[4].error, "IP格式错误,请重新输入! (127.0.0.256)");
  EXPECT_EQ(t[3].source, "b.csv line 6");
  EXPECT_NE(t[3].error.find("device type '4'"), std::string::npos);
  EXPECT_EQ(t[5].error, "IP格式错误,请重新输入! (127.0.0)");
  EXPECT_EQ(t[6].error, "请输入终端IP地址!");
  // This row has four fields under a header of three, so it is refused rather than having its
  // surplus dropped.
  EXPECT_NE(t[7].error.find("4 fields"), std::string::npos);
}

TEST(ParseTargetList, FillsAddressColumnsAndDefaultsOnlyForSetAddress) {
  TargetRequest request = Request(true);
  // A default applies only where the list lacks the column. There is no area column here, so "09"
  // goes into each row, while an empty cell in a column that exists stays empty.
  request.defaultAddress.area = "09";
  const std::string text =
      "设备IP,设备类型,栋,单元,房号,设备编号\n"
      "127.0.0.1,1,12,1,502,7\n"
      "127.0.0.2,2,,,,\n"
      "127.0.0.3,2,01,01,01x,01\n"
      "127.0.0.4,2,0101,0101,0101,01\n";
  const LoadedTargets loaded = ParseTargetList(text, "a.csv", request);
  ASSERT_EQ(loaded.error(), "");
  ASSERT_EQ(loaded.value().size(), 4u);
  // Traced by field: "1" + "09" + "12" + "1" + "502" + "7".
  EXPECT_EQ(AddressTextOf(loaded.value()[0]), "1091215027");  // area from --area: the list has no such column
  EXPECT_EQ(AddressTextOf(loaded.value()[1]), "209");           // empty cells contribute nothing
  EXPECT_NE(loaded.value()[2].error.find("room"), std::string::npos);
  // Each field is digits only, but together they make 1 + 2 + 4 + 4 + 4 + 2 = 17 characters, over
  // the limit of fifteen.
  EXPECT_NE(loaded.value()[3].error.find("characters"), std::string::npos);

  // Without set-address the address columns are not looked at.
  const LoadedTargets plain = ParseTargetList(text, "a.csv", Request(false));
  // The same text passes in full, including the rows with "01x" and with seventeen characters,
  // which were refused above.
  for (const Target& target : plain.value()) EXPECT_EQ(target.error, "") << target.source;
}

TEST(ParseTargetList, RefusesASecondRowForTheSameTerminal) {
  const std::string text =
      "ip\n127.0.0.10\n127.0.0.11\n127.0.0.010\n127.0.0.300\n127.0.0.11\n127.0.0.12\n";
  const LoadedTargets loaded = ParseTargetList(text, "d.csv", Request());
  ASSERT_EQ(loaded.error(), "");
  ASSERT_EQ(loaded.value().size(), 6u);
  const char* errors[] = {"", "", "duplicate of line 2", "IP格式错误,请重新输入! (127.0.0.300)",
                          "duplicate of line 3", ""};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(loaded.value()[i].error, errors[i]) << "row " << i + 1;
}

// A targets file in the system's temporary folder, removed when the object goes.
struct TempListFile {
  explicit TempListFile(const std::string& text)
      : path((std::filesystem::temp_directory_path() / "halvane_fleet_targets_test.csv").string()) {
    // The unnamed stream is closed at the end of this statement, so the text is on disk before a
    // test loads it. Binary mode keeps line ends as given, which the CR and CRLF cases depend on.
    std::ofstream(path, std::ios::binary) << text;
  }
  ~TempListFile() { std::filesystem::remove(path); }
  std::string path;
};

TEST(LoadTargets, NamesTheOptionThatAnAddressDuplicates) {
  TempListFile list("ip\n127.0.0.5\n");
  TargetRequest request = Request();
  request.ips = {"127.0.0.005"};
  request.targetsFile = list.path;
  const LoadedTargets loaded = LoadTargets(request);
  ASSERT_EQ(loaded.value().size(), 2u);
  EXPECT_EQ(loaded.value()[0].error, "");
  EXPECT_EQ(loaded.value()[1].error, "duplicate of --ip #1");
}

TEST(ParseTargetList, RefusesAListItCannotRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "no header row"},
      {"\n\n", "no header row"},
      {"type,area\n2,01\n", "no ip column"},
      {"ip,IP\n127.0.0.1,127.0.0.2\n", "named twice"},
      {"ip\n\"127.0.0.1\n", "not closed"},
  };
  // These faults concern the list as a whole, so they land in the call's error and not in a
  // target's. "ip" and "IP" clash because header names ignore letter case.
  for (const auto& [text, why] : cases) {
    const LoadedTargets loaded = ParseTargetList(text, "t.csv", Request());
    EXPECT_NE(loaded.error().find(why), std::string::npos) << text << " -> " << loaded.error();
  }
}

TEST(ParseTargetList, ReadsAListSavedWithCrLineEnds) {
  const LoadedTargets loaded = ParseTargetList("ip,type\r127.0.0.1,2\r127.0.0.2,室内分机\r", "mac.csv", Request());
  ASSERT_EQ(loaded.error(), "");
  ASSERT_EQ(loaded.value().size(), 2u);
  EXPECT_EQ(loaded.value()[0].ip, "127.0.0.1");
  EXPECT_EQ(loaded.value()[0].source, "mac.csv line 2");
  EXPECT_EQ(loaded.value()[1].ip, "127.0.0.2");
  EXPECT_EQ(loaded.value()[1].typeCode, "1");
  EXPECT_EQ(loaded.value()[1].source, "mac.csv line 3");
}

TEST(LoadTargets, SaysWhyAListHoldsNoTerminals) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ": empty (no header row, no terminal rows)"},
      {"\xEF\xBB\xBF", ": empty (no header row, no terminal rows)"},
      {"\r\n\r\n", ": only blank lines (no header row, no terminal rows)"},
      {"ip,type\r\n", ": no terminal rows (only a header)"},
      {"ip,type\n\n,\n", ": no terminal rows (only a header)"},
      {"ip,type", ": no terminal rows (only a header)"},
  };
  // A byte order mark alone counts as an empty file, and a row of nothing but commas as no
  // terminal. The message starts with the file's path, and the whole load fails although a valid
  // address was named as an option.
  for (const auto& [text, why] : cases) {
    TempListFile list(text);
    TargetRequest request = Request();
    request.ips = {"127.0.0.5"};  // named terminals do not make up for an empty list
    request.targetsFile = list.path;
    EXPECT_EQ(LoadTargets(request).error(), list.path + why) << "'" << text << "'";
  }
}

TEST(LoadTargets, PutsTheIpOptionsFirstAndReportsAMissingFile) {
  TargetRequest request = Request();
  request.ips = {"127.0.0.5", "1.2.3"};
  LoadedTargets loaded = LoadTargets(request);
  ASSERT_EQ(loaded.value().size(), 2u);
  EXPECT_EQ(loaded.value()[0].source, "--ip #1");
  EXPECT_EQ(loaded.value()[1].source, "--ip #2");
  // A malformed address given as an option is an error of that one target; the load itself still
  // succeeds. Below, a file that cannot be opened fails the load.
  EXPECT_NE(loaded.value()[1].error, "");

  request.targetsFile = "/nonexistent/targets.csv";
  EXPECT_NE(LoadTargets(request).error().find("cannot be read"), std::string::npos);
}

TEST(MakeDeviceTarget, CarriesTheIpTextAndTheCodeAsUtf16) {
  Target target;
  target.ip = "127.0.0.1";
  target.typeCode = "7";
  const DeviceTarget device = MakeDeviceTarget(target);
  EXPECT_STREQ(device.ip, "127.0.0.1");
  EXPECT_EQ(device.typeCode[0], u'7');
  // A one-character code must be followed by a terminator, since the code is read as a terminated
  // string.
  EXPECT_EQ(device.typeCode[1], u'\0');
}

}  // namespace
