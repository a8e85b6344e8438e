// Fuzz target: the smallest mode's result rules, its round trip through the
// strict decoder, the structural rules of its blocks, and on small blocks
// its cost against the exact reference parse.
//
// Input: a 10-byte parameter header, then bytes that a generator chosen by
// the header turns into the block (0 to 65536 bytes).
//
//   byte 0      generator, modulo 7 (below)
//   byte 1      bit 0: pass a progress callback; bit 1: the handle's maximum
//               block size comes from bytes 6-7 (else 65536); bits 2-3: how
//               bytes 2-3 give the capacity (below); bit 4: a long block
//               (below)
//   bytes 2-3   capacity parameter p (little-endian): mode 0 capacity in_len,
//               1 in_len - p, 2 in_len + p, 3 p as a signed 16-bit value
//   bytes 4-5   the generated block's length - 1: with bit 4 of byte 1
//               set, all 16 bits; else the low 11 bits (up to 2048 bytes,
//               where the reference parse is cheap)
//   bytes 6-7   maximum block size - 1
//   bytes 8-9   progress step, signed 16-bit
//
// Generators, each reading the rest of the input as its choices (cycling
// through them, or taking zeros when there are none):
//   0 raw         the rest itself
//   1 repeated    the rest repeated to the length
//   2 runs        runs of one value, of lengths at the length classes' edges
//   3 far         noise, then copies from 8189 to 8194 bytes back, across the
//                 window's edge (8191 is the farthest source a match may use)
//   4 lengths     noise, then copies of lengths near 9/10, 24/25 and 279/280
//                 from near sources, a few literals between them
//   5 few bytes   2 to 4 distinct byte values in a noisy order
//   6 threshold   noise with a few copies in it: blocks near the stored rule
//
// Checked, from fold_encoder.h: the memory request (the same for every
// max_len, 0 outside 1..65536), the result rules with the lowered capacity,
// and for a compressed block that the strict decoder gives the block back,
// that the block keeps every structural rule (tests/support/block_rules.h),
// that its size fits its cost in bits, and that a second call without
// progress gives the same bytes; the order of the progress reports. Up to
// reference_limit bytes, the cost equals the reference parse's exactly, and
// whether the block is stored follows from that cost.
#include <romfold/fold_decoder.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "encoder/fold_encoder.h"
#include "encoder_calls.h"
#include "fuzz_check.h"
#include "tests/support/block_rules.h"
#include "tests/support/reference_parse.h"

namespace {

using romfold::fuzz::check_progress;
using romfold::fuzz::CountingAllocator;
using romfold::fuzz::output_buffer;
using romfold::fuzz::ProgressLog;

constexpr std::size_t header_size = 10;
constexpr std::uint32_t max_block = 65536;
// The reference parse is exhaustive (quadratic in the block's length below
// the window): up to this length it costs about as much as the encoder
// under the sanitizers.
constexpr std::size_t reference_limit = 2048;

enum class Generator { raw, repeated, runs, far, lengths, few_bytes, threshold, count };

struct Parameters {
    Generator generator;
    bool with_progress;
    std::uint32_t max_len;
    int capacity_mode;
    std::uint16_t capacity_parameter;
    std::uint32_t length;
    std::int32_t step;
};

std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

Parameters read_parameters(const std::uint8_t* header) {
    Parameters p{};
    p.generator = Generator(header[0] % int(Generator::count));
    p.with_progress = (header[1] & 1) != 0;
    p.max_len = (header[1] & 2) != 0 ? std::uint32_t(le16(header + 6)) + 1 : max_block;
    p.capacity_mode = (header[1] >> 2) & 3;
    p.capacity_parameter = le16(header + 2);
    p.length = std::uint32_t(le16(header + 4) & ((header[1] & 0x10) != 0 ? 0xFFFF : 0x7FF)) + 1;
    p.step = std::int16_t(le16(header + 8));
    return p;
}

std::int32_t capacity_for(const Parameters& p, std::int32_t in_len) {
    switch (p.capacity_mode) {
        case 0: return in_len;
        case 1: return in_len - std::int32_t(p.capacity_parameter);
        case 2: return in_len + std::int32_t(p.capacity_parameter);
        default: return std::int32_t(std::int16_t(p.capacity_parameter));
    }
}

// The generators' choices: the bytes after the header, read in a cycle.
class Choices {
public:
    explicit Choices(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint32_t next() { return bytes_.empty() ? 0 : bytes_[at_++ % bytes_.size()]; }
    std::uint32_t next16() { return next() | next() << 8; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Bytes without structure, from a seed (xorshift).
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed * 2654435761u | 1) {}
    std::uint8_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return std::uint8_t(state_ >> 24);
    }
    void append(std::vector<std::uint8_t>& out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) out.push_back(next());
    }

private:
    std::uint32_t state_;
};

// Lengths at the edges of the length classes (3-9, 10-24, 25-279, 280 and
// more), and long ones.
constexpr std::array<std::uint32_t, 16> edge_lengths = {3,  8,   9,   10,  11,  23,   24,   25,
                                                        26, 278, 279, 280, 281, 1000, 8191, 8192};

// Appends `length` bytes copied from `distance` bytes back (overlapping
// copies repeat), at most up to `size` bytes in all.
void copy_back(std::vector<std::uint8_t>& out, std::size_t distance, std::size_t length, std::size_t size) {
    for (std::size_t i = 0; i < length && out.size() < size; ++i) {
        const std::uint8_t byte = out[out.size() - distance];
        out.push_back(byte);
    }
}

std::vector<std::uint8_t> generate(const Parameters& p, std::span<const std::uint8_t> rest) {
    Choices choices(rest);
    Noise noise(p.length ^ std::uint32_t(rest.size()) << 16);
    const std::size_t size = p.length;
    std::vector<std::uint8_t> out;
    switch (p.generator) {
        case Generator::raw:
            out.assign(rest.begin(), rest.begin() + std::ptrdiff_t(std::min<std::size_t>(rest.size(), max_block)));
            break;
        case Generator::repeated:
            if (rest.empty()) break;
            while (out.size() < size) out.push_back(std::uint8_t(choices.next()));
            break;
        case Generator::runs:
            while (out.size() < size) {
                const std::uint8_t value = std::uint8_t(choices.next());
                out.resize(std::min(size, out.size() + edge_lengths[choices.next() % 16]), value);
            }
            break;
        case Generator::far:
            noise.append(out, std::min<std::size_t>(size, 8194));
            while (out.size() < size) {
                const std::size_t distance = 8189 + choices.next() % 6;
                copy_back(out, distance, edge_lengths[choices.next() % 16], size);
                if (out.size() < size) out.push_back(noise.next());
            }
            break;
        case Generator::lengths:
            noise.append(out, std::min<std::size_t>(size, 16));
            while (out.size() < size) {
                noise.append(out, std::min<std::size_t>(size - out.size(), choices.next() % 4));
                if (out.size() == size) break;
                const std::size_t distance = 1 + choices.next16() % std::min<std::size_t>(out.size(), 8191);
                copy_back(out, distance, edge_lengths[choices.next() % 13], size);
            }
            break;
        case Generator::few_bytes: {
            static constexpr std::uint8_t values[] = {0x00, 0xFF, 0x61, 0x62};
            const std::uint32_t count = 2 + p.length % 3;
            for (std::size_t i = 0; i < size; ++i) out.push_back(values[(choices.next() + noise.next()) % count]);
            break;
        }
        case Generator::threshold: {
            noise.append(out, size);
            for (std::size_t copy = 0; copy < std::min<std::size_t>(rest.size() / 4, 8); ++copy) {
                const std::size_t to = choices.next16() % size;
                const std::size_t distance =
                    1 + choices.next16() % std::min<std::size_t>(std::max<std::size_t>(to, 1), 8191);
                const std::size_t length = edge_lengths[choices.next() % 13];
                for (std::size_t i = to; i < std::min(size, to + length) && i >= distance; ++i) {
                    out[i] = out[i - distance];
                }
            }
            break;
        }
        case Generator::count: break;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header_size) return -1;  // not a usable input: keep it out of the corpus
    const Parameters p = read_parameters(data);
    const std::vector<std::uint8_t> generated = generate(p, std::span(data + header_size, size - header_size));
    const std::int32_t in_len = std::int32_t(generated.size());

    // The block in an allocation of exactly its size, so that a read beyond
    // either end faults.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[generated.size()]);
    std::copy(generated.begin(), generated.end(), block.get());

    const std::uint32_t memory_size = FoldEncodeSmallestMemorySize(p.max_len);
    FUZZ_REQUIRE(memory_size != 0);
    FUZZ_REQUIRE(memory_size == FoldEncodeSmallestMemorySize(max_block));
    FUZZ_REQUIRE(FoldEncodeSmallestMemorySize(0) == 0);
    FUZZ_REQUIRE(FoldEncodeSmallestMemorySize(max_block + 1) == 0);
    CountingAllocator allocator;
    EncoderHandle* handle = FoldEncodeCreateSmallest(p.max_len, &allocator, CountingAllocator::allocate);
    FUZZ_REQUIRE(handle != nullptr);
    FUZZ_REQUIRE(allocator.allocations == 1);
    FUZZ_REQUIRE(allocator.requested == memory_size);

    const std::int32_t capacity = capacity_for(p, in_len);
    const std::int32_t lowered = capacity >= in_len ? in_len - 1 : capacity;
    const bool must_store = in_len <= 8 || std::uint32_t(in_len) > p.max_len || lowered < 32;
    const std::int32_t step = p.step <= 0 || p.step > in_len ? in_len : p.step;

    std::unique_ptr<std::uint8_t[]> out = output_buffer(capacity);
    ProgressLog log;
    const std::int32_t result = FoldEncodeWithProgress(handle, out.get(), capacity, block.get(), in_len,
                                                       p.with_progress ? ProgressLog::report : nullptr, &log, p.step);

    const bool compressed = in_len > 0 && result != in_len;
    if (in_len == 0) {
        FUZZ_REQUIRE(result == 0);
    } else if (must_store) {
        FUZZ_REQUIRE(result == in_len);
    } else if (compressed) {
        FUZZ_REQUIRE(result >= 4);
        FUZZ_REQUIRE(result <= lowered - 1);
        FUZZ_REQUIRE(result <= in_len - 2);
    }

    if (p.with_progress && in_len > 0) {
        // A refused call may skip the reports; an accepted one makes them all.
        if (!must_store || !log.positions.empty()) check_progress(log.positions, in_len, step);
    } else {
        FUZZ_REQUIRE(log.positions.empty());
    }

    romfold::test::BlockReport report;
    if (compressed) {
        std::unique_ptr<std::uint8_t[]> decoded(new std::uint8_t[std::size_t(in_len)]);
        FoldBlockResult decode;
        FUZZ_REQUIRE(FoldDecodeBlock(out.get(), std::size_t(result), decoded.get(), std::size_t(in_len), 0, &decode) ==
                     FOLD_OK);
        FUZZ_REQUIRE(decode.offset == std::size_t(result));
        FUZZ_REQUIRE(decode.produced == std::size_t(in_len));
        FUZZ_REQUIRE(std::memcmp(decoded.get(), block.get(), std::size_t(in_len)) == 0);

        report = romfold::test::check_block_rules(std::span(out.get(), std::size_t(result)), std::uint32_t(in_len));
        FUZZ_REQUIRE(report.fault == romfold::test::BlockFault::none);
        // The flag words round the cost up by 1 to 32 bits.
        FUZZ_REQUIRE(8 * std::uint32_t(result) > report.bits);
        FUZZ_REQUIRE(8 * std::uint32_t(result) <= report.bits + 32);
    }

    // The optimum, where the reference can afford it: a compressed block
    // costs exactly its bits; whether a block is stored follows from them,
    // but for sizes where encodings of that cost may fall on either side of
    // the capacity.
    if (!must_store && std::size_t(in_len) <= reference_limit) {
        const std::uint32_t bits = romfold::test::reference_parse(std::span(block.get(), std::size_t(in_len))).bits;
        if (compressed) FUZZ_REQUIRE(report.bits == bits);
        const std::uint32_t smallest_size = (bits + 8) / 8;  // 8 * size > bits
        const std::uint32_t largest_size = (bits + 32) / 8;  // 8 * size <= bits + 32
        if (largest_size < std::uint32_t(lowered)) FUZZ_REQUIRE(compressed);
        if (smallest_size >= std::uint32_t(lowered)) FUZZ_REQUIRE(!compressed);
    }

    // The same call again on the used handle, without progress: the same
    // result and bytes.
    std::unique_ptr<std::uint8_t[]> again = output_buffer(capacity);
    FUZZ_REQUIRE(FoldEncode(handle, again.get(), capacity, block.get(), in_len) == result);
    if (compressed) FUZZ_REQUIRE(std::memcmp(again.get(), out.get(), std::size_t(result)) == 0);

    void* const given = allocator.given;
    FoldEncodeClose(handle, &allocator, CountingAllocator::release);
    FUZZ_REQUIRE(allocator.releases == 1);
    FUZZ_REQUIRE(allocator.released == given);
    return 0;
}
