// The packing pipeline: one run of the tool over a release directory.
#pragma once

namespace romfold {

// Runs the stages in their fixed order and stops at the first failure, for
// the command line of command_line.h. Returns the process status: 0 on
// success (and for --help and --version), -1 on any failure.
int run_pipeline(int argc, char** argv);

}  // namespace romfold
