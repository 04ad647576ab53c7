// The card reader on real COM ports (pseudo-terminal pairs under Wine), typing into a focused edit.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process_threads.h"
#include "serial_card_reader.h"
#include "test_ports.h"
#include "typing_window.h"

namespace {

// Runs a real SerialCardReader against mapped COM ports and checks the digits that reach a focused
// window. A test writes bytes through a PortFeed, the reader thread turns them into key presses,
// and the fixture pumps the window until the expected text appears or time runs out. Counts of
// threads and port openers, taken before a reader starts and again after it ends, show whether its
// thread and handle are gone.
constexpr DWORD kTypingWaitMs = 3000;
// Long enough for many 5 ms polls: anything the reader would type shows up within it.
constexpr DWORD kQuietMs = 300;

int ThreadsOfThisProcess() { return ThreadCountOf(GetCurrentProcessId()); }

// Splits at white space so that flags can be matched as whole words.
std::set<std::string> Words(const std::string& text) {
  std::istringstream stream(text);
  std::set<std::string> words;
  for (std::string word; stream >> word;) words.insert(word);
  return words;
}

class SerialReaderTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs without focus or a
  // mapped port.
  void SetUp() override {
    ASSERT_TRUE(window.IsReady()) << "the test window did not get the keyboard focus";
    ASSERT_TRUE(feed.IsOpen()) << "COM" << kMainPort << " is not mapped to a pseudo terminal; use run_serial_tests.sh";
  }

  void StartReading() {
    ASSERT_TRUE(reader.OpenPort(kMainPort));
    ASSERT_TRUE(reader.StartReader());
  }

  void Feed(const std::vector<unsigned char>& bytes) { ASSERT_TRUE(feed.Write(bytes.data(), bytes.size())); }

  // Compares everything typed since the last Clear, not just the newest word. The extra quiet
  // period after the match catches surplus keys that a check at the first match would miss.
  void ExpectTyped(const std::wstring& text) {
    EXPECT_TRUE(window.WaitForText(text, kTypingWaitMs)) << "typed so far: " << testing::PrintToString(window.Text());
    window.Pump(kQuietMs);
    EXPECT_EQ(window.Text(), text) << "something was typed after the digits";
  }

  TypingWindow window;
  PortFeed feed{kMainPort};
  SerialCardReader reader;  // declared last: its reader ends before the window goes
};

struct WordCase {
  const char* what;
  std::vector<unsigned char> bytes;
  const wchar_t* typed;
};

// The first byte weighs least: 01 02 03 04 is 0x04030201, or 67305985. One reader serves all the
// cases, and each feeds whole words, so no leftover bytes shift the next case.
TEST_F(SerialReaderTest, TypesEveryWordAsItsDecimalDigitsLeastSignificantByteFirst) {
  const WordCase cases[] = {
      {"ascending bytes", {0x01, 0x02, 0x03, 0x04}, L"67305985"},
      {"largest word, ten digits", {0xFF, 0xFF, 0xFF, 0xFF}, L"4294967295"},
      {"zero, one digit", {0x00, 0x00, 0x00, 0x00}, L"0"},
      {"line and flow-control bytes pass untouched", {0x0D, 0x0A, 0x11, 0x13}, L"319883789"},
      {"two words in one write, nothing between them",
       {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF},
       L"673059854294967295"},
  };
  StartReading();
  for (const WordCase& wordCase : cases) {
    SCOPED_TRACE(wordCase.what);
    window.Clear();
    Feed(wordCase.bytes);
    ExpectTyped(wordCase.typed);
  }
}

TEST_F(SerialReaderTest, IncompleteWordWaitsForItsFourthByteWithoutResynchronising) {
  StartReading();
  Feed({0x01, 0x02, 0x03});
  // The reader issues no read until four bytes are queued, so these three stay in the port's
  // queue.
  window.Pump(kQuietMs);
  EXPECT_EQ(window.Text(), L"") << "typed from three bytes";

  Feed({0x04});
  ExpectTyped(L"67305985");

  // Six bytes: one word now, the other two wait to become the first half of the next word.
  Feed({0x05, 0x06, 0x07, 0x08, 0x09, 0x0A});
  // The window is not cleared, so 0x08070605 = 134678021 follows the first number.
  ExpectTyped(L"67305985134678021");
  Feed({0x0B, 0x0C});
  // The waiting 09 0A joins 0B 0C as 0x0C0B0A09 = 202050057.
  ExpectTyped(L"67305985134678021202050057");
}

TEST_F(SerialReaderTest, StoppedReaderHasEndedAndTypesNothingUntilStartedAgain) {
  // The baseline covers whatever threads the process already has, so only the difference of one
  // counts.
  const int threadsBefore = ThreadsOfThisProcess();
  StartReading();
  EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore + 1);
  // The handle of the running thread makes this call return false before it creates anything; the
  // unchanged count confirms it.
  EXPECT_FALSE(reader.StartReader()) << "a second reader was started";
  EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore + 1);

  reader.StopReader();
  EXPECT_FALSE(reader.IsReading());
  EXPECT_TRUE(reader.IsPortOpen());
  // StopReader waits for the thread to end, so the count can be compared at once.
  EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore) << "the reader thread still runs after StopReader";

  Feed({0x01, 0x02, 0x03, 0x04});
  window.Pump(kQuietMs);
  EXPECT_EQ(window.Text(), L"") << "typed after StopReader";

  // The word stayed queued on the open port; a new reader picks it up.
  ASSERT_TRUE(reader.StartReader());
  ExpectTyped(L"67305985");
}

TEST_F(SerialReaderTest, DestroyingARunningReaderEndsItAndReleasesThePort) {
  const int threadsBefore = ThreadsOfThisProcess();
  const int openersBefore = PtyOpenerCount(kMainPort);
  ASSERT_GE(openersBefore, 0) << "pty_probe.sh gave no answer";
  {
    // The inner scope runs the destructor before the checks below: it ends the thread first, then
    // closes the port.
    SerialCardReader running;
    ASSERT_TRUE(running.OpenPort(kMainPort));
    ASSERT_TRUE(running.StartReader());
    EXPECT_GT(PtyOpenerCount(kMainPort), openersBefore);
  }
  EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore) << "the reader thread outlived its reader";
  EXPECT_EQ(PtyOpenerCount(kMainPort), openersBefore) << "the port stayed open";
  Feed({0x01, 0x02, 0x03, 0x04});
  window.Pump(kQuietMs);
  EXPECT_EQ(window.Text(), L"") << "typed after the reader was destroyed";
}

TEST_F(SerialReaderTest, StoppingOneReaderLeavesAnotherReaderOnItsOwnPortRunning) {
  PortFeed otherFeed(kFirstPort);
  ASSERT_TRUE(otherFeed.IsOpen());
  SerialCardReader other;
  ASSERT_TRUE(other.OpenPort(kFirstPort));
  ASSERT_TRUE(other.StartReader());
  StartReading();

  // Each reader has its own stop flag and thread. The word is then fed to the other port but lands
  // in the same window, so the shared ExpectTyped still applies.
  reader.StopReader();
  EXPECT_TRUE(other.IsReading());
  const unsigned char word[] = {0x01, 0x02, 0x03, 0x04};
  ASSERT_TRUE(otherFeed.Write(word));
  ExpectTyped(L"67305985");
  other.ClosePort();
}

// Wine does not refuse a second opener of a serial device, so a port held by another program cannot
// be staged here; an absent port takes the same path.
TEST_F(SerialReaderTest, AbsentPortDoesNotOpenAndTheReaderOfThePortBeforeHasEnded) {
  const int openersBefore = PtyOpenerCount(kMainPort);
  StartReading();
  // OpenPort closes the old port before trying the new one, so a failed open leaves neither the
  // earlier reader nor its handle.
  EXPECT_FALSE(reader.OpenPort(kMissingPort));
  EXPECT_FALSE(reader.IsPortOpen());
  EXPECT_FALSE(reader.IsReading()) << "the reader of the port opened before still runs";
  EXPECT_EQ(PtyOpenerCount(kMainPort), openersBefore) << "the port opened before stayed open";
  Feed({0x01, 0x02, 0x03, 0x04});
  window.Pump(kQuietMs);
  EXPECT_EQ(window.Text(), L"");
}

TEST_F(SerialReaderTest, PortsOneToTenOpenAt115200BaudEightBitsNoParityOneStopBit) {
  // Samples three ports, reusing the fixture's reader for each.
  for (int port : {kFirstPort, kMainPort, kLastPort}) {
    SCOPED_TRACE("COM" + std::to_string(port));
    ASSERT_FALSE(PortPtyPath(port).empty()) << "the runner did not map this port";
    PortFeed portFeed(port);
    ASSERT_TRUE(portFeed.IsOpen());
    ASSERT_TRUE(reader.OpenPort(port));
    ASSERT_TRUE(reader.StartReader());

    // The settings are read while the reader still holds the port open, so they show what OpenPort
    // configured.
    const std::string settings = PtyLineSettings(port);
    ASSERT_FALSE(settings.empty()) << "stty gave no answer";
    EXPECT_NE(settings.find("speed 115200 baud"), std::string::npos) << settings;
    const std::set<std::string> flags = Words(settings);
    // A leading minus means the flag is off: no parity, and one stop bit rather than two. Whole
    // words matter, since a search for a bare flag would also match its negated form.
    for (const char* flag : {"cs8", "-parenb", "-cstopb"}) EXPECT_EQ(flags.count(flag), 1u) << flag << " in " << settings;

    window.Clear();
    // 0x001C037F is 1835903. The bytes 7F, 03 and 1C are control characters that a terminal line
    // may act on, so the full number shows they came through as data.
    const unsigned char word[] = {0x7F, 0x03, 0x1C, 0x00};
    ASSERT_TRUE(portFeed.Write(word));
    ExpectTyped(L"1835903");
    // Ends the reader and frees the port before this pass's feed goes out of scope.
    reader.ClosePort();
  }
}

}  // namespace
