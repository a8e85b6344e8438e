// The smallest mode (FoldEncodeCreateSmallest) against the exact reference
// parse of tests/support/reference_parse.h: on small blocks of many kinds,
// on the hard cases (long runs, the length-class boundaries in both
// half-byte states, the window's edge, dense hash collisions, the stored
// threshold), and in its memory, determinism and progress reports.
#include <gtest/gtest.h>
#include <romfold/fold_decoder.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "encoder_test_support.h"
#include "tests/support/block_rules.h"
#include "tests/support/reference_parse.h"

namespace romfold::test {
namespace {

// A smallest-mode handle that is closed when the test ends.
class SmallestEncoder {
public:
    explicit SmallestEncoder(std::uint32_t max_len = 65536)
        : handle_(FoldEncodeCreateSmallest(max_len, &allocator_, CountingAllocator::allocate)) {}
    ~SmallestEncoder() { FoldEncodeClose(handle_, &allocator_, CountingAllocator::release); }
    SmallestEncoder(const SmallestEncoder&) = delete;
    SmallestEncoder& operator=(const SmallestEncoder&) = delete;

    EncoderHandle* handle() const { return handle_; }
    const CountingAllocator& allocator() const { return allocator_; }

private:
    CountingAllocator allocator_;
    EncoderHandle* handle_;
};

Bytes decoded(const Bytes& block, std::size_t size) {
    Bytes out(size);
    FoldBlockResult result{};
    const FoldError error = FoldDecodeBlock(block.data(), block.size(), out.data(), out.size(), 0, &result);
    if (error != FOLD_OK) ADD_FAILURE() << "fault " << int(error) << " at " << result.offset;
    return out;
}

// What the stored rule must make of a block whose optimum costs `bits`.
enum class Storage { compressed, stored, either };

void PrintTo(Storage storage, std::ostream* out) {
    *out << (storage == Storage::compressed ? "compressed" : storage == Storage::stored ? "stored" : "either");
}

// The accounting. A block's cost in bits is the sum of its items' costs:
// 8 for each byte that an item adds to the block (a literal's byte, a match
// token's two, a half-byte byte for the match that appends it and none for
// the match that fills it, the long-length bytes) and 1 for its flag bit.
// The flag words' rounding is not counted: 8 * size - cost is 32 minus the
// number of items modulo 32, so a block of cost B takes more than B / 8
// bytes and at most B / 8 + 4. Blocks of equal cost may thus differ in size
// by up to 3 bytes, and near the stored threshold (in_len - 2 bytes, with
// the capacity lowered to in_len - 1) either outcome can be optimal.
Storage storage_of(std::uint32_t bits, std::size_t in_len) {
    if (in_len <= 32) return Storage::stored;  // the capacity is below 32
    const std::uint64_t largest_compressed_bits = 8 * std::uint64_t{in_len - 2};
    if (bits + 32 <= largest_compressed_bits) return Storage::compressed;
    if (bits >= largest_compressed_bits) return Storage::stored;
    return Storage::either;
}

class SmallestMode : public ::testing::Test {
protected:
    // The mode's block for `input` (capacity in_len): stored when the
    // optimum says it must be, compressed when it says so; and when
    // compressed, a block that decodes with the strict decoder to `input`,
    // keeps every structural rule and costs exactly the optimum. A hard case
    // must be one that compresses, or it would show nothing of the parse.
    void expect_smallest(const Bytes& input, const std::string& what, bool may_store = false) {
        const ReferenceParse reference = reference_parse(input);
        const Storage storage = storage_of(reference.bits, input.size());
        if (!may_store) {
            ASSERT_EQ(storage, Storage::compressed) << what << ": the case does not compress";
        }
        const Encoded encoded = encode(encoder_.handle(), input);
        const auto in_len = static_cast<std::int32_t>(input.size());
        const bool compressed = !encoded.block.empty();
        switch (storage) {
            case Storage::compressed: EXPECT_TRUE(compressed) << what << ": stored"; break;
            case Storage::stored: EXPECT_FALSE(compressed) << what << ": compressed"; break;
            case Storage::either: break;
        }
        if (!compressed) {
            EXPECT_EQ(encoded.result, in_len) << what;
            return;
        }
        EXPECT_EQ(decoded(encoded.block, input.size()), input) << what;
        const BlockReport report = check_block_rules(encoded.block, static_cast<std::uint32_t>(in_len));
        EXPECT_EQ(report.fault, BlockFault::none)
            << what << ": " << fault_name(report.fault) << " at byte " << report.fault_at;
        EXPECT_EQ(report.bits, reference.bits) << what;
    }

    SmallestEncoder encoder_;
};

// ------------------------------------------------------------ small blocks

Bytes periodic(std::size_t size, std::uint32_t seed) {
    const Bytes unit = random_bytes(3 + seed * 37 % 90, seed);
    Bytes out;
    while (out.size() < size) out.insert(out.end(), unit.begin(), unit.end());
    out.resize(size);
    for (std::size_t at = 50; at < size; at += 97 + seed) out[at] ^= 0x20;  // breaks that shift the matches
    return out;
}

// Pieces of every other kind, and copies of earlier stretches at distances
// near and far.
Bytes mixture(std::size_t size, std::uint32_t seed) {
    Bytes out;
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    while (out.size() < size) {
        const std::size_t length = 8 + next() % 120;
        switch (next() % 5) {
            case 0: out = concat(out, text_like(length, next())); break;
            case 1: out = concat(out, random_bytes(length, next())); break;
            case 2: out.insert(out.end(), length, static_cast<std::uint8_t>(next())); break;
            case 3: out = concat(out, code_like(length, next())); break;
            default:
                if (out.size() > length) {
                    const std::size_t from = next() % (out.size() - length);
                    const Bytes stretch(out.begin() + static_cast<std::ptrdiff_t>(from),
                                        out.begin() + static_cast<std::ptrdiff_t>(from + length));
                    out = concat(out, stretch);
                }
        }
    }
    out.resize(size);
    return out;
}

struct Generator {
    const char* name;
    Bytes (*make)(std::size_t size, std::uint32_t seed);
};

void PrintTo(const Generator& g, std::ostream* out) { *out << g.name; }

const Generator generators[] = {
    {"random", random_bytes}, {"text", text_like},    {"code", code_like},
    {"runs", runs},           {"periodic", periodic}, {"mixture", mixture},
};

class SmallestModeOnSmallBlocks : public SmallestMode, public ::testing::WithParamInterface<Generator> {};

TEST_P(SmallestModeOnSmallBlocks, IsOptimal) {
    for (const std::size_t size : {33u, 34u, 40u, 64u, 100u, 257u, 1000u, 2500u, 4096u}) {
        for (std::uint32_t seed = 1; seed <= 2; ++seed) {
            expect_smallest(GetParam().make(size, seed),
                            "size " + std::to_string(size) + " seed " + std::to_string(seed), true);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SmallestModeOnSmallBlocks, ::testing::ValuesIn(generators),
                         [](const ::testing::TestParamInfo<Generator>& info) { return info.param.name; });

// -------------------------------------------------------------- hard cases

// `count` bytes of `value` between random bytes that differ from it.
Bytes run_between(std::size_t before, std::size_t count, std::uint8_t value, std::size_t after) {
    Bytes out = random_bytes(before + count + after, static_cast<std::uint32_t>(count));
    for (std::uint8_t& byte : out) {
        if (byte == value) byte ^= 0x80;
    }
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(before), count, value);
    return out;
}

struct HardCase {
    const char* name;
    Bytes input;
};

void PrintTo(const HardCase& c, std::ostream* out) { *out << c.name; }

class SmallestModeHardCase : public SmallestMode, public ::testing::WithParamInterface<HardCase> {};

TEST_P(SmallestModeHardCase, IsOptimal) { expect_smallest(GetParam().input, GetParam().name); }

std::string hard_case_name(const ::testing::TestParamInfo<HardCase>& info) { return info.param.name; }

// Runs ending at the block's end (the run of 10 can start one match only,
// 9 bytes before the end), runs around the long-length boundary and the window's
// size, and whole blocks of one byte.
const HardCase long_runs[] = {
    {"RunToTheEnd", run_between(100, 500, 'z', 0)},
    {"RunOfTenToTheEnd", concat(Bytes(300, 0), run_between(20, 10, 'z', 0))},
    {"Run279", run_between(60, 279, 0x55, 60)},
    {"Run280", run_between(60, 280, 0x55, 60)},
    {"Run281", run_between(60, 281, 0x55, 60)},
    {"Run282", run_between(60, 282, 0x55, 60)},
    {"Run8191", run_between(40, 8191, 0xAA, 40)},
    {"Run8192", run_between(40, 8192, 0xAA, 40)},
    {"OneByte33", Bytes(33, 0)},
    {"OneByte34", Bytes(34, 0)},
    {"OneByte41", Bytes(41, 7)},
    {"OneByte300", Bytes(300, 0xFF)},
    {"OneByte4096", Bytes(4096, 0)},
};

INSTANTIATE_TEST_SUITE_P(LongRuns, SmallestModeHardCase, ::testing::ValuesIn(long_runs), hard_case_name);

// Random bytes with `length` of them copied from `source` to `target`, the
// bytes around the copy made to differ from those around its source, so
// that the copy is a match of exactly that length.
void plant_copy(Bytes& bytes, std::size_t source, std::size_t target, std::size_t length) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(source), length,
                bytes.begin() + static_cast<std::ptrdiff_t>(target));
    if (bytes[target - 1] == bytes[source - 1]) bytes[target - 1] ^= 0x5A;
    if (bytes[target + length] == bytes[source + length]) bytes[target + length] ^= 0x5A;
}

// `bytes` and then `count` zeros: random bytes with a few planted copies do
// not compress, and a block that is stored shows nothing of its parse; a
// run at the end makes it compress and leaves the parse before it as it was.
Bytes with_zeros_after(Bytes bytes, std::size_t count) {
    bytes.resize(bytes.size() + count, 0);
    return bytes;
}

// The half-byte state before each item of a parse.
std::vector<bool> pending_before_items(const std::vector<ParseItem>& items) {
    std::vector<bool> pending;
    bool now = false;
    for (const ParseItem& item : items) {
        pending.push_back(now);
        if (item.length >= 10) now = !now;
    }
    return pending;
}

// The length-class boundaries: a copy of `copy_length` bytes, with a
// half-byte pending before it or not (made so by an extended match of 12
// earlier). The reference's longest item that starts in the copy shows which
// length the optimum takes there: 280 costs 16 bits more than 279, more
// than the literal that 279 leaves, so a copy of 280 is parsed as 279 and a
// literal, and one of 281 as one match.
TEST_F(SmallestMode, LengthClassBoundariesInBothHalfByteStates) {
    struct Case {
        std::uint32_t copy_length;
        bool pending;
        std::uint32_t optimum_length;
    };
    for (const bool pending : {false, true}) {
        for (const Case c : {Case{9, pending, 9}, Case{10, pending, 10}, Case{24, pending, 24}, Case{25, pending, 25},
                             Case{279, pending, 279}, Case{280, pending, 279}, Case{281, pending, 281}}) {
            const std::string what =
                "copy of " + std::to_string(c.copy_length) + (c.pending ? ", half-byte pending" : ", none pending");
            const std::size_t target = 400 + c.copy_length;
            Bytes input = random_bytes(target + c.copy_length + 40, c.copy_length);
            if (c.pending) plant_copy(input, 20, 60, 12);
            plant_copy(input, 100, target, c.copy_length);
            input = with_zeros_after(input, 1500);

            const ReferenceParse reference = reference_parse(input);
            const std::vector<bool> pending_before = pending_before_items(reference.items);
            std::size_t longest = 0;  // the longest item that starts in the copy
            for (std::size_t i = 0; i < reference.items.size(); ++i) {
                const ParseItem& item = reference.items[i];
                if (item.position >= target && item.position < target + c.copy_length &&
                    item.length > reference.items[longest].length) {
                    longest = i;
                }
            }
            ASSERT_EQ(reference.items[longest].length, c.optimum_length) << what;
            ASSERT_EQ(pending_before[longest], c.pending) << what;
            expect_smallest(input, what);
        }
    }
}

// The half-byte state decides a parse: 50 bytes that are either five
// copies of 10 (five extended matches) or copies of 9, 9, 9, 9, 5 and 9
// (six short matches, 17 bits more before half-bytes). After a pending
// half-byte the five cost 16 bits of half-bytes and win; after none they
// cost 24 and the six win. (A block of zeros in front leaves a half-byte
// pending; an extended match of 12 after it takes it away.) A parse that
// priced every half-byte at 4 bits would take the six in both.
TEST_F(SmallestMode, HalfByteStateDecidesTheParse) {
    for (const bool pending : {true, false}) {
        const std::size_t region = 2500;
        Bytes input = concat(Bytes(1500, 0), random_bytes(1200, 5));
        for (std::size_t k = 0; k < 5; ++k) plant_copy(input, region + 10 * k, 1600 + 20 * k, 10);
        std::size_t at = region;
        const std::size_t short_lengths[] = {9, 9, 9, 9, 9, 5};
        for (std::size_t k = 0; k < 6; ++k) {
            plant_copy(input, at, 1800 + 20 * k, short_lengths[k]);
            at += short_lengths[k];
        }
        if (!pending) plant_copy(input, 1520, 2100, 12);
        const std::string what = pending ? "half-byte pending" : "none pending";

        const ReferenceParse reference = reference_parse(input);
        const std::vector<bool> pending_before = pending_before_items(reference.items);
        std::size_t extended = 0;
        for (std::size_t i = 0; i < reference.items.size(); ++i) {
            const ParseItem& item = reference.items[i];
            if (item.position < region || item.position >= region + 50) continue;
            if (item.position == region) {
                ASSERT_EQ(pending_before[i], pending) << what;
            }
            extended += item.length >= 10 ? 1 : 0;
        }
        ASSERT_EQ(extended, pending ? 5u : 0u) << what;
        expect_smallest(input, what);
    }
}

// A copy of 30 bytes 8191 bytes back is a match, one 8192 bytes back is
// not; with a nearer copy of its first 10 bytes, the farther, longer source
// still wins.
TEST_F(SmallestMode, WindowEdge) {
    struct Case {
        const char* name;
        std::size_t distance;
        bool nearer_short_copy;
        std::uint32_t offset_taken;  // 0: no match at the copy
    };
    for (const Case c : {Case{"source_8191_back", 8191, false, 8191}, Case{"source_8192_back", 8192, false, 0},
                         Case{"farther_longer_source_at_8191", 8191, true, 8191}}) {
        Bytes input = random_bytes(8192 + 300, static_cast<std::uint32_t>(c.distance));
        plant_copy(input, 100, 100 + c.distance, 30);
        if (c.nearer_short_copy) plant_copy(input, 100, 100 + c.distance - 500, 10);
        input = with_zeros_after(input, 2000);

        const ReferenceParse reference = reference_parse(input);
        const auto at_copy = std::find_if(reference.items.begin(), reference.items.end(),
                                          [&](const ParseItem& item) { return item.position == 100 + c.distance; });
        ASSERT_NE(at_copy, reference.items.end()) << c.name;
        EXPECT_EQ(at_copy->offset, c.offset_taken) << c.name;
        expect_smallest(input, c.name);
    }
}

// The three-byte hash of levels 1 to 9: T0[b0] ^ T1[b1] ^ T2[b2], its three
// tables of 256 15-bit values generated one after another from two seeds.
class ThreeByteHash {
public:
    ThreeByteHash() {
        std::uint32_t a = 0x13579BDF;
        std::uint32_t b = 0x87654321;
        for (std::uint16_t& value : values_) {
            std::uint32_t k0 = a;
            std::uint32_t k1 = b;
            std::uint32_t sum = 0;
            for (int step = 0; step < 32; ++step) {
                sum += 0x9E3779B9u;
                k1 += sum;
                k0 += sum;
                a += (shift_right_signed(b) + k0) ^ (k1 + (b << 3)) ^ (sum + b);
                b += (shift_right_signed(a) + k1) ^ (k0 + (a << 3)) ^ (sum + a);
            }
            a += b;
            value = static_cast<std::uint16_t>(a & 0x7FFF);
        }
    }

    std::uint32_t table(int which, std::uint8_t byte) const { return values_[256 * which + byte]; }
    std::uint32_t operator()(const Bytes& triple) const {
        return table(0, triple[0]) ^ table(1, triple[1]) ^ table(2, triple[2]);
    }

    // Up to `count` triples other than `triple` with its hash: T0's values
    // all differ, so the second and third bytes leave at most one first byte.
    std::vector<Bytes> colliders(const Bytes& triple, std::size_t count) const {
        std::array<int, 32768> first_byte_of;
        first_byte_of.fill(-1);
        for (int byte = 0; byte < 256; ++byte) first_byte_of[table(0, static_cast<std::uint8_t>(byte))] = byte;
        const std::uint32_t wanted = (*this)(triple);
        std::vector<Bytes> found;
        for (int second = 0; second < 256 && found.size() < count; ++second) {
            for (int third = 0; third < 256 && found.size() < count; ++third) {
                const int first = first_byte_of[wanted ^ table(1, static_cast<std::uint8_t>(second)) ^
                                                table(2, static_cast<std::uint8_t>(third))];
                const Bytes candidate{static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second),
                                      static_cast<std::uint8_t>(third)};
                if (first >= 0 && candidate != triple) found.push_back(candidate);
            }
        }
        return found;
    }

private:
    static std::uint32_t shift_right_signed(std::uint32_t x) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(x) >> 5);
    }

    std::array<std::uint16_t, 768> values_;
};

TEST(ThreeByteHash, TellingRows) {
    const ThreeByteHash hash;
    const std::uint32_t t0[] = {0x42AA, 0x1B9E, 0x6201, 0x71E7, 0x7792, 0x59BE, 0x0F19, 0x2556};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(hash.table(0, static_cast<std::uint8_t>(i)), t0[i]) << i;
    const std::uint32_t t1[] = {0x222F, 0x3E65, 0x6F81, 0x578F};
    const std::uint32_t t2[] = {0x2984, 0x509F, 0x5866, 0x78EF};
    const std::uint32_t t2_end[] = {0x5B29, 0x704B, 0x4428, 0x1D25};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(hash.table(1, static_cast<std::uint8_t>(i)), t1[i]) << i;
        EXPECT_EQ(hash.table(2, static_cast<std::uint8_t>(i)), t2[i]) << i;
        EXPECT_EQ(hash.table(2, static_cast<std::uint8_t>(252 + i)), t2_end[i]) << i;
    }
}

// Many different triples with one hash: a source behind a long chain of
// them, and blocks made of nothing but colliding triples.
TEST_F(SmallestMode, DenseHashCollisions) {
    const ThreeByteHash hash;
    const Bytes abc = bytes_of("abc");
    const std::vector<Bytes> colliders = hash.colliders(abc, 400);
    ASSERT_EQ(colliders.size(), 400u);
    for (const Bytes& triple : colliders) ASSERT_EQ(hash(triple), hash(abc));

    Bytes behind_chain = concat(random_bytes(8, 1), bytes_of("abcdefgh"));
    for (const Bytes& triple : colliders) behind_chain = concat(concat(behind_chain, triple), {'|'});
    behind_chain = with_zeros_after(concat(concat(behind_chain, bytes_of("abcdefgh")), text_like(40, 2)), 1000);
    expect_smallest(behind_chain, "source behind 400 colliding triples");

    for (const std::size_t kinds : {4u, 16u, 64u}) {
        Bytes only_colliders;
        const Bytes picks = random_bytes(700, static_cast<std::uint32_t>(kinds));
        for (const std::uint8_t pick : picks) only_colliders = concat(only_colliders, colliders[pick % kinds]);
        expect_smallest(only_colliders, std::to_string(kinds) + " kinds of colliding triples");
    }

    // Colliders of the copies' own triples, between two copies of a text.
    Bytes around_copies = text_like(300, 9);
    const Bytes head(around_copies.begin(), around_copies.begin() + 3);
    for (const Bytes& triple : hash.colliders(head, 200)) around_copies = concat(around_copies, triple);
    around_copies = concat(around_copies, Bytes(around_copies.begin(), around_copies.begin() + 300));
    expect_smallest(around_copies, "colliders of the copy's first triple between the copies");
}

// A block whose optimum is unique: 60 random bytes, a copy of `copy_length`
// of them, 12 random bytes. Its encoding takes 72 literals, one match and
// three flag words: 87 bytes for copies of 10 to 24, 88 for 25 and more.
Bytes threshold_block(std::size_t copy_length) {
    Bytes input = random_bytes(60 + copy_length + 12, 77);
    plant_copy(input, 10, 60, copy_length);
    return input;
}

TEST_F(SmallestMode, StoredThreshold) {
    struct Case {
        const char* name;
        std::size_t copy_length;
        std::int32_t size_below_threshold;  // in_len - 2 - the optimum's size
    };
    for (const Case c : {Case{"one_byte_below", 18, 1}, Case{"at", 17, 0}, Case{"one_byte_above", 16, -1},
                         Case{"two_bytes_above", 15, -2}}) {
        const Bytes input = threshold_block(c.copy_length);
        const ReferenceParse reference = reference_parse(input);
        ASSERT_EQ(reference.items.size(), 73u) << c.name;
        const auto in_len = static_cast<std::int32_t>(input.size());
        ASSERT_EQ(in_len - 2 - static_cast<std::int32_t>(reference.block.size()), c.size_below_threshold) << c.name;

        const std::int32_t result = encode(encoder_.handle(), input).result;
        EXPECT_EQ(result, c.size_below_threshold >= 0 ? static_cast<std::int32_t>(reference.block.size()) : in_len)
            << c.name;
    }
}

TEST_F(SmallestMode, CapacityRule) {
    const Bytes zeros(100, 0);  // a literal and a match of 99: 9 bytes
    const Bytes copy = threshold_block(40);
    ASSERT_EQ(reference_parse(zeros).block.size(), 9u);
    ASSERT_EQ(reference_parse(copy).block.size(), 88u);
    struct Case {
        const char* name;
        const Bytes& input;
        std::int32_t capacity;
        std::int32_t result;
    };
    for (const Case c :
         {Case{"capacity_31", zeros, 31, 100}, Case{"capacity_32", zeros, 32, 9}, Case{"capacity_8", zeros, 8, 100},
          Case{"capacity_of_the_size", copy, 88, 112}, Case{"capacity_one_above_the_size", copy, 89, 88},
          Case{"capacity_in_len", copy, 112, 88}, Case{"capacity_above_in_len", copy, 1000, 88}}) {
        EXPECT_EQ(encode(encoder_.handle(), c.input, c.capacity).result, c.result) << c.name;
    }
}

// ------------------------------------------------- interface and contract

TEST_F(SmallestMode, ResultRules) {
    Bytes out(100);
    const Bytes zeros(100, 0);
    EXPECT_EQ(FoldEncode(nullptr, out.data(), 100, zeros.data(), 100), 0);
    EXPECT_EQ(FoldEncode(encoder_.handle(), out.data(), 100, zeros.data(), 0), 0);
    for (const std::int32_t in_len : {1, 8}) {
        EXPECT_EQ(FoldEncode(encoder_.handle(), out.data(), 100, zeros.data(), in_len), in_len);
    }
    EXPECT_EQ(FoldEncode(encoder_.handle(), nullptr, 100, zeros.data(), 100), 100);
    EXPECT_EQ(FoldEncode(encoder_.handle(), out.data(), 100, nullptr, 100), 100);

    SmallestEncoder small(99);
    EXPECT_EQ(FoldEncode(small.handle(), out.data(), 100, zeros.data(), 100), 100);
    EXPECT_EQ(FoldEncode(small.handle(), out.data(), 100, zeros.data(), 99), 9);
}

TEST(SmallestModeMemory, CreationAsksForItsMemorySizeOnce) {
    for (const std::uint32_t max_len : {1u, 9u, 1000u, 65536u}) {
        const std::uint32_t size = FoldEncodeSmallestMemorySize(max_len);
        EXPECT_GT(size, 0u) << max_len;
        SmallestEncoder encoder(max_len);
        EXPECT_NE(encoder.handle(), nullptr) << max_len;
        EXPECT_EQ(encoder.allocator().requests, std::vector<std::uint32_t>{size}) << max_len;
    }
}

TEST(SmallestModeMemory, NoHandleAndNoCallWithoutAllocatorOrOutsideTheSizes) {
    for (const std::uint32_t max_len : {0u, 65537u, 0xFFFFFFFFu}) {
        EXPECT_EQ(FoldEncodeSmallestMemorySize(max_len), 0u) << max_len;
        CountingAllocator allocator;
        EXPECT_EQ(FoldEncodeCreateSmallest(max_len, &allocator, CountingAllocator::allocate), nullptr) << max_len;
        EXPECT_TRUE(allocator.requests.empty()) << max_len;
    }
    EXPECT_EQ(FoldEncodeCreateSmallest(65536, nullptr, nullptr), nullptr);
    const auto refuse = [](void* context, std::uint32_t) -> void* {
        *static_cast<int*>(context) += 1;
        return nullptr;
    };
    int calls = 0;
    EXPECT_EQ(FoldEncodeCreateSmallest(65536, &calls, refuse), nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(SmallestModeMemory, LevelsAskForWhatTheyAlwaysDid) {
    for (const std::uint32_t max_len : {1000u, 65536u}) {
        for (std::int32_t level = -1; level <= 10; ++level) {
            const std::uint32_t expected = level <= 0 ? 12536 : level == 1 ? 66848 : 2 * max_len + 66848;
            EXPECT_EQ(FoldEncodeMemorySize(max_len, level), expected) << max_len << " at level " << level;
        }
    }
}

TEST(SmallestModeDeterminism, SameBytesOnOneHandleAndOnTwo) {
    for (const Bytes& input : {mixture(3000, 5), runs(2000, 6)}) {
        SmallestEncoder first;
        SmallestEncoder second;
        const Encoded once = encode(first.handle(), input);
        ASSERT_FALSE(once.block.empty());
        EXPECT_EQ(encode(first.handle(), input).block, once.block);
        EXPECT_EQ(encode(second.handle(), input).block, once.block);
    }
}

TEST(SmallestModeProgress, ZeroFirstInLenLastNeverBackwards) {
    struct Case {
        const char* name;
        Bytes input;
        std::int32_t step;
    };
    const Case cases[] = {
        {"compressible_step_100", mixture(3000, 7), 100},
        {"compressible_step_0", text_like(2000, 8), 0},
        {"stored_step_100", random_bytes(1000, 9), 100},
    };
    for (const Case& c : cases) {
        SmallestEncoder encoder;
        std::vector<std::int32_t> positions;
        const auto record = [](void* context, std::int32_t position) {
            static_cast<std::vector<std::int32_t>*>(context)->push_back(position);
        };
        Bytes out(c.input.size());
        const auto in_len = static_cast<std::int32_t>(c.input.size());
        FoldEncodeWithProgress(encoder.handle(), out.data(), in_len, c.input.data(), in_len, record, &positions,
                               c.step);
        ASSERT_GE(positions.size(), 2u) << c.name;
        EXPECT_EQ(positions.front(), 0) << c.name;
        EXPECT_EQ(positions.back(), in_len) << c.name;
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << c.name;
    }
}

}  // namespace
}  // namespace romfold::test
