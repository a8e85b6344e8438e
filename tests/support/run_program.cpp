/*
 * Starts a built program as a child process, either run to completion (run_program) or left
 * running (StartedProgram), through CreateProcessW on Windows and through fork and execv
 * elsewhere. On each system start_child launches the child and wait_for turns its end into a
 * ProgramResult status, so both systems report exits by one scheme. run_program sends output and
 * error to anonymous files and reads them back only after the child has exited, so a child that
 * writes a lot never waits on a reader. StartedProgram instead gives standard output to a pipe
 * that finish() drains before it waits, and its destructor calls finish() when the test did not.
 */
#include "tests/support/run_program.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "app/release_paths.h"
#include "platform/utf8_paths.h"
#include "tests/support/anonymous_file.h"

namespace romfold::test {

// Each '/' is swapped one for one, so "out/image.bin" becomes "out\image.bin" where the separator
// is a backslash and stays as it is elsewhere.
std::string native(std::string text) {
    for (char& c : text) {
        if (c == '/') c = romfold::path_separator;
    }
    return text;
}

#ifdef _WIN32

namespace {

// One argument quoted for the command line of a Windows program, so that the
// C runtime of the child splits the line back into the same arguments.
std::string quoted(const std::string& arg) {
    // An argument that is not empty and holds no blank, tab, newline, vertical tab or quote goes
    // through unquoted; an empty one must be quoted, or it would vanish from the split line.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string text = "\"";
    std::size_t backslashes = 0;
    // Backslashes are only counted until the next other character, since how many to write depends
    // on whether a quote follows: a\"b has one backslash before its quote and comes out as
    // "a\\\"b", which the child splits back into a\"b.
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, the quote escaped.
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, '\\');
    return text + "\"";
}

HANDLE inheritable(int fd) {
    // The C runtime descriptor's Windows handle is marked inheritable so that CreateProcessW,
    // called with inheritance on, passes it to the child; the descriptor still owns the handle.
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

}  // namespace

namespace {

// Starts `program` with its standard output and error on the given handles
// and its input from NUL; throws when it cannot be started.
PROCESS_INFORMATION start_child(const std::string& program, const std::vector<std::string>& args,
                                const std::string& cwd, const std::vector<std::string>& extra_env, HANDLE out,
                                HANDLE err) {
    // The program's own name is quoted as the first argument, so a path with blanks reaches the
    // child whole.
    std::string command_line = quoted(program);
    for (const std::string& arg : args) command_line += " " + quoted(arg);

    // The test's environment without the names the extra entries set, then
    // the extra entries, as a block of NUL-terminated strings. (With a name
    // twice in the block, the child would see the first.)
    auto replaced = [&](const wchar_t* entry) {
        for (const std::string& extra : extra_env) {
            // The name is compared with its '=' so that PATH does not also match PATHEXT, and
            // without regard to case. An extra entry without '=' gives an empty name, which
            // matches every entry of the test's environment.
            const std::wstring name = widen(extra.substr(0, extra.find('=') + 1));
            if (::_wcsnicmp(entry, name.c_str(), name.size()) == 0) return true;
        }
        return false;
    };
    std::wstring environment;
    if (wchar_t* block = ::GetEnvironmentStringsW(); block != nullptr) {
        // The block is a run of NUL-terminated strings ended by an empty one; each entry kept is
        // copied with its own terminator.
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            if (!replaced(entry)) environment.append(entry, std::wcslen(entry) + 1);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const std::string& entry : extra_env) environment += widen(entry) + L'\0';
    // This NUL closes the block after the last entry's terminator.
    environment += L'\0';

    // NUL is opened through an inheritable handle so that the child receives it as its input.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE null_input =
        ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input;
    // Output that cannot be written: the input, open for reading only.
    startup.hStdOutput = out != nullptr ? out : null_input;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // The parent's buffered output is flushed first, so that it appears before anything the child
    // prints.
    std::fflush(nullptr);
    // Wide calls: the arguments and the directory are UTF-8. A start can fail
    // for a moment when the system is short of resources (seen under Wine with
    // every core busy); only a missing program or directory fails at once.
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        // The wide command line is built again for each attempt, since CreateProcessW may write
        // into the buffer it is given.
        std::wstring wide_command_line = widen(command_line);
        if (::CreateProcessW(nullptr, wide_command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                             environment.data(), widen(cwd).c_str(), &startup, &process)) {
            error = ERROR_SUCCESS;
            break;
        }
        error = ::GetLastError();
        // Any other failure is retried after sleeps of 200, 400, 600, 800 and 1000 ms, about three
        // seconds in all over the five attempts.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) break;
        ::Sleep(DWORD(200 * attempt));
    }
    ::CloseHandle(null_input);
    // When all five attempts failed, `error` holds the code of the last one.
    if (error != ERROR_SUCCESS) {
        throw std::runtime_error("cannot start " + program + " (error " + std::to_string(error) + ")");
    }
    return process;
}

int wait_for(const PROCESS_INFORMATION& process) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    // wait_for closes both handles of the process, so the PROCESS_INFORMATION must not be used
    // again after it.
    DWORD exit_code = 0;
    ::GetExitCodeProcess(process.hProcess, &exit_code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // For example 0xFFFFFFFF gives 255, 3 gives 3 and 255 gives 1255.
    return windows_exit_status(exit_code);
}

}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                          const std::vector<std::string>& extra_env, StandardOutput output) {
    // Both streams go to anonymous files rather than pipes, so the child never blocks on a full
    // buffer; they are read only after it has exited.
    const int out_fd = anonymous_file("rfo");
    const int err_fd = anonymous_file("rfe");
    // With unwritable output the child gets the read-only NUL handle instead, and the unused out
    // file reads back empty.
    const PROCESS_INFORMATION process =
        start_child(program, args, cwd, extra_env, output == StandardOutput::unwritable ? nullptr : inheritable(out_fd),
                    inheritable(err_fd));
    ProgramResult result;
    result.status = wait_for(process);
    result.out = read_back_and_close(out_fd);
    result.err = read_back_and_close(err_fd);
    return result;
}

struct StartedProgram::Child {
    PROCESS_INFORMATION process{};
    HANDLE out = nullptr;  // the pipe's reading end
    int err_fd = -1;
    // Set by finish(), so that the destructor does not finish a second time.
    bool finished = false;
};

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                               const std::vector<std::string>& extra_env)
    : child_(new Child) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write_end = nullptr;
    // The pipe is created inheritable and its reading end is then made not inheritable, so the
    // child holds only the writing end.
    if (!::CreatePipe(&child_->out, &write_end, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    ::SetHandleInformation(child_->out, HANDLE_FLAG_INHERIT, 0);
    child_->err_fd = anonymous_file("rfe");
    // The parent closes its writing end right after the start, so the child's copy is the last one
    // and the pipe reports its end when the child exits.
    child_->process = start_child(program, args, cwd, extra_env, write_end, inheritable(child_->err_fd));
    ::CloseHandle(write_end);
}

ProgramResult StartedProgram::finish() {
    ProgramResult result;
    char buffer[4096];
    // ReadFile fails or returns 0 bytes once no writing end is left open; either ends the loop.
    // Reading to the end before waiting matters: a child blocked in a write on a full pipe would
    // never exit.
    DWORD got = 0;
    while (::ReadFile(child_->out, buffer, sizeof buffer, &got, nullptr) && got != 0) result.out.append(buffer, got);
    ::CloseHandle(child_->out);
    result.status = wait_for(child_->process);
    result.err = read_back_and_close(child_->err_fd);
    child_->finished = true;
    return result;
}

#else

namespace {

// Starts `program` with its standard output on `out_fd` (or on /dev/null open
// for reading only, when out_fd is -1) and its error on `err_fd`.
pid_t start_child(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<std::string>& extra_env, int out_fd, int err_fd) {
    // execv wants a list ending in a null pointer, with the program's own path as argv[0].
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    // Flushing before fork keeps the parent's pending output from being copied into the child as
    // well.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        // In the child, /dev/null opened for reading only serves as input and, when out_fd is -1,
        // as standard output, so that every write to it fails.
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(out_fd >= 0 ? out_fd : null_fd, STDOUT_FILENO);
        ::dup2(err_fd, STDERR_FILENO);
        ::dup2(null_fd, STDIN_FILENO);
        // Exit 126 for a directory that cannot be entered and 127 for a program that cannot be
        // executed, so the parent sees a status instead of an exception; _exit leaves the copied
        // stdio buffers unflushed.
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(126);
        }
        // putenv changes only the child's own copy of the environment, which execv then passes on;
        // the strings stay valid because the child's memory is a copy of the parent's.
        for (const std::string& entry : extra_env) {
            ::putenv(const_cast<char*>(entry.c_str()));
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

int wait_for(pid_t child) {
    int wait_status = 0;
    // waitpid is called again until it reports the child, such as after an interrupted wait.
    while (::waitpid(child, &wait_status, 0) < 0) {
    }
    // A child killed by signal 9 gives 1009.
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1000 + WTERMSIG(wait_status);
}

}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                          const std::vector<std::string>& extra_env, StandardOutput output) {
    const int out_fd = anonymous_file("romfold_child");
    const int err_fd = anonymous_file("romfold_child");
    const pid_t child =
        start_child(program, args, cwd, extra_env, output == StandardOutput::unwritable ? -1 : out_fd, err_fd);
    ProgramResult result;
    result.status = wait_for(child);
    result.out = read_back_and_close(out_fd);
    result.err = read_back_and_close(err_fd);
    return result;
}

struct StartedProgram::Child {
    pid_t pid = -1;
    int out = -1;  // the pipe's reading end
    int err_fd = -1;
    bool finished = false;
};

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                               const std::vector<std::string>& extra_env)
    : child_(new Child) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    child_->out = ends[0];
    child_->err_fd = anonymous_file("romfold_child");
    // start_child makes the writing end the child's standard output; the parent closes its copy,
    // so read() in finish() sees the end of the stream once the child's copies are gone.
    child_->pid = start_child(program, args, cwd, extra_env, ends[1], child_->err_fd);
    ::close(ends[1]);
}

ProgramResult StartedProgram::finish() {
    ProgramResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(child_->out, buffer, sizeof buffer);
        if (got > 0) {
            result.out.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(child_->out);
    result.status = wait_for(child_->pid);
    result.err = read_back_and_close(child_->err_fd);
    child_->finished = true;
    return result;
}

#endif

StartedProgram::~StartedProgram() {
    // A program still running blocks the destructor until it has finished.
    if (!child_->finished) finish();
    delete child_;
}

}  // namespace romfold::test
