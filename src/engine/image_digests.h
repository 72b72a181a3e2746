#pragma once
// The SHA-256 of what a job writes to each module, for its record: a site
// that collects the records can tell which bytes each instrument's flash
// holds, not only which version it reports.

#include "firmware/check_list.h"
#include "session/job_outcome.h"

// Each checked module's account gets the digest of the bytes its slot holds
// now, as the job will send them: the store's own digest for an image used
// in place (verified before the job, VerifyProgramImages), else computed
// (a package rebuilt from the chosen roles, a package or header file).
void NoteImageDigests(JobOutcome& outcome, const CheckList& list);
