// What an interrupted run leaves behind: the files a tool writes under a
// temporary name, and a directory it created for them, are removed when the
// user interrupts it, and the process then ends as interrupted.
//
// Linux: SIGINT, SIGTERM and SIGHUP, each unless the process was started
// with it ignored (as a shell starts a background job without job control:
// then the run is not interrupted at all). The handler removes the
// remembered files (a file still open loses its name at once) and the
// remembered directories that are then empty, puts the signal's default
// action back and raises it again, so that the parent sees the process
// killed by that signal (a shell: status 128 + its number). It makes only
// async-signal-safe calls (unlink, rmdir, raise): the paths wait in fixed
// buffers, written before the signal can come.
//
// Windows: Ctrl-C, Ctrl-Break and closing the console window, through a
// console control handler, which the system runs on a thread of its own
// while the others go on. It stops the thread that installed it (the one
// that writes the files), closes the remembered files that are still open
// (a file is deleted only once closed), removes them and the remembered
// directories that are then empty, and ends the process with
// STATUS_CONTROL_C_EXIT (0xC000013A), the status with which the system's own
// handler ends a program on Ctrl-C.
//
// Nothing runs on SIGKILL, TerminateProcess or a power cut: the hidden
// files then stay, and are safe to delete.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#ifndef _WIN32
#include <csignal>
#endif

namespace romfold {

// The most paths remembered at once, and the longest path that fits (in
// bytes of UTF-8 on Linux, in UTF-16 units on Windows, its end included).
inline constexpr unsigned interrupt_cleanup_slots = 8;
inline constexpr std::size_t interrupt_cleanup_path_size = 4096;

// Installs the handlers; once, on the thread that will remember the paths,
// before it remembers any.
void install_interrupt_cleanup();

// Holds an interruption off for its scope: on Linux the signals are blocked
// on this thread and handled as the scope ends; on Windows the handler waits
// for the scope to end. Creating a file and remembering it happen inside one,
// so that no file exists that the clean-up does not know, and so do giving a
// remembered file its final name and forgetting it. Threads started inside
// one never take the signals on Linux (they inherit the blocked set), so the
// handler only ever interrupts the thread that remembers paths. May nest.
class InterruptHold {
public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

private:
#ifndef _WIN32
    sigset_t saved_;
#endif
};

enum class CleanupKind {
    file,       // removed
    directory,  // removed when empty, after the files
};

// Remembers a path to remove when the run is interrupted, inside an
// InterruptHold; open_stream: the file's stream while it is open, to be
// closed with close_remembered_file. Returns its slot, or -1 when no slot is
// free or the path does not fit one (it is then left behind by an
// interruption).
int remember_for_interrupt(const std::string& path, CleanupKind kind, std::FILE* open_stream = nullptr);

// Closes the stream of a remembered file (slot -1: any stream) as fclose
// does, and returns what fclose returned; the clean-up no longer closes it.
int close_remembered_file(int slot, std::FILE* stream);

// Forgets a remembered path (-1 does nothing), inside an InterruptHold.
void forget_for_interrupt(int slot);

// The handlers' clean-up: closes the remembered files that are open
// (Windows), removes them, then the remembered directories that are empty,
// and forgets them all. Async-signal-safe on Linux. Exposed so that a test
// can run it without ending the process.
void clean_up_for_interrupt();

}  // namespace romfold
