// The TCP ports on which a terminal is reached: 34918 and 34945 unless a simulated terminal elsewhere is used.
#pragma once

#include <cstdint>
#include <optional>

namespace protocol {

// A terminal's own ports.
inline constexpr std::uint16_t kCommandPort = 34918;  // binary command protocol
inline constexpr std::uint16_t kMessagePort = 34945;  // XML message protocol

struct TerminalPorts {
  std::uint16_t command = kCommandPort;
  std::uint16_t message = kMessagePort;
};

// Process-wide; the tool never changes them. Tests and the command-line tool point them at a simulator.
void SetTerminalPorts(TerminalPorts ports);
// The ports of this thread's exchanges: its ScopedTerminalPorts' while one lives, else the process-wide ones.
TerminalPorts GetTerminalPorts();

// While one lives, the exchanges its thread runs reach terminals on these ports instead of the process-wide
// ones: a job resumed in the tool keeps the ports it began with, while the dialog beside it keeps its own.
// Nothing changes for an empty one. It belongs to the thread, so the protocol
// functions keep their signatures; nested ones restore the outer.
class ScopedTerminalPorts {
 public:
  explicit ScopedTerminalPorts(const std::optional<TerminalPorts>& ports);
  ~ScopedTerminalPorts();
  ScopedTerminalPorts(const ScopedTerminalPorts&) = delete;
  ScopedTerminalPorts& operator=(const ScopedTerminalPorts&) = delete;

 private:
  friend TerminalPorts GetTerminalPorts();
  std::optional<TerminalPorts> ports_;
  const ScopedTerminalPorts* outer_;
};

}  // namespace protocol
