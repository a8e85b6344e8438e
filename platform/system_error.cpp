/*
 * Gives a failed call's reason from errno and, on Windows, first from _doserrno, whose system text
 * is converted to UTF-8. clear_system_error() zeroes both before a call, so an older code is never
 * reported for it.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <stdlib.h>

#include "platform/utf8_paths.h"  // windows.h
#endif

namespace romfold {

#ifdef _WIN32

void clear_system_error() {
    errno = 0;
    _doserrno = 0;
}

std::string system_error_text() {
    const unsigned long code = _doserrno;
    if (code != 0) {
        wchar_t* text = nullptr;
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
            0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (length != 0 && text != nullptr) {
            std::wstring wide(text, length);
            ::LocalFree(text);
            // The system's texts end in a full stop and a line end.
            while (!wide.empty() &&
                   (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.')) {
                wide.pop_back();
            }
            if (!wide.empty()) return narrow(wide);
        }
    }
    // Used when _doserrno is 0 or the system had no text for it.
    return errno != 0 ? std::strerror(errno) : std::string();
}

#else

void clear_system_error() { errno = 0; }

std::string system_error_text() { return errno != 0 ? std::strerror(errno) : std::string(); }

#endif

}  // namespace romfold
