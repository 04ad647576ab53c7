// The journal of a job, all of it that a front end uses: what a journal keeps of its job (journal_job.h),
// reading it (journal_reader.h), writing it (journal_writer.h), resuming its job (journal_resume.h), and
// where journals live and what they are called (journal_folder.h). The format itself is journal_format.h's.
#pragma once

#include "journal_folder.h"
#include "journal_job.h"
#include "journal_reader.h"
#include "journal_resume.h"
#include "journal_writer.h"
