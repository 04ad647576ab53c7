// The little the tool needs from the console it runs in, behind one portable interface.
#pragma once

#include <string>
#include <vector>

namespace cli::console {

enum class Stream { In, Out, Err };

// True when the stream is an interactive console or terminal, false when redirected to a file or pipe.
bool IsTerminal(Stream stream);

// Makes the console show UTF-8 text (Out and Err); true when it also understands ANSI cursor movement.
bool PrepareConsole(Stream stream);

// The program's arguments as UTF-8, whatever the platform's own encoding of them.
std::vector<std::string> Arguments(int argc, char** argv);

}  // namespace cli::console
