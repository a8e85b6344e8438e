#include "platform/file_streams.h"

#include <sys/types.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <stdlib.h>

#include "platform/utf8_paths.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/sendfile.h>
#endif

namespace romfold {

#ifdef _WIN32

std::FILE* open_file(const char* path, const char* mode) {
    const std::wstring wide = widen(path);
    std::FILE* const stream = ::_wfopen(wide.c_str(), widen(mode).c_str());
    // The system refuses a directory as access denied; say what it is.
    if (stream == nullptr) {
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            errno = EISDIR;
            _doserrno = 0;
        }
    }
    return stream;
}

int seek_file(std::FILE* stream, std::int64_t offset, int origin) { return ::_fseeki64(stream, offset, origin); }

std::int64_t tell_file(std::FILE* stream) { return ::_ftelli64(stream); }

std::uint32_t copy_in_kernel(std::FILE*, std::int64_t, std::FILE*, std::int64_t, std::uint32_t) { return 0; }

bool truncate_file(std::FILE* stream, std::int64_t size) { return ::_chsize_s(::_fileno(stream), size) == 0; }

#else

std::FILE* open_file(const char* path, const char* mode) {
    std::FILE* const stream = std::fopen(path, mode);
    // A directory opens for reading, and then measures as no file does (a
    // size beyond 4 GB, or a seek that fails): it is no file to open.
    struct stat info;
    if (stream != nullptr && ::fstat(::fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

int seek_file(std::FILE* stream, std::int64_t offset, int origin) {
    return ::fseeko(stream, static_cast<off_t>(offset), origin);
}

std::int64_t tell_file(std::FILE* stream) { return static_cast<std::int64_t>(::ftello(stream)); }

bool truncate_file(std::FILE* stream, std::int64_t size) {
    return ::ftruncate(::fileno(stream), static_cast<off_t>(size)) == 0;
}

#ifdef __linux__

// sendfile spares the bytes the trip through the process and back. It copies
// only onto the end of the destination, where the caller can cut back what
// it does not want.
std::uint32_t copy_in_kernel(std::FILE* from, std::int64_t from_offset, std::FILE* to, std::int64_t to_offset,
                             std::uint32_t size) {
    const int in = ::fileno(from);
    const int out = ::fileno(to);
    struct stat destination;
    if (::fstat(out, &destination) != 0 || destination.st_size != to_offset ||
        ::lseek(out, static_cast<off_t>(to_offset), SEEK_SET) != to_offset) {
        return 0;
    }
    off_t in_offset = static_cast<off_t>(from_offset);
    std::uint32_t copied = 0;
    while (copied < size) {
        const ssize_t n = ::sendfile(out, in, &in_offset, size - copied);
        if (n <= 0) break;
        copied += static_cast<std::uint32_t>(n);
    }
    return copied;
}

#else

std::uint32_t copy_in_kernel(std::FILE*, std::int64_t, std::FILE*, std::int64_t, std::uint32_t) { return 0; }

#endif

#endif

}  // namespace romfold
