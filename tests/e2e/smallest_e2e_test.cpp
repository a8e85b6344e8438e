// romfold --smallest: everything but the size is the default run's. The same
// stages, console text but for the output size and the gain, the same files
// and statuses; a container that decodes to nk.tmp, is smaller than level
// 9's, keeps every structural rule of level 9's blocks, and is the same
// bytes whatever the number of workers and the platform.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/pipeline_cases.h"
#include "tests/support/block_rules.h"
#include "tests/support/decoded_file.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sha256.h"

namespace romfold::test {
namespace {

// Three blocks of text-like bytes and a splash screen: every block
// compresses, and the smallest parse beats level 9's on each.
Files text_release() {
    std::string text;
    for (std::uint32_t n = 1; text.size() < 150000; n = n * 1103515245u + 12345u) {
        static const std::string words[] = {"segment ", "kernel ", "loader ", "0x80200000 ", "table\r\n",
                                            "boot ",    "image ",  "flash ",  "page ",       "vector "};
        text += words[(n >> 16) % 10];
        if ((n >> 8) % 7 == 0) text += std::to_string(n % 1000);
    }
    text.resize(150000);
    return {{"nk.bin", kernel_image(150000)}, {"nk.nb0", bytes_of(text)}, {"splash.tss", splash_file(4, 3)}};
}

struct PackedRun {
    ProgramResult result;
    Files after;
};

PackedRun pack(const Files& before, const std::vector<std::string>& options, const std::string& workers) {
    ScratchDir dir;
    for (const auto& [name, bytes] : before) dir.write(name, bytes);
    std::vector<std::string> args = options;
    args.push_back(dir.path());
    PackedRun run{run_program(ROMFOLD_BIN, args, dir.path(), {"ROMFOLD_THREADS=" + workers}), dir.entries()};
    run.result.out = replace_all(run.result.out, dir.path(), "{dir}");
    run.result.err = replace_all(run.result.err, dir.path(), "{dir}");
    return run;
}

// The lines of the output, but for the two that tell the container's size.
std::string without_size_lines(const std::string& out) {
    std::istringstream lines(out);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Output file size: ", 0) == 0 || line.rfind("Gain            : ", 0) == 0) continue;
        kept += line + "\n";
    }
    return kept;
}

// Checks every compressed block of a container against the structural rules.
void expect_blocks_keep_the_rules(const Bytes& container) {
    ASSERT_GE(container.size(), 8u);
    const std::uint32_t total = load_le32(container, 4);
    std::size_t at = 8;
    for (std::uint32_t done = 0; done < total;) {
        const std::uint32_t word = load_le32(container, at);
        const bool last = (word & 0x40000000u) != 0;
        const bool stored = (word & 0x80000000u) != 0;
        const std::uint32_t data = word & 0x3FFFFFFFu;
        at += 4;
        std::uint32_t size = 65536;
        if (last) {
            size = load_le32(container, at);
            at += 4;
        }
        if (!stored) {
            const BlockReport report = check_block_rules(std::span(container.data() + at, data), size);
            EXPECT_EQ(report.fault, BlockFault::none)
                << "block at " << at << ": " << fault_name(report.fault) << " at " << report.fault_at;
        }
        at += stored ? data : (data + 3) / 4 * 4;
        done += size;
    }
    EXPECT_EQ(at, container.size());
}

TEST(SmallestRun, OnlyTheSizeDiffersFromTheDefaultRun) {
    const Files before = text_release();
    const PackedRun plain = pack(before, {}, "1");
    const PackedRun smallest = pack(before, {"--smallest"}, "1");
    ASSERT_EQ(plain.result.status, 0) << plain.result.out;
    ASSERT_EQ(smallest.result.status, 0) << smallest.result.out;
    EXPECT_EQ(smallest.result.err, "");
    EXPECT_NE(smallest.result.out, plain.result.out);
    EXPECT_EQ(without_size_lines(smallest.result.out), without_size_lines(plain.result.out));

    ASSERT_EQ(smallest.after.size(), plain.after.size());
    EXPECT_TRUE(smallest.after.at("nk.tmp") == plain.after.at("nk.tmp"));
    const Bytes& container = smallest.after.at("nbx.tmp");
    EXPECT_LT(container.size(), plain.after.at("nbx.tmp").size());
    expect_blocks_keep_the_rules(container);
    // nk.nbx: its header, this container, and the same splash block.
    const Bytes& packed = smallest.after.at("nk.nbx");
    const Bytes& plain_packed = plain.after.at("nk.nbx");
    const std::size_t splash_block = plain_packed.size() - 16 - plain.after.at("nbx.tmp").size();
    ASSERT_EQ(packed.size(), 16 + container.size() + splash_block);
    EXPECT_EQ(load_le32(packed, 8), container.size());
    EXPECT_TRUE(Bytes(packed.begin() + 16, packed.end() - static_cast<std::ptrdiff_t>(splash_block)) == container);
    EXPECT_TRUE(Bytes(packed.end() - static_cast<std::ptrdiff_t>(splash_block), packed.end()) ==
                Bytes(plain_packed.end() - static_cast<std::ptrdiff_t>(splash_block), plain_packed.end()));
}

TEST(SmallestRun, DecodesToTheImageWithTheCheckersDecoder) {
    const Files before = text_release();
    ScratchDir dir;
    for (const auto& [name, bytes] : before) dir.write(name, bytes);
    const ProgramResult result = run_program(ROMFOLD_BIN, {"--smallest", dir.path()}, dir.path());
    ASSERT_EQ(result.status, 0) << result.out;
    const DecodedFile decoded = decode_packed_image_file(dir.file("nk.nbx"));
    ASSERT_TRUE(decoded.ok) << decoded.message;
    EXPECT_TRUE(decoded.image == before.at("nk.nb0"));
}

// SHA-256 of the sample's nk.nbx packed with --smallest, as the Linux build
// writes it (the seed corpora hold the file).
constexpr const char* smallest_sample_sha256 = "309b3d28f3b7c764c7f6b3ed3fa8a696d7dafcf1723e191c86dc5c3fac9e74dc";

// The bundled sample on this platform, with the workers that the test's
// environment sets: the Linux build's bytes.
TEST(SmallestRun, TheSampleIsTheSameBytesOnEveryPlatform) {
    ScratchDir dir;
    std::filesystem::copy(ROMFOLD_SAMPLE_DIR, utf8_path(dir.file("release")));
    const ProgramResult result = run_program(ROMFOLD_BIN, {"--smallest", "release"}, dir.path());
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(sha256_hex(read_file(dir.file("release/nk.nbx"))), smallest_sample_sha256);
}

TEST(SmallestRun, TheSameBytesOnEveryNumberOfWorkers) {
    const Files before = text_release();
    const PackedRun one = pack(before, {"--smallest"}, "1");
    ASSERT_EQ(one.result.status, 0);
    for (const std::string workers : {"2", "3", "64"}) {
        SCOPED_TRACE("workers " + workers);
        const PackedRun many = pack(before, {"--smallest"}, workers);
        EXPECT_EQ(many.result.out, one.result.out);
        EXPECT_TRUE(many.after == one.after);
    }
}

// A failure ends a smallest run as it ends a default one: the same message,
// status and files.
TEST(SmallestRun, FailsAsTheDefaultRunFails) {
    Files before = text_release();
    before.at("nk.bin") = kernel_image(300000);  // more than the segments hold
    const PackedRun plain = pack(before, {}, "1");
    const PackedRun smallest = pack(before, {"--smallest"}, "1");
    EXPECT_EQ(plain.result.status, 255);
    EXPECT_EQ(smallest.result.status, 255);
    EXPECT_EQ(smallest.result.out, plain.result.out);
    EXPECT_EQ(smallest.result.err, plain.result.err);
    EXPECT_TRUE(smallest.after == plain.after);
}

}  // namespace
}  // namespace romfold::test
