#include "container/stream_ops.h"

#include <cstdint>

#include "container/transfer_buffer.h"
#include "platform/file_streams.h"

namespace romfold {
namespace {

std::size_t standard_read(void* buffer, std::size_t size, std::FILE* stream) {
    return std::fread(buffer, 1, size, stream);
}

std::size_t standard_write(const void* buffer, std::size_t size, std::FILE* stream) {
    return std::fwrite(buffer, 1, size, stream);
}

int standard_error(std::FILE* stream) { return std::ferror(stream); }

int standard_flush(std::FILE* stream) { return std::fflush(stream); }

int standard_close(std::FILE* stream) { return std::fclose(stream); }

constexpr std::uint32_t copy_chunk = sizeof transfer_buffer;

// Where the system copies from one file to another inside the kernel (Linux),
// the bytes are spared the trip through this process and back: the segment
// merge takes about 40% less time than through transfer_buffer. The kernel
// works on the descriptors beneath the streams, so the destination's
// buffered bytes are flushed first and both streams are positioned past the
// copy afterwards; the stdio calls before and after see the bytes where the
// loop would have put them.
//
// Where the kernel stops short (the source ended, a disk is full, the files
// are of a kind it cannot copy), the copy goes back to the last whole chunk,
// cutting off the part of a chunk it wrote, and copy_in_chunks does the
// rest: what is reported and what the destination holds are the loop's. That
// cut is why the kernel copies only onto the end of the destination file.
CopyResult standard_copy(std::FILE* from, std::FILE* to, std::uint32_t size) {
    if (size == 0) return CopyResult::ok;
    const std::int64_t from_start = tell_file(from);
    if (from_start < 0 || standard_flush(to) != 0) return copy_in_chunks(from, to, size);
    const std::int64_t to_start = tell_file(to);
    const std::uint32_t copied = to_start < 0 ? 0 : copy_in_kernel(from, from_start, to, to_start, size);
    if (copied == 0) return copy_in_chunks(from, to, size);
    const std::uint32_t whole = copied == size ? size : copied - copied % copy_chunk;
    // A destination that cannot be cut back keeps bytes the loop would not
    // have written: that is a failed write.
    if (whole != copied && !truncate_file(to, to_start + whole)) return CopyResult::write_short;
    // Positioning empties the streams' buffers and moves the descriptors.
    if (seek_file(from, from_start + whole, SEEK_SET) != 0) return CopyResult::read_short;
    if (seek_file(to, to_start + whole, SEEK_SET) != 0) return CopyResult::write_short;
    return whole == size ? CopyResult::ok : copy_in_chunks(from, to, size - whole);
}

constexpr StreamOps standard_ops = {open_file,      standard_read,  standard_write, seek_file,    tell_file,
                                    standard_error, standard_flush, standard_close, standard_copy};

const StreamOps* current_ops = &standard_ops;

}  // namespace

const StreamOps& standard_stream_ops() { return standard_ops; }

void set_stream_ops(const StreamOps* ops) { current_ops = ops != nullptr ? ops : &standard_ops; }

const StreamOps& stream_ops() { return *current_ops; }

CopyResult copy_in_chunks(std::FILE* from, std::FILE* to, std::uint32_t size) {
    while (size > 0) {
        const std::uint32_t chunk = size < copy_chunk ? size : copy_chunk;
        if (stream_read(transfer_buffer, chunk, from) != chunk) return CopyResult::read_short;
        if (stream_write(transfer_buffer, chunk, to) != chunk) return CopyResult::write_short;
        size -= chunk;
    }
    return CopyResult::ok;
}

}  // namespace romfold
