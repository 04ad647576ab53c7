// Giving up on a job: its journal taken off the list of unfinished jobs, every line of it kept.
#pragma once

#include <string>

#include "expected.h"

// The subfolder of the journal folder that dismissed journals move into. A move, rather than a new suffix,
// keeps each file's name and its .journal ending, so that resume and the window's file picker still take it
// by its path; and the listing never reads subfolders, so nothing else has to know about it.
inline constexpr const char* kDismissedFolderName = "dismissed";

// Moves path, a journal of folder, into folder's dismissed subfolder under its own name. Hands back where it
// is now; or, with nothing changed, why not: no such file, not a journal (a *.journal file, whether or not
// it can be read: one that cannot is listed too), not in folder, dismissed already, held by a running job,
// its name taken in the subfolder, or the system's reason.
protocol::Expected<std::string> DismissJournal(const std::string& folder, const std::string& path);
