// The clean-up an interruption runs, called directly (a real signal, and on
// Windows Wine's Ctrl-C, are sent to romfold-check in
// tests/tools/interrupt_test.sh): remembered files go, open or not;
// remembered directories go once empty and stay otherwise; what was
// forgotten, or never fitted a slot, stays.
#include "platform/interrupt_cleanup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/scratch_dir.h"

namespace romfold {
namespace {

namespace fs = std::filesystem;

// The entries of dir, or "absent".
std::string listing(const std::string& dir) {
    if (!fs::exists(test::utf8_path(dir))) return "absent";
    std::string names;
    for (const auto& entry : fs::directory_iterator(test::utf8_path(dir))) {
        names += (names.empty() ? "" : " ") + entry.path().filename().string();
    }
    return names;
}

TEST(InterruptCleanup, RemovesWhatIsRemembered) {
    struct Case {
        const char* name;
        bool file_open = false;    // the remembered file is still being written
        bool other_file = false;   // the directory holds a file that is not remembered
        bool forget_file = false;  // the file is forgotten again (renamed into place, say)
        const char* left;          // the directory's entries afterwards
    };
    const Case cases[] = {
        {.name = "a closed file and its directory", .left = "absent"},
        {.name = "a file still open and its directory", .file_open = true, .left = "absent"},
        {.name = "a directory that holds another file", .file_open = true, .other_file = true, .left = "other"},
        {.name = "a forgotten file keeps its directory", .forget_file = true, .left = "partial"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir scratch;
        const std::string dir = join_path(scratch.path(), "out");
        ASSERT_TRUE(make_directory(dir));
        if (c.other_file) scratch.write("out/other", test::Bytes{1});
        std::string partial;
        std::FILE* stream = create_unique_file(join_path(dir, ".partial"), partial);
        ASSERT_NE(stream, nullptr);
        ASSERT_GE(std::fputs("partial", stream), 0);
        int file_slot = -1;
        int dir_slot = -1;
        {
            const InterruptHold hold;
            dir_slot = remember_for_interrupt(dir, CleanupKind::directory);
            file_slot = remember_for_interrupt(partial, CleanupKind::file, c.file_open ? stream : nullptr);
        }
        ASSERT_GE(dir_slot, 0);
        ASSERT_GE(file_slot, 0);
        if (!c.file_open) close_remembered_file(file_slot, stream);
        if (c.forget_file) {
            const InterruptHold hold;
            fs::rename(test::utf8_path(partial), test::utf8_path(join_path(dir, "partial")));
            forget_for_interrupt(file_slot);
        }

        clean_up_for_interrupt();
        EXPECT_EQ(listing(dir), c.left);
        // What the clean-up closed is closed again here only to free the
        // stream (a test goes on; an interrupted run ends).
        if (c.file_open) std::fclose(stream);
    }
}

TEST(InterruptCleanup, PathsThatDoNotFitAreNotRemembered) {
    test::ScratchDir scratch;
    const InterruptHold hold;
    EXPECT_EQ(remember_for_interrupt("", CleanupKind::file), -1);
    EXPECT_EQ(remember_for_interrupt(std::string(interrupt_cleanup_path_size, 'a'), CleanupKind::file), -1);

    // Every slot taken: the next path has none, and is left alone.
    std::vector<int> slots;
    for (unsigned i = 0; i < interrupt_cleanup_slots; ++i) {
        const std::string name = "taken" + std::to_string(i);
        scratch.write(name, test::Bytes{1});
        slots.push_back(remember_for_interrupt(scratch.file(name), CleanupKind::file));
        EXPECT_GE(slots.back(), 0);
    }
    scratch.write("extra", test::Bytes{1});
    EXPECT_EQ(remember_for_interrupt(scratch.file("extra"), CleanupKind::file), -1);
    clean_up_for_interrupt();
    EXPECT_EQ(listing(scratch.path()), "extra");

    // The clean-up frees the slots.
    const int slot = remember_for_interrupt(scratch.file("extra"), CleanupKind::file);
    EXPECT_GE(slot, 0);
    forget_for_interrupt(slot);
}

}  // namespace
}  // namespace romfold
