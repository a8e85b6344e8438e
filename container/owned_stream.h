// The one owner of an open stream of the file stages.
//
// The stage that opens a file owns it until the end of its scope, and only
// the owner closes it: the destructor does, on the paths that have already
// reported a failure (their message comes first, then the closes), and
// close() does where the result of the close matters, a file that was
// written, whose last buffered bytes may only meet a full disk there. An
// owner can be handed on by moving it, never copied, so no stream is closed
// twice or by a stage that did not open it. Closes go through the stream
// table, like every other call on the file.
#pragma once

#include <cstdio>
#include <utility>

#include "container/stream_ops.h"

namespace romfold {

class OwnedStream {
public:
    OwnedStream() = default;
    explicit OwnedStream(std::FILE* stream) : stream_(stream) {}
    OwnedStream(OwnedStream&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}
    OwnedStream& operator=(OwnedStream&& other) noexcept {
        if (this != &other) {
            close_unchecked();
            stream_ = std::exchange(other.stream_, nullptr);
        }
        return *this;
    }
    OwnedStream(const OwnedStream&) = delete;
    OwnedStream& operator=(const OwnedStream&) = delete;
    ~OwnedStream() { close_unchecked(); }

    std::FILE* get() const { return stream_; }
    bool is_open() const { return stream_ != nullptr; }

    // Closes the stream and returns the close's result: 0, or non-zero when
    // the system reported a failure. Nothing to close gives 0.
    int close() {
        std::FILE* const stream = std::exchange(stream_, nullptr);
        return stream != nullptr ? stream_close(stream) : 0;
    }

private:
    void close_unchecked() { (void)close(); }

    std::FILE* stream_ = nullptr;
};

}  // namespace romfold
