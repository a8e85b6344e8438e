/*
 * Takes and gives up a non-blocking exclusive lock on an existing file, with one version for
 * Windows and one for other systems chosen at compile time. take first releases any lock this
 * object holds, opens the file for reading only, and tries the lock without waiting. A failure
 * that means another holder gives held, any other failure gives not_available and closes the file.
 * On success the open file stays in file_ until release closes it.
 */
#include "platform/directory_lock.h"

#ifdef _WIN32
#include "platform/utf8_paths.h"  // windows.h
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace romfold {

#ifdef _WIN32

namespace {

// One byte at 2^63 - 2: far beyond any file's end.
OVERLAPPED far_byte() {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    return at;
}

}  // namespace

DirectoryLock::Outcome DirectoryLock::take(const std::string& path) {
    release();
    const HANDLE file =
        ::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Outcome::not_available;
    OVERLAPPED at = far_byte();
    // One byte at far_byte's offset; with LOCKFILE_FAIL_IMMEDIATELY a lock held elsewhere returns
    // an error at once rather than waiting.
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) == 0) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        // Only these two errors count as another holder; any other failure is reported as
        // not_available.
        return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Outcome::held : Outcome::not_available;
    }
    file_ = file;
    return Outcome::locked;
}

void DirectoryLock::release() {
    if (file_ == nullptr) return;
    // The unlock names the same one-byte range that take locked.
    OVERLAPPED at = far_byte();
    ::UnlockFileEx(file_, 0, 1, 0, &at);
    ::CloseHandle(file_);
    file_ = nullptr;
}

#else

DirectoryLock::Outcome DirectoryLock::take(const std::string& path) {
    release();
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return Outcome::not_available;
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        // With LOCK_NB, EWOULDBLOCK is the answer when another open file holds the lock.
        const bool held = errno == EWOULDBLOCK;
        ::close(file);
        return held ? Outcome::held : Outcome::not_available;
    }
    file_ = file;
    return Outcome::locked;
}

void DirectoryLock::release() {
    if (file_ < 0) return;
    ::close(file_);  // the lock goes with the file
    file_ = -1;
}

#endif

}  // namespace romfold
