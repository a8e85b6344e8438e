/*
 * Turns the raw argument vector into a CommandLine and holds the texts printed for a usage error,
 * for --help and for --version. parse_command_line only compares words and opens nothing, so the
 * caller can act on its result before touching any file.
 */
#include "app/command_line.h"

#include <cstring>

#ifndef ROMFOLD_VERSION
#error "ROMFOLD_VERSION must be defined by the build"
#endif

namespace romfold {

const char usage_text[] = "Usage:\r\nromfold <path>\r\npath: flat release directory containing nk.bin\r\n";

const char help_text[] =
    "Usage:\r\n"
    "romfold <path>\r\n"
    "path: flat release directory containing nk.bin\r\n"
    "\r\n"
    "Packs nk.bin's image, joined from nk.nb0, nk.nb1, ..., and the optional\r\n"
    "splash.tss of the directory into nk.nbx, leaving nk.tmp and nbx.tmp beside it.\r\n"
    "\r\n"
    "  romfold --smallest <path>  the smallest nk.nbx the format allows, for an\r\n"
    "                             image that must fit its flash or load with fewer\r\n"
    "                             reads; every loader that reads the default image\r\n"
    "                             reads it; it takes several times as long to make\r\n"
    "  romfold --help, -h         show this help\r\n"
    "  romfold --version          show the version\r\n"
    "\r\n"
    "ROMFOLD_THREADS=N compresses on N workers (1 to 1024; 0 or unset: one per CPU).\r\n"
    "\r\n"
    "Exit status: 0 when this run wrote nk.nbx, 255 on any failure.\r\n";

// ROMFOLD_VERSION is pasted in at compile time; the #error above stops any build that does not
// define it.
std::string version_text() { return std::string("romfold ") + ROMFOLD_VERSION + "\r\n"; }

CommandLine parse_command_line(int argc, char** argv) {
    // Starts as usage_error at level9, so any shape not matched below returns unchanged: no
    // arguments, or three words without --smallest first.
    CommandLine line;
    if (argc == 2) {
        const char* word = argv[1];
        if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
            line.action = CommandLine::Action::help;
        } else if (std::strcmp(word, "--version") == 0) {
            line.action = CommandLine::Action::version;
        } else {
            // Any other single word is a directory, including "--smallest" alone.
            line.action = CommandLine::Action::pack;
            line.directory = word;
        }
    } else if (argc == 3 && std::strcmp(argv[1], "--smallest") == 0) {
        line.action = CommandLine::Action::pack;
        line.directory = argv[2];
        // Only the compression setting differs from a plain pack.
        line.compression = Compression::smallest;
    }
    return line;
}

}  // namespace romfold
