// Folding a journal's records, in order, into what the job did, and counting how far the job is by them: the
// reader's part for each kind of record, kept apart from reading the text.
#pragma once

#include <cstddef>

#include "journal_format.h"
#include "journal_reader.h"

// The contents of a journal that holds only its header.
JournalContents FreshContents(const JournalHeader& header);
// One more record (not the header): line lineNumber, of kind. Throws std::runtime_error with the line's fault.
void FoldRecord(JournalContents& contents, const Json& line, RecordKind kind, std::size_t lineNumber);
// Once the last record is folded: a commission's targets with every step done count as done.
void FinishContents(JournalContents& contents);
// How far the job is, by what was folded (finished).
JobCounts CountsOf(const JournalContents& contents);
