// Two runs on one directory: whichever comes second stops before it touches
// any file, with a message and status 255, and leaves the first's run whole.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/directory_lock.h"
#include "tests/e2e/pipeline_cases.h"
#include "tests/support/decoded_file.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace romfold::test {
namespace {

const std::string refused = "romfold: {dir}: another run is packing this directory; try again when it has finished\n";

void write_files(const ScratchDir& dir, const Files& files) {
    for (const auto& [name, bytes] : files) dir.write(name, bytes);
}

// Another holder of the lock first (here the test itself, as another run
// would hold it): romfold, at either level, touches nothing; once the lock
// is given up, it packs.
TEST(DirectoryLock, RunStopsWhileAnotherHoldsTheDirectory) {
    const Files files = release(1000, {1000});
    ScratchDir dir;
    write_files(dir, files);
    DirectoryLock lock;
    ASSERT_EQ(lock.take(dir.file("nk.bin")), DirectoryLock::Outcome::locked);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{dir.path()}, std::vector<std::string>{"--smallest", dir.path()}}) {
        const ProgramResult result = run_program(ROMFOLD_BIN, args, dir.path());
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, replace_all(refused, "{dir}", dir.path()));
        EXPECT_TRUE(dir.entries() == files) << "a refused run touched the directory";
    }
    lock.release();
    const ProgramResult result = run_program(ROMFOLD_BIN, {dir.path()}, dir.path());
    EXPECT_EQ(result.status, 0) << result.out;
}

// romfold first: a run that is under way holds the directory. Its merge
// prints more lines than a pipe holds, and the test does not read them, so
// the run waits in the middle of its merge while a second run, and the test
// itself, try the directory; then it finishes as if alone.
TEST(DirectoryLock, RunUnderWayHoldsTheDirectoryUntilItEnds) {
    constexpr std::uint32_t segments = 2000;
    const Files files = release(segments, std::vector<std::size_t>(segments, 1));
    ScratchDir dir;
    write_files(dir, files);

    StartedProgram first(ROMFOLD_BIN, {dir.path()}, dir.path());
    // nk.tmp is created once the lock is taken; the merge then fills the pipe.
    for (int waited = 0; dir.entries().count("nk.tmp") == 0; ++waited) {
        ASSERT_LT(waited, 3000) << "the first run did not begin its merge";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const ProgramResult second = run_program(ROMFOLD_BIN, {dir.path()}, dir.path());
    EXPECT_EQ(second.status, 255);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, replace_all(refused, "{dir}", dir.path()));
    DirectoryLock lock;
    EXPECT_EQ(lock.take(dir.file("nk.bin")), DirectoryLock::Outcome::held);

    const ProgramResult result = first.finish();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(native("Merging " + dir.path() + "/nk.nb1999.\r\n")), std::string::npos);
    EXPECT_EQ(dir.entries().at("nk.tmp"), merged(files, segments));
    const DecodedFile decoded = decode_packed_image_file(dir.file("nk.nbx"));
    ASSERT_TRUE(decoded.ok) << decoded.message;
    EXPECT_TRUE(decoded.image == merged(files, segments));
}

}  // namespace
}  // namespace romfold::test
