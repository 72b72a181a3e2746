#include "cli/own_program_run.h"

// The Windows build starts no child processes yet: the run is reported as
// not started, and the support bundle's transcripts say so.
OwnProgramRun RunOwnProgram(const std::vector<std::string>&, const std::vector<std::string>&) { return {}; }
