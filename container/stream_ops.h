// Every file operation of the tool goes through this small table of stream
// routines. The tool itself always runs on the platform's standard streams;
// the table exists so that a test build can make one chosen operation fail
// (a read that falls short, a close that reports a full disk) and watch the
// real pipeline handle it, which plain files cannot always provoke.
//
// Copying a run of bytes from one file to another (the segments into
// nk.tmp, nbx.tmp and the splash pixels into nk.nbx) is one routine of the
// table too: the standard streams let the system copy between two files
// where it can, and every table copies with the outcome of copy_in_chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "encoder/byte_order.h"
#include "platform/system_error.h"

namespace romfold {

// How a copy ended: every byte copied, or the chunk at which the source gave
// less than asked (nothing of that chunk is written) or the destination took
// less.
enum class CopyResult { ok, read_short, write_short };

struct StreamOps {
    std::FILE* (*open)(const char* path, const char* mode);
    std::size_t (*read)(void* buffer, std::size_t size, std::FILE* stream);
    std::size_t (*write)(const void* buffer, std::size_t size, std::FILE* stream);
    int (*seek)(std::FILE* stream, std::int64_t offset, int origin);  // 0 on success
    std::int64_t (*tell)(std::FILE* stream);                          // -1 on failure
    int (*error)(std::FILE* stream);                                  // non-zero when the error indicator is set
    int (*flush)(std::FILE* stream);                                  // 0 on success
    int (*close)(std::FILE* stream);                                  // 0 on success
    // Copies `size` bytes from the position of `from` to the position of
    // `to`, leaving both streams past them: the result, and the bytes that
    // `to` holds after it, are those of copy_in_chunks.
    CopyResult (*copy)(std::FILE* from, std::FILE* to, std::uint32_t size);
};

// The platform's buffered streams.
const StreamOps& standard_stream_ops();

// Installs another table (a test seam); null restores the standard streams.
void set_stream_ops(const StreamOps* ops);

const StreamOps& stream_ops();

// Each call first forgets the system's reason for an earlier failure, so
// that system_error_text() after a call that failed says why it failed, or
// nothing where the system gave no reason.
inline std::FILE* stream_open(const char* path, const char* mode) {
    clear_system_error();
    return stream_ops().open(path, mode);
}
inline std::size_t stream_read(void* buffer, std::size_t size, std::FILE* stream) {
    clear_system_error();
    return stream_ops().read(buffer, size, stream);
}
inline std::size_t stream_write(const void* buffer, std::size_t size, std::FILE* stream) {
    clear_system_error();
    return stream_ops().write(buffer, size, stream);
}
inline int stream_seek(std::FILE* stream, std::int64_t offset, int origin) {
    clear_system_error();
    return stream_ops().seek(stream, offset, origin);
}
inline std::int64_t stream_tell(std::FILE* stream) {
    clear_system_error();
    return stream_ops().tell(stream);
}
// Queries the error indicator of the stream's last read or write, whose
// reason it keeps.
inline int stream_error(std::FILE* stream) { return stream_ops().error(stream); }
inline int stream_flush(std::FILE* stream) {
    clear_system_error();
    return stream_ops().flush(stream);
}
inline int stream_close(std::FILE* stream) {
    clear_system_error();
    return stream_ops().close(stream);
}
inline CopyResult stream_copy(std::FILE* from, std::FILE* to, std::uint32_t size) {
    clear_system_error();
    return stream_ops().copy(from, to, size);
}

// The copy that defines every table's: `size` bytes in chunks of at most
// 64 KB through transfer_buffer, each chunk read whole with stream_read and
// then written with stream_write. A chunk the source gives in part is not
// written (read_short); a chunk not written whole ends the copy
// (write_short).
CopyResult copy_in_chunks(std::FILE* from, std::FILE* to, std::uint32_t size);

// Writes one 32-bit little-endian word; false when it is not written whole.
inline bool stream_write_le32(std::FILE* stream, std::uint32_t value) {
    std::uint8_t bytes[4];
    store_le32(bytes, value);
    return stream_write(bytes, sizeof bytes, stream) == sizeof bytes;
}

}  // namespace romfold
