// The system's reasons, as romfold reports them: a file that is not there, a
// directory opened as a file, and nothing after a clear.
#include "platform/system_error.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/file_streams.h"
#include "tests/support/scratch_dir.h"

namespace romfold {
namespace {

TEST(SystemError, MissingFileHasAReason) {
    const test::ScratchDir dir;
    clear_system_error();
    EXPECT_EQ(open_file(dir.file("absent").c_str(), "rb"), nullptr);
    EXPECT_NE(system_error_text(), "");
}

// Linux opens a directory for reading, Windows refuses it as access denied:
// on both it is no file, and the reason names what it is.
TEST(SystemError, DirectoryIsNoFileOnEverySystem) {
    const test::ScratchDir dir;
    dir.make_directory("sub");
    for (const char* mode : {"rb", "wb"}) {
        SCOPED_TRACE(mode);
        clear_system_error();
        EXPECT_EQ(open_file(dir.file("sub").c_str(), mode), nullptr);
        EXPECT_EQ(system_error_text(), "Is a directory");
    }
}

TEST(SystemError, NoReasonAfterAClear) {
    const test::ScratchDir dir;
    EXPECT_EQ(open_file(dir.file("absent").c_str(), "rb"), nullptr);
    clear_system_error();
    EXPECT_EQ(system_error_text(), "");
}

}  // namespace
}  // namespace romfold
