// Opening the tool's files. Each routine prints one line of its own when it
// fails and returns a status; the caller then prints a message naming the file.
//
// Where the system gave a reason for a failure, the line "romfold: PATH:
// REASON" follows on standard error (report_reason), for these routines and
// for the stages' reads, writes and closes alike: standard output keeps the
// tool's own words, which name no reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace romfold {

enum OpenStatus : int {
    open_ok = 0,
    open_bad_arguments = 1,
    open_failed = 2,
    open_seek_failed = 3,
    open_position_failed = 4,
    open_too_large = 5,  // 4 GB or more
};

// Opens `path` for binary reading, measures it and leaves it positioned at its
// first byte. On 0 the caller owns *stream and *size holds the file's size; on
// any other status no stream is left open and *stream must not be used.
int OpenForReading(const char* path, std::FILE** stream, std::uint32_t* size);

// Creates (or truncates) `path` for binary writing. On 0 the caller owns *stream.
int OpenForWriting(const char* path, std::FILE** stream);

// Prints "romfold: PATH: REASON" on standard error, after what standard output
// holds so far; nothing when `reason` is empty (system_error_text() of the
// call that failed).
void report_reason(const char* path, const std::string& reason);

// A stage's failure of a call on `path`: the message (`format` with the path)
// on standard output, then the system's reason for the call on standard
// error. Returns -1, the pipeline's status.
int fail_on_file(const char* format, const char* path);

}  // namespace romfold
