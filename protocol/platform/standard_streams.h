// The standard input, output and error of a program started with some of them closed.
#pragma once

namespace platform {

// Opens each of standard input, output and error that is closed on the null device. Call first thing in
// main, before any file or socket is opened: the system hands out the lowest free descriptor, so a journal
// or log opened while descriptor 1 or 2 is closed would become standard output or error, and the table or
// a notice would be written into it.
void OpenClosedStandardStreams();

}  // namespace platform
