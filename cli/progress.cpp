// Drawing of transfer progress on a background thread, a few times a second, never on a redirected stream.
#include "progress.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace cli {

namespace {

// Keeps the counts of a running job and redraws them from a background thread. Begin sets the
// totals and starts the thread; Started, Advanced and Finished then update one transfer by its
// index, and End stops the thread and wipes the display. The mutex guards the counts and the
// running flag, and RenderLoop lets go of it while it draws, because Lines takes it again. With
// Style::Off no thread starts, but the counts are still kept and Lines still works.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
// With the summary above and the "more" line below, a block has at most ten lines. Cursor movement
// cannot reach lines that have scrolled off the screen, so the block must stay short.
constexpr std::size_t kMaxTransferLines = 8;

double Seconds(std::chrono::steady_clock::duration span) { return std::chrono::duration<double>(span).count(); }

std::string Amount(ProgressBoard::Unit unit, double count) {
  return unit == ProgressBoard::Unit::Bytes ? FormatBytes(count) : fmt::format("{:.0f}", count);
}

std::string Rate(ProgressBoard::Unit unit, double count, double seconds) {
  // Just after a start the elapsed time is near zero, and dividing by it would give a huge or
  // infinite rate.
  return seconds > 0.05 ? Amount(unit, count / seconds) + "/s" : std::string("-");
}

}  // namespace

ProgressBoard::ProgressBoard(std::ostream& out, Style style) : out_(out), style_(style) {}

// A std::thread that is still joinable when destroyed ends the program, so the destructor stops
// it. After an earlier End this does nothing.
ProgressBoard::~ProgressBoard() { End(); }

void ProgressBoard::Begin(std::string label, std::size_t targets, std::int64_t bytesEach) {
  Begin(std::move(label), std::vector<std::int64_t>(targets, bytesEach), Unit::Bytes);
}

void ProgressBoard::Begin(std::string label, std::vector<std::int64_t> totals, Unit unit) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    label_ = std::move(label);
    unit_ = unit;
    targets_ = totals.size();
    transfers_.assign(targets_, Transfer{});
    total_ = 0;
    for (std::size_t i = 0; i < targets_; ++i) {
      transfers_[i].total = totals[i];
      total_ += totals[i];
    }
    begun_ = Clock::now();
    if (style_ == Style::Off || running_) return;
    // Set before the thread exists, because RenderLoop leaves at once when it finds the flag
    // false. The lock's scope ends here since the handler below locks the same mutex again.
    running_ = true;
  }
  try {
    renderer_ = std::thread([this] { RenderLoop(); });
  } catch (const std::system_error&) {
    // No thread for the display: the run goes on without it, and its results are printed as ever.
    std::lock_guard<std::mutex> lock(mutex_);
    // With the flag cleared, End returns early and does not join a thread that never started.
    running_ = false;
  }
}

void ProgressBoard::Started(std::size_t index, const std::string& ip) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= transfers_.size()) return;
  transfers_[index].ip = ip;
  transfers_[index].started = Clock::now();
  transfers_[index].active = true;
}

void ProgressBoard::Advanced(std::size_t index, std::int64_t sent) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= transfers_.size()) return;
  // sent is the transfer's running total, not an increment, so only the difference is added:
  // reports of 1000 and then 2500 add 1000 and 1500.
  bytesSent_ += sent - transfers_[index].sent;
  transfers_[index].sent = sent;
}

void ProgressBoard::Finished(std::size_t index, bool succeeded) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= transfers_.size()) return;
  transfers_[index].active = false;
  // A failed transfer counts as done as well as failed, so done can reach the number of targets
  // whatever the results.
  ++done_;
  if (!succeeded) ++failed_;
}

void ProgressBoard::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
    running_ = false;
  }
  wake_.notify_all();
  // Joined without the lock, since the renderer must take the mutex to wake and leave. The last
  // Draw comes after the join, so two threads never write to the stream or linesDrawn_ at once.
  renderer_.join();
  Draw(true);
}

std::vector<std::string> ProgressBoard::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  const double total = static_cast<double>(total_);
  const char* what = unit_ == Unit::Bytes ? "sent" : "exchanges";
  // Counted before the loop so that the "more" line knows the remainder: with 11 active, 8 are
  // listed and 3 are left.
  std::size_t active = 0;
  for (const Transfer& transfer : transfers_) active += transfer.active ? 1 : 0;
  std::vector<std::string> lines;
  lines.push_back(fmt::format("{}: {}/{} done, {} failed, {} sending; {} of {} {}, {}", label_, done_, targets_,
                              failed_, active, Amount(unit_, static_cast<double>(bytesSent_)), Amount(unit_, total),
                              what, Rate(unit_, static_cast<double>(bytesSent_), Seconds(now - begun_))));
  if (style_ != Style::Lines) return lines;
  std::size_t shown = 0;
  for (const Transfer& transfer : transfers_) {
    if (!transfer.active) continue;
    if (shown == kMaxTransferLines) {
      lines.push_back(fmt::format("  … and {} more", active - shown));
      break;
    }
    // An empty transfer counts as complete, which also avoids dividing by zero; 250 of 1000 gives
    // 25.0%.
    const double percent =
        transfer.total > 0 ? 100.0 * static_cast<double>(transfer.sent) / static_cast<double>(transfer.total) : 100.0;
    lines.push_back(fmt::format("  {:<15} {:5.1f}%  {} of {}  {}", transfer.ip, percent,
                                Amount(unit_, static_cast<double>(transfer.sent)),
                                Amount(unit_, static_cast<double>(transfer.total)),
                                Rate(unit_, static_cast<double>(transfer.sent), Seconds(now - transfer.started))));
    ++shown;
  }
  return lines;
}

void ProgressBoard::Draw(bool final) {
  // The final draw has no lines, so both styles only erase what they drew before.
  const std::vector<std::string> lines = final ? std::vector<std::string>{} : Lines();
  std::string text;
  if (style_ == Style::Lines) {
    // Back to the top of the previous block, clear it, draw the new one.
    if (linesDrawn_ > 0) text += fmt::format("\x1b[{}F", linesDrawn_);
    text += "\x1b[J";
    for (const std::string& line : lines) text += line + "\n";
    linesDrawn_ = lines.size();
  } else {
    // Without cursor control: overwrite the one line, padding over what the last one left.
    const std::string line = lines.empty() ? std::string() : lines.front();
    text += "\r" + line;
    // A carriage return erases nothing: if the last line had 40 bytes and this one has 34, 6
    // blanks cover the rest.
    if (line.size() < linesDrawn_) text += std::string(linesDrawn_ - line.size(), ' ');
    if (final) text += "\r";
    linesDrawn_ = line.size();
  }
  out_ << text << std::flush;
}

void ProgressBoard::RenderLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (running_) {
    // The wait comes before the first drawing, so a job that ends within the interval shows no
    // progress. The predicate ignores false wake-ups and lets End cut the wait short.
    wake_.wait_for(lock, kRedrawInterval, [this] { return !running_; });
    if (!running_) break;
    lock.unlock();
    Draw(false);
    lock.lock();
  }
}

}  // namespace cli
