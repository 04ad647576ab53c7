// The fleet window's words for the as-built record: Chinese column titles, states, operations, steps and
// their outcomes as the list shows them, "第2行", and local time with its offset from UTC.
#pragma once

#include "report_words.h"

ReportWords WindowReportWords();
