// Live progress on the installer's terminal, overall and per terminal: the bytes of file transfers, or the
// exchanges of a card job, and their rate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "byte_text.h"

namespace cli {

class ProgressBoard {
 public:
  enum class Style { Off, OneLine, Lines };  // Lines redraws a block with ANSI cursor movement
  enum class Unit { Bytes, Exchanges };      // what is counted: a file's bytes, or a card job's exchanges

  ProgressBoard(std::ostream& out, Style style);
  ~ProgressBoard();
  ProgressBoard(const ProgressBoard&) = delete;
  ProgressBoard& operator=(const ProgressBoard&) = delete;

  // Starts drawing for `targets` transfers of `bytesEach` bytes each. When no drawing thread can be had,
  // nothing is drawn and everything else goes on.
  void Begin(std::string label, std::size_t targets, std::int64_t bytesEach);
  // The same with each terminal's own total (totals: one per terminal) in the unit given.
  void Begin(std::string label, std::vector<std::int64_t> totals, Unit unit);
  void Started(std::size_t index, const std::string& ip);
  void Advanced(std::size_t index, std::int64_t sent);
  void Finished(std::size_t index, bool succeeded);
  // Stops drawing and clears what was drawn.
  void End();

  // What would be drawn now, one string per line.
  std::vector<std::string> Lines() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Transfer {
    std::string ip;
    std::int64_t total = 0;
    std::int64_t sent = 0;
    Clock::time_point started;
    bool active = false;
  };

  void Draw(bool final);
  void RenderLoop();

  std::ostream& out_;
  const Style style_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread renderer_;
  bool running_ = false;
  std::string label_;
  Unit unit_ = Unit::Bytes;
  std::int64_t total_ = 0;
  std::size_t targets_ = 0;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  std::int64_t bytesSent_ = 0;
  Clock::time_point begun_;
  std::vector<Transfer> transfers_;
  std::size_t linesDrawn_ = 0;  // Lines: lines of the last block; OneLine: its width in bytes
};

}  // namespace cli
