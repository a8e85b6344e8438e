#include <cstdio>

#include "app/pipeline.h"
#include "platform/console_text.h"
#include "platform/system_error.h"
#include "platform/utf8_paths.h"

int main(int argc, char** argv) {
    const romfold::ConsoleText console;
    romfold::Utf8Arguments arguments(argc, argv);
    int status = romfold::run_pipeline(arguments.argc(), arguments.argv());
    // Output that did not reach its file or pipe is no success: the files
    // stay as the run left them, but the status says that something failed.
    romfold::clear_system_error();
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const std::string reason = romfold::system_error_text();
        std::fprintf(stderr, "romfold: cannot write to standard output%s%s\n", reason.empty() ? "" : ": ",
                     reason.c_str());
        status = -1;
    }
    return status;
}
