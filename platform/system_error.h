// The system's reason for a failed call, as the user reads it.
//
// The C library's calls leave their reason in errno; on Windows the system's
// own error code behind it is kept too (_doserrno), and its text comes from
// the system, in the user's language, as UTF-8 like every path the tools
// print. A reason is reported only where the system gave one: a call that
// failed without setting errno (a read that met the end of a file, a fault
// a test planted) has none.
#pragma once

#include <string>

namespace romfold {

// Forgets any earlier reason, before a call whose reason may be reported.
void clear_system_error();

// The reason the system gave since the last clear_system_error(), or an
// empty string when it gave none.
std::string system_error_text();

}  // namespace romfold
