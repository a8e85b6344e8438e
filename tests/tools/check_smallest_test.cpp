// romfold-check on images packed with romfold --smallest: it accepts them,
// compares their decoded image with nk.tmp, extracts that image, and lists
// their blocks as they lie in the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/splash_file.h"
#include "tests/tools/run_check.h"

namespace romfold::test {
namespace {

// A release directory's files by name.
using Release = std::vector<std::pair<std::string, Bytes>>;

Release sample_release() {
    Release release;
    for (const char* name : {"nk.bin", "nk.nb0", "nk.nb1", "nk.nb2", "splash.tss"}) {
        release.emplace_back(name, read_file(std::string(ROMFOLD_SAMPLE_DIR) + "/" + name));
    }
    return release;
}

// One segment of text-like lines, blocks that end in noise and a stored
// block: five records, of which three are compressed, and a splash screen.
Release generated_release() {
    Bytes image;
    for (std::uint32_t n = 1; image.size() < 3 * 65536; n = n * 1103515245u + 12345u) {
        const std::string line = "entry " + std::to_string(n % 100000) + ": flags " + (n & 0x100 ? "rx\n" : "rw\n");
        image.insert(image.end(), line.begin(), line.end());
    }
    image.resize(2 * 65536);
    image.resize(image.size() + 40000, 0);
    image = concat(image, random_bytes(25536 + 65536 + 1234, 31));
    Bytes kernel = bytes_of("B000FF\n");
    append_le32(kernel, 0x80200000u);
    append_le32(kernel, static_cast<std::uint32_t>(image.size()));
    return {{"nk.bin", kernel},
            {"nk.nb0", image},
            {"splash.tss", splash_file(SplashFields{.width = 5, .height = 3}, random_bytes(30, 32))}};
}

// A block-table row of romfold-check -v, and the same read from the file.
struct Row {
    std::uint32_t index = 0;
    std::uint64_t offset = 0;
    std::string kind;
    std::uint32_t data_size = 0;
    std::uint32_t image_size = 0;
    friend bool operator==(const Row&, const Row&) = default;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.index << " at " << row.offset << " " << row.kind << " " << row.data_size << "/" << row.image_size;
}

// The rows of the listing: the lines that start with a block number (the
// ratio is left out; the heading and the summary are not rows).
std::vector<Row> listed_rows(const std::string& out) {
    std::vector<Row> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Row row;
        if (fields >> row.index >> row.offset >> row.kind >> row.data_size >> row.image_size) rows.push_back(row);
    }
    return rows;
}

// The records of the container inside a packed image, read from its words.
std::vector<Row> records_of(const Bytes& nbx) {
    std::vector<Row> rows;
    const std::uint32_t total = load_le32(nbx, 16 + 4);
    std::size_t at = 16 + 8;
    for (std::uint32_t done = 0; done < total;) {
        const std::uint32_t word = load_le32(nbx, at);
        const bool last = (word & 0x40000000u) != 0;
        const bool stored = (word & 0x80000000u) != 0;
        Row row{static_cast<std::uint32_t>(rows.size()), at, stored ? "stored" : "compressed", word & 0x3FFFFFFFu,
                last ? load_le32(nbx, at + 4) : 65536u};
        at += (last ? 8 : 4) + (stored ? row.data_size : (row.data_size + 3) / 4 * 4);
        done += row.image_size;
        rows.push_back(row);
    }
    return rows;
}

TEST(CheckSmallest, VerifiesComparesExtractsAndListsSmallestImages) {
    struct Case {
        const char* name;
        Release release;
        std::size_t least_compressed;  // the case is as hard as it is meant to be
    };
    const Case cases[] = {
        {"the sample", sample_release(), 2},
        {"text, literal tails and a stored block", generated_release(), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.make_directory("release");
        for (const auto& [name, bytes] : c.release) dir.write("release/" + name, bytes);
        const ProgramResult packed = run_program(ROMFOLD_BIN, {"--smallest", "release"}, dir.path());
        ASSERT_EQ(packed.status, 0) << packed.out;
        const std::string release = dir.file("release");
        const Bytes image = read_file(release + "/nk.tmp");

        // Valid, and its image is nk.tmp: the summary on standard output.
        const ProgramResult checked = run_check({"-c", "nk.tmp", "nk.nbx"}, release);
        EXPECT_EQ(checked.err, "");
        EXPECT_EQ(checked.status, 0);
        EXPECT_EQ(checked.out.rfind("nk.nbx: ", 0), 0u) << checked.out;

        // The image it extracts is the one romfold packed.
        const ProgramResult extracted = run_check({"-x", "out", "nk.nbx"}, release);
        EXPECT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_TRUE(read_file(release + "/out/image.bin") == image);

        // One row per record, as the file holds them.
        const ProgramResult listed = run_check({"-v", "nk.nbx"}, release);
        EXPECT_EQ(listed.status, 0) << listed.err;
        const std::vector<Row> records = records_of(read_file(release + "/nk.nbx"));
        EXPECT_EQ(listed_rows(listed.out), records) << listed.out;
        std::size_t compressed = 0;
        for (const Row& record : records) compressed += record.kind == "compressed" ? 1 : 0;
        EXPECT_GE(compressed, c.least_compressed);

        // The comparison is made: one byte of nk.tmp changed fails it.
        Bytes changed = image;
        changed[70000] ^= 0x01;
        dir.write("release/changed.tmp", changed);
        const ProgramResult compared = run_check({"-c", "changed.tmp", "nk.nbx"}, release);
        EXPECT_EQ(compared.status, 1);
        EXPECT_NE(compared.err.find("70000"), std::string::npos) << compared.err;
    }
}

}  // namespace
}  // namespace romfold::test
