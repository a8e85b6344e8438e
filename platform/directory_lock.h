// Keeps two runs of romfold off one release directory at once.
//
// A run holds the system's own lock on the directory's nk.bin, the file every
// run reads first, from before it touches any file until it ends: an
// advisory lock of the whole file (flock) on Linux, and on Windows a lock
// of one byte far beyond the end of the file (LockFileEx), which no read of
// the file's bytes meets. The lock belongs to the open file, so it goes
// with the process however the process ends, and no file is left behind.
#pragma once

#include <string>

namespace romfold {

class DirectoryLock {
public:
    enum class Outcome {
        locked,         // this run holds the lock now
        held,           // another process holds it
        not_available,  // the file cannot be opened (the run will say why) or locked: no lock to hold
    };

    DirectoryLock() = default;
    ~DirectoryLock() { release(); }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // Takes the lock on `path` without waiting.
    Outcome take(const std::string& path);

    // Gives the lock up (the destructor does too).
    void release();

private:
#ifdef _WIN32
    void* file_ = nullptr;  // a HANDLE
#else
    int file_ = -1;
#endif
};

}  // namespace romfold
