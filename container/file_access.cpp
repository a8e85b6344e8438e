/*
 * Opens the tool's source and destination streams through the stream table and reports each
 * failure in two parts: the routine's own line on standard output, then the system's reason on
 * standard error. Each failing path takes the reason first, closes any stream it opened and
 * returns its own status.
 */
#include "container/file_access.h"

#include "container/stream_ops.h"
#include "platform/system_error.h"

namespace romfold {

void report_reason(const char* path, const std::string& reason) {
    if (reason.empty()) return;
    // Flushing standard output first keeps the tool's line ahead of the reason when both streams
    // reach one terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "romfold: %s: %s\n", path, reason.c_str());
}

int fail_on_file(const char* format, const char* path) {
    // The reason is taken before printf, which may change the system's error state, so it still
    // describes the failed call.
    const std::string reason = system_error_text();
    std::printf(format, path);
    report_reason(path, reason);
    return -1;
}

namespace {

// The helper's own line, then the system's reason for the call that failed.
int fail(const char* path, int status, const char* line) {
    const std::string reason = system_error_text();
    std::printf("%s", line);
    report_reason(path, reason);
    return status;
}

}  // namespace

int OpenForReading(const char* path, std::FILE** stream, std::uint32_t* size) {
    if (path == nullptr || stream == nullptr || size == nullptr) {
        std::printf("OpenForReading: bad arguments\n");
        return open_bad_arguments;
    }
    *stream = stream_open(path, "rb");
    if (*stream == nullptr) return fail(path, open_failed, "OpenForReading: fopen() failed\n");
    if (stream_seek(*stream, 0, SEEK_END) != 0) {
        const int status = fail(path, open_seek_failed, "OpenForReading: fseek() failed\n");
        stream_close(*stream);
        return status;
    }
    const std::int64_t end = stream_tell(*stream);
    if (end < 0) {
        const int status = fail(path, open_position_failed, "OpenForReading: fgetpos() failed\n");
        stream_close(*stream);
        return status;
    }
    // A size needing more than 32 bits is rejected: 4 GB exactly (2^32) shifts to 1, since the
    // size is returned as a uint32_t.
    if ((static_cast<std::uint64_t>(end) >> 32) != 0) {
        std::printf("Files longer than 4GB are not supported\n");
        stream_close(*stream);
        return open_too_large;
    }
    *size = static_cast<std::uint32_t>(end);
    // Measuring left the position at the end; rewinding makes the first read start at byte 0.
    if (stream_seek(*stream, 0, SEEK_SET) != 0) {
        const int status = fail(path, open_seek_failed, "OpenForReading: fseek() failed\n");
        stream_close(*stream);
        return status;
    }
    return open_ok;
}

int OpenForWriting(const char* path, std::FILE** stream) {
    if (path == nullptr || stream == nullptr) {
        std::printf("OpenForWriting: bad arguments\n");
        return open_bad_arguments;
    }
    *stream = stream_open(path, "wb");
    if (*stream == nullptr) return fail(path, open_failed, "OpenForWriting: fopen() failed\n");
    return open_ok;
}

}  // namespace romfold
