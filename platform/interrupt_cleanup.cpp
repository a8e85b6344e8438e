#include "platform/interrupt_cleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <io.h>

#include "platform/utf8_paths.h"  // windows.h
#else
#include <unistd.h>
#endif

namespace romfold {

namespace {

#ifdef _WIN32
using PathUnit = wchar_t;
#else
using PathUnit = char;
#endif

// One remembered path. `kind` is written after the path, so that the handler
// never reads a half-written one (it runs only outside the holds in which
// paths are remembered, so this is care rather than need).
struct Slot {
    volatile std::sig_atomic_t kind;  // 0: free, else 1 + CleanupKind
    PathUnit path[interrupt_cleanup_path_size];
#ifdef _WIN32
    HANDLE open;  // the file's handle while its stream is open, else null
#endif
};

// Plain static data, zero before main, so that the handler finds it whenever
// it runs.
Slot slots[interrupt_cleanup_slots];

constexpr std::sig_atomic_t kind_code(CleanupKind kind) { return 1 + static_cast<std::sig_atomic_t>(kind); }

bool in_range(int slot) { return slot >= 0 && static_cast<unsigned>(slot) < interrupt_cleanup_slots; }

// Fills a free slot with path (its units and their end), or returns -1.
int fill_slot(const PathUnit* path, std::size_t units, CleanupKind kind) {
    if (units == 0 || units >= interrupt_cleanup_path_size) return -1;
    for (unsigned i = 0; i < interrupt_cleanup_slots; ++i) {
        if (slots[i].kind != 0) continue;
        std::memcpy(slots[i].path, path, (units + 1) * sizeof(PathUnit));
        std::atomic_signal_fence(std::memory_order_release);
        slots[i].kind = kind_code(kind);
        return static_cast<int>(i);
    }
    return -1;
}

void remove_remembered(CleanupKind kind) {
    for (Slot& slot : slots) {
        if (slot.kind != kind_code(kind)) continue;
#ifdef _WIN32
        if (slot.open != nullptr) ::CloseHandle(slot.open);
        slot.open = nullptr;
        if (kind == CleanupKind::file) {
            ::DeleteFileW(slot.path);
        } else {
            ::RemoveDirectoryW(slot.path);
        }
#else
        if (kind == CleanupKind::file) {
            ::unlink(slot.path);
        } else {
            ::rmdir(slot.path);
        }
#endif
        slot.kind = 0;
    }
}

#ifdef _WIN32

// The hold: a lock that the console handler takes and keeps until the
// process ends. Recursive, so that holds may nest.
CRITICAL_SECTION& hold_lock() {
    static struct Lock {
        CRITICAL_SECTION section;
        Lock() { ::InitializeCriticalSection(&section); }
    } lock;
    return lock.section;
}

// The thread that installed the handler, which writes the files.
HANDLE owner_thread = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    // Waits for a hold to end, and keeps the others from beginning: nothing
    // is created, renamed or closed after the clean-up.
    ::EnterCriticalSection(&hold_lock());
    // The owner is stopped before its files are closed, so that it never
    // writes to a closed file and reports that as a failure; asking for its
    // context waits until it has stopped.
    if (owner_thread != nullptr && ::SuspendThread(owner_thread) != static_cast<DWORD>(-1)) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        ::GetThreadContext(owner_thread, &context);
    }
    clean_up_for_interrupt();
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
    return TRUE;
}

#else

constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t interrupt_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : interrupt_signals) sigaddset(&set, signal);
    return set;
}

extern "C" void on_interrupt_signal(int signal) {
    clean_up_for_interrupt();
    // The handler was installed with SA_RESETHAND, so the default action is
    // back; the signal is blocked while the handler runs, and ends the
    // process as soon as it returns.
    ::raise(signal);
}

#endif

}  // namespace

#ifdef _WIN32

void install_interrupt_cleanup() {
    hold_lock();
    if (owner_thread == nullptr) {
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &owner_thread,
                          THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0);
    }
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptHold::InterruptHold() { ::EnterCriticalSection(&hold_lock()); }
InterruptHold::~InterruptHold() { ::LeaveCriticalSection(&hold_lock()); }

int remember_for_interrupt(const std::string& path, CleanupKind kind, std::FILE* open_stream) {
    const std::wstring wide = widen(path);
    const int slot = fill_slot(wide.c_str(), wide.size(), kind);
    if (slot >= 0) {
        slots[slot].open =
            open_stream != nullptr ? reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(open_stream))) : nullptr;
    }
    return slot;
}

int close_remembered_file(int slot, std::FILE* stream) {
    const InterruptHold hold;
    if (in_range(slot)) slots[slot].open = nullptr;
    return std::fclose(stream);
}

#else

void install_interrupt_cleanup() {
    struct sigaction action {};
    action.sa_handler = on_interrupt_signal;
    // The other interrupt signals wait while the handler runs.
    action.sa_mask = interrupt_signal_set();
    action.sa_flags = SA_RESETHAND;
    for (const int signal : interrupt_signals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

InterruptHold::InterruptHold() {
    const sigset_t set = interrupt_signal_set();
    ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

InterruptHold::~InterruptHold() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

int remember_for_interrupt(const std::string& path, CleanupKind kind, std::FILE*) {
    return fill_slot(path.c_str(), path.size(), kind);
}

// Unlinking an open file removes its name at once: the stream needs no care.
int close_remembered_file(int, std::FILE* stream) { return std::fclose(stream); }

#endif

void forget_for_interrupt(int slot) {
    if (!in_range(slot)) return;
    slots[slot].kind = 0;
#ifdef _WIN32
    slots[slot].open = nullptr;
#endif
}

void clean_up_for_interrupt() {
    remove_remembered(CleanupKind::file);
    remove_remembered(CleanupKind::directory);
}

}  // namespace romfold
