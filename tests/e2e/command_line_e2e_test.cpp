// What the command line asks for beyond packing one directory: a directory
// named like an option stays reachable, and output that cannot be written
// is a failure.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/pipeline_cases.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace romfold::test {
namespace {

const Files small_release = release(100, {100});

void write_release(const ScratchDir& dir, const std::string& sub) {
    for (const auto& [name, bytes] : small_release) dir.write(sub.empty() ? name : sub + "/" + name, bytes);
}

// "--help" alone asks for the help; a directory of that name is still
// packed when it is named as a path.
TEST(CommandLine, DirectoryNamedLikeAnOptionIsPackedAsAPath) {
    ScratchDir dir;
    dir.make_directory("--help");
    write_release(dir, "--help");
    const ProgramResult result = run_program(ROMFOLD_BIN, {native("./--help")}, dir.path());
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(native("Image file ./--help/nk.nbx generated successfully")), std::string::npos);
    EXPECT_EQ(dir.entries().size(), 1u);  // nothing beside the directory
}

// Standard output that cannot be written (a full disk, a closed pipe) turns
// a run into a failure, on every system; the files stay as the run left
// them, here a whole packed image.
TEST(CommandLine, OutputThatCannotBeWrittenIsAFailure) {
    ScratchDir dir;
    write_release(dir, "");
    const ProgramResult result = run_program(ROMFOLD_BIN, {dir.path()}, dir.path(), {}, StandardOutput::unwritable);
    EXPECT_EQ(result.status, 255);
    // The system may name a reason, after ": ", or (when the write failed
    // before the last flush) not.
    EXPECT_EQ(result.err.rfind("romfold: cannot write to standard output", 0), 0u) << result.err;
    const Files after = dir.entries();
    EXPECT_EQ(after.count("nk.nbx"), 1u);
    EXPECT_EQ(after.count("nbx.tmp"), 1u);
    EXPECT_TRUE(after.at("nk.tmp") == small_release.at("nk.nb0"));
}

TEST(CommandLine, HelpThatCannotBeWrittenIsAFailure) {
    ScratchDir dir;
    const ProgramResult result = run_program(ROMFOLD_BIN, {"--help"}, dir.path(), {}, StandardOutput::unwritable);
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(result.err, "");
}

}  // namespace
}  // namespace romfold::test
