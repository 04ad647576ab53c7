// The TCP ports on which a terminal is reached: 34918 and 34945 unless a simulated terminal elsewhere is used.
#pragma once

#include <cstdint>

namespace protocol {

struct TerminalPorts {
  std::uint16_t command = 34918;  // binary command protocol
  std::uint16_t message = 34945;  // XML message protocol
};

// Process-wide; the tool never changes them. Tests and the command-line tool point them at a simulator.
void SetTerminalPorts(TerminalPorts ports);
TerminalPorts GetTerminalPorts();

}  // namespace protocol
