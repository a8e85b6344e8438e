// The standard streams on each system, for the files of both tools: paths in
// UTF-8, positions in 64 bits, and a copy from one file to another inside the
// kernel where the system has one.
//
// Windows opens a UTF-8 path only through its wide-character call, and its
// off_t is 32-bit, so fseeko and ftello would fail for files of 2 GB and
// more: each system's own 64-bit calls are used instead.
#pragma once

#include <cstdint>
#include <cstdio>

namespace romfold {

// Opens `path` (UTF-8) in `mode` ("rb", "wb"); null when it cannot (errno set,
// EISDIR for a directory on every system).
std::FILE* open_file(const char* path, const char* mode);

// Moves the stream to `offset` from `origin` (SEEK_SET, SEEK_END); 0 on success.
int seek_file(std::FILE* stream, std::int64_t offset, int origin);

// The stream's position; -1 on failure.
std::int64_t tell_file(std::FILE* stream);

// Appends `size` bytes of the file beneath `from`, from `from_offset`, to the
// file beneath `to`, whose end must be at `to_offset`, inside the kernel,
// working on the descriptors and not on the streams' buffers. Returns the
// bytes copied, which fall short where the source ends, the disk is full or
// the kernel cannot copy between these files; 0 on systems without such a
// copy (Windows), where the caller copies through its own buffer.
std::uint32_t copy_in_kernel(std::FILE* from, std::int64_t from_offset, std::FILE* to, std::int64_t to_offset,
                             std::uint32_t size);

// Cuts the file beneath the stream to `size` bytes; false when it cannot.
bool truncate_file(std::FILE* stream, std::int64_t size);

}  // namespace romfold
