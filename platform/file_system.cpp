/*
 * Implements the path helpers for Windows and for other systems, chosen at compile time. The
 * Windows versions widen UTF-8 paths for the wide-character calls and turn some system errors into
 * errno values. The other versions call the C library directly. create_unique_file hands back a
 * stream and its name, which flush_to_disk and replace_file then take.
 */
#include "platform/file_system.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/utf8_paths.h"

namespace romfold {

std::string join_path(const std::string& dir, const std::string& name) {
    // Either separator counts as an ending one; an empty dir still gets a separator, so the result
    // starts with it.
    if (!dir.empty() && (dir.back() == path_separator || dir.back() == '/')) return dir + name;
    return dir + path_separator + name;
}

#ifdef _WIN32

// Paths are UTF-8, which Windows takes only through its wide-character calls.

PathKind path_kind(const std::string& path, bool) {
    // Unlike the C library's stat, this takes a directory written with a
    // separator at its end ("out\\").
    const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // Any error other than a missing file or path is reported as EACCES.
        errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return PathKind::missing;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::directory;
    // Devices count as other, not as regular files.
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::other;
    return PathKind::regular;
}

bool make_directory(const std::string& path) { return ::_wmkdir(widen(path).c_str()) == 0; }

std::FILE* create_unique_file(const std::string& prefix, std::string& path) {
    // Atomic, so two threads of one process never build the same name; the process id keeps other
    // processes' names apart.
    static std::atomic<std::uint32_t> counter{0};
    // Up to 100 names are tried; only EEXIST moves on to the next, and any other failure returns
    // null with errno from _wopen.
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = prefix + "." + std::to_string(::_getpid()) + "." + std::to_string(counter++);
        const int fd = ::_wopen(widen(path).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            std::FILE* stream = ::_fdopen(fd, "wb");
            if (stream == nullptr) ::_close(fd);
            return stream;
        }
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

// fflush first moves the buffered bytes to the descriptor, and _commit then puts them on the disk.
bool flush_to_disk(std::FILE* stream) { return std::fflush(stream) == 0 && ::_commit(::_fileno(stream)) == 0; }

bool replace_file(const std::string& from, const std::string& to) {
    // MOVEFILE_REPLACE_EXISTING lets `to` be overwritten, and MOVEFILE_WRITE_THROUGH returns only
    // once the move is on the disk.
    if (::MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
        return true;
    errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}

void remove_file(const std::string& path) { ::_wunlink(widen(path).c_str()); }

void remove_directory(const std::string& path) { ::_wrmdir(widen(path).c_str()); }

#else

PathKind path_kind(const std::string& path, bool follow_links) {
    struct stat info {};
    // lstat examines a symbolic link itself; the Windows version ignores this flag.
    if ((follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return PathKind::missing;
    if (S_ISDIR(info.st_mode)) return PathKind::directory;
    if (S_ISREG(info.st_mode)) return PathKind::regular;
    return PathKind::other;
}

bool make_directory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

std::FILE* create_unique_file(const std::string& prefix, std::string& path) {
    path = prefix + ".XXXXXX";
    // mkstemp replaces the six X's in place, so path ends up holding the real name.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return nullptr;
    // mkstemp makes the file readable by its owner only; give it the
    // permissions of any new file under the current umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::FILE* stream = nullptr;
    // On either failure the file is removed, and errno from the failing call is kept across close
    // and unlink.
    if (::fchmod(fd, 0666 & ~mask) != 0 || (stream = ::fdopen(fd, "wb")) == nullptr) {
        const int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = saved;
    }
    return stream;
}

bool flush_to_disk(std::FILE* stream) { return std::fflush(stream) == 0 && ::fsync(::fileno(stream)) == 0; }

// rename replaces an existing `to` in one step and leaves errno set when it fails.
bool replace_file(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

void remove_directory(const std::string& path) { ::rmdir(path.c_str()); }

#endif

}  // namespace romfold
