// stream_copy on the standard streams: the bytes land where the chunk loop
// puts them, with stdio reads before the copy and writes on either side of
// it, and a short source or destination ends the copy as the loop would.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "container/stream_ops.h"
#include "tests/support/bytes.h"
#include "tests/support/scratch_dir.h"

#ifdef __linux__
#include <unistd.h>
#endif

namespace romfold {
namespace {

using test::Bytes;
using test::concat;
using test::random_bytes;
using test::read_file;
using test::ScratchDir;

constexpr std::uint32_t chunk = 65536;

const char* result_name(CopyResult result) {
    switch (result) {
        case CopyResult::ok: return "ok";
        case CopyResult::read_short: return "read_short";
        case CopyResult::write_short: return "write_short";
    }
    return "?";
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

struct CopyCase {
    const char* name;
    std::uint32_t source_size;
    std::uint32_t skip = 0;  // bytes read from the source with stream_read before the copy
    std::uint32_t head = 0;  // bytes written to the destination (buffered) before the copy
    std::uint32_t size;      // bytes asked for
    CopyResult result;
    std::uint32_t copied;  // source bytes the destination holds after the head
};

// The splash pixels follow a 138-byte header read through stdio and the
// nk.nbx header of 16 bytes still in the stream's buffer; a segment that
// shrank after it was measured gives fewer bytes than asked.
const CopyCase copy_cases[] = {
    {.name = "Nothing", .source_size = 10, .size = 0, .result = CopyResult::ok, .copied = 0},
    {.name = "OneByte", .source_size = 1, .size = 1, .result = CopyResult::ok, .copied = 1},
    {.name = "OneChunk", .source_size = chunk, .size = chunk, .result = CopyResult::ok, .copied = chunk},
    {.name = "ChunkAndOne", .source_size = chunk + 1, .size = chunk + 1, .result = CopyResult::ok, .copied = chunk + 1},
    {.name = "AfterBufferedReadsAndWrites",
     .source_size = 138 + 3 * chunk + 5,
     .skip = 138,
     .head = 16,
     .size = 3 * chunk + 5,
     .result = CopyResult::ok,
     .copied = 3 * chunk + 5},
    {.name = "PartOfTheSource",
     .source_size = 2 * chunk + 7,
     .skip = 3,
     .head = 4,
     .size = chunk + 2,
     .result = CopyResult::ok,
     .copied = chunk + 2},
    {.name = "SourceEndsInTheFourthChunk",
     .source_size = 3 * chunk + 100,
     .head = 16,
     .size = 4 * chunk,
     .result = CopyResult::read_short,
     .copied = 3 * chunk},
    {.name = "SourceEndsInTheFirstChunk",
     .source_size = 100,
     .head = 16,
     .size = chunk,
     .result = CopyResult::read_short,
     .copied = 0},
    {.name = "SourceEndsAtAChunkBoundary",
     .source_size = 2 * chunk,
     .size = 2 * chunk + 1,
     .result = CopyResult::read_short,
     .copied = 2 * chunk},
};

void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.name; }

class StreamCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(StreamCopy, LeavesTheBytesAndTheResultOfTheChunkLoop) {
    const CopyCase& c = GetParam();
    ScratchDir dir;
    const Bytes source = random_bytes(c.source_size, c.source_size);
    const Bytes head = random_bytes(c.head, 7);
    dir.write("source", source);

    std::FILE* from = stream_open(dir.file("source").c_str(), "rb");
    std::FILE* to = stream_open(dir.file("destination").c_str(), "wb");
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    if (c.skip != 0) {
        Bytes skipped(c.skip);
        ASSERT_EQ(stream_read(skipped.data(), skipped.size(), from), skipped.size());
    }
    if (c.head != 0) {
        ASSERT_EQ(stream_write(head.data(), head.size(), to), head.size());
    }

    const CopyResult result = stream_copy(from, to, c.size);
    EXPECT_EQ(result_name(result), std::string(result_name(c.result)));
    Bytes expected = concat(head, slice(source, c.skip, c.copied));
    if (result == CopyResult::ok) {
        // Both streams go on right after the copy.
        const std::size_t next = std::size_t{c.skip} + c.size;
        std::uint8_t byte = 0;
        if (next < source.size()) {
            ASSERT_EQ(stream_read(&byte, 1, from), 1u);
            EXPECT_EQ(byte, source[next]);
        }
        const Bytes tail = test::bytes_of("TAIL");
        ASSERT_EQ(stream_write(tail.data(), tail.size(), to), tail.size());
        expected = concat(expected, tail);
    }
    EXPECT_EQ(stream_close(from), 0);
    EXPECT_EQ(stream_close(to), 0);
    EXPECT_TRUE(read_file(dir.file("destination")) == expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, StreamCopy, testing::ValuesIn(copy_cases),
                         [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// A destination written over in the middle keeps what lies after the copy,
// even when the source ends early and a part of a chunk must not stay.
TEST(StreamCopyInto, TheMiddleOfAFileKeepsItsRest) {
    ScratchDir dir;
    const Bytes before = random_bytes(3 * chunk, 11);
    const Bytes source = random_bytes(chunk + 100, 12);
    dir.write("destination", before);
    dir.write("source", source);
    std::FILE* from = stream_open(dir.file("source").c_str(), "rb");
    std::FILE* to = stream_open(dir.file("destination").c_str(), "r+b");
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    ASSERT_EQ(stream_seek(to, 10, SEEK_SET), 0);

    EXPECT_EQ(stream_copy(from, to, 2 * chunk), CopyResult::read_short);
    EXPECT_EQ(stream_close(from), 0);
    EXPECT_EQ(stream_close(to), 0);
    Bytes expected = before;
    for (std::uint32_t i = 0; i < chunk; ++i) expected[10 + i] = source[i];
    EXPECT_TRUE(read_file(dir.file("destination")) == expected);
}

#ifdef __linux__

TEST(StreamCopyInto, AFullDiskIsAShortWrite) {
    ScratchDir dir;
    dir.write("source", random_bytes(2 * chunk + 3, 13));
    std::FILE* from = stream_open(dir.file("source").c_str(), "rb");
    std::FILE* to = stream_open("/dev/full", "wb");
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(stream_copy(from, to, 2 * chunk + 3), CopyResult::write_short);
    stream_close(from);
    stream_close(to);
}

// A pipe is no file the kernel copies from; the chunk loop takes over.
TEST(StreamCopyFrom, APipe) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const Bytes source = random_bytes(1000, 14);
    ASSERT_EQ(write(ends[1], source.data(), source.size()), static_cast<ssize_t>(source.size()));
    close(ends[1]);
    ScratchDir dir;
    std::FILE* from = fdopen(ends[0], "rb");
    std::FILE* to = stream_open(dir.file("destination").c_str(), "wb");
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(stream_copy(from, to, 1000), CopyResult::ok);
    EXPECT_EQ(stream_copy(from, to, 1), CopyResult::read_short);
    std::fclose(from);
    EXPECT_EQ(stream_close(to), 0);
    EXPECT_TRUE(read_file(dir.file("destination")) == source);
}

#endif

}  // namespace
}  // namespace romfold
