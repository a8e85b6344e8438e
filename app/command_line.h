// What a romfold command line asks for.
//
//     romfold <path>               pack the release directory at level 9
//     romfold --smallest <path>    pack it as small as the format allows
//     romfold --help | -h          the usage and the options
//     romfold --version            the version
//
// Anything else is a usage error, found before any file is touched. The
// option words are taken as options only where they stand: a directory named
// like one stays reachable as ./--help.
#pragma once

#include <string>

#include "container/block_container_writer.h"

namespace romfold {

struct CommandLine {
    enum class Action { pack, usage_error, help, version };
    Action action = Action::usage_error;
    std::string directory;  // for pack: the argument, as given
    Compression compression = Compression::level9;
};

CommandLine parse_command_line(int argc, char** argv);

// The usage text of a usage error (status 255), and the fuller text of --help.
extern const char usage_text[];
extern const char help_text[];

// "romfold <version>\r\n".
std::string version_text();

}  // namespace romfold
