// Runs a built program as a child process and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace romfold::test {

struct ProgramResult {
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
    int status = -1;  // exit status 0..255, or 1000 + signal number when killed (see below on Windows)
};

// A Windows program's 32-bit exit code as `status`: the -1 (0xFFFFFFFF) with
// which the tools fail is 255, as a Linux parent sees it, so that one
// expectation serves both systems; 0 to 254 stay; any other code, 255 among
// them, is 1000 + the code, so that it can never pass for -1.
constexpr int windows_exit_status(unsigned long code) {
    if (code == 0xFFFFFFFFul) return 255;
    return code < 255 ? static_cast<int>(code) : 1000 + static_cast<int>(code & 0x7FFFFFFF);
}

// `text` with every "/" turned into the separator with which the programs
// join a directory and a file name on this platform ("\\" on Windows), for
// expected output that names paths.
std::string native(std::string text);

// Where the program's standard output goes: captured into `out`, or to a
// file open for reading only, so that every write to it fails (as on a full
// disk or a closed pipe, on every system); `out` then stays empty.
enum class StandardOutput { captured, unwritable };

// Runs `program` with `args` (argv[1...]) in the directory `cwd`, with the
// environment of the test plus `extra_env` entries "NAME=value".
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                          const std::vector<std::string>& extra_env = {},
                          StandardOutput output = StandardOutput::captured);

// A program started and left running. Its standard output is a pipe that
// only finish() reads: once the pipe is full the program waits in its next
// write, so that a test can act while a run is under way and then let it
// finish. Standard error is collected as by run_program.
class StartedProgram {
public:
    StartedProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& extra_env = {});
    ~StartedProgram();  // finishes the program if finish() was not called
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // Reads the program's output to its end and waits for it to exit.
    ProgramResult finish();

private:
    struct Child;
    Child* child_;
};

}  // namespace romfold::test
