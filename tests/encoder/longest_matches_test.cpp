// The smallest mode's longest-match finder against a brute-force search over
// every offset, on inputs that stress suffix sorting and the window of ranks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "encoder/longest_matches.h"
#include "encoder_test_support.h"

namespace romfold::test {
namespace {

constexpr std::uint32_t window_size = 8191;

struct Matches {
    std::vector<std::uint16_t> length;
    std::vector<std::uint16_t> offset;
};

Matches find_matches(const Bytes& input, encoder::LongestMatchMemory& memory) {
    const std::uint32_t n = static_cast<std::uint32_t>(input.size());
    Matches found{std::vector<std::uint16_t>(n, 0xDEAD), std::vector<std::uint16_t>(n, 0xDEAD)};
    encoder::find_longest_matches(input.data(), n, memory, found.length.data(), found.offset.data());
    return found;
}

// A record that is not cleared: the finder must not rely on its contents.
std::unique_ptr<encoder::LongestMatchMemory> dirty_memory(std::uint8_t filler) {
    auto memory = std::make_unique<encoder::LongestMatchMemory>();
    std::memset(static_cast<void*>(memory.get()), filler, sizeof(encoder::LongestMatchMemory));
    return memory;
}

Matches find_matches(const Bytes& input) { return find_matches(input, *dirty_memory(0xA5)); }

// The brute-force answer: for every offset d, the run of equal bytes at p and
// p - d, counted from the back of the block (run_d(p) = run_d(p + 1) + 1 when
// in[p] == in[p - d], else 0). `longest` is the largest run over all offsets
// (0 below 3); `at_offset` the run at the offset that `found` gives.
struct BruteForce {
    std::vector<std::uint16_t> longest;
    std::vector<std::uint16_t> at_offset;
};

BruteForce brute_force(const Bytes& input, const Matches& found) {
    const std::size_t n = input.size();
    BruteForce result{std::vector<std::uint16_t>(n, 0), std::vector<std::uint16_t>(n, 0)};
    std::vector<std::uint16_t> runs(window_size + 1, 0);  // run_d at the position above
    // Plain pointers in the loop of n * 8191 steps: the sanitizer build, which
    // does not optimise, makes a call of every vector access.
    const std::uint8_t* const in = input.data();
    std::uint16_t* const run = runs.data();
    for (std::size_t p = n; p-- > 1;) {
        const std::uint8_t byte = in[p];
        const std::size_t offsets = std::min<std::size_t>(window_size, p);
        std::uint16_t longest = 0;
        for (std::size_t d = 1; d <= offsets; ++d) {
            const std::uint16_t here = in[p - d] == byte ? static_cast<std::uint16_t>(run[d] + 1) : 0;
            run[d] = here;
            if (here > longest) longest = here;
        }
        result.longest[p] = longest >= 3 ? longest : 0;
        const std::size_t offset = found.offset[p];
        result.at_offset[p] = offset >= 1 && offset <= offsets ? run[offset] : 0;
    }
    return result;
}

// Every position's length is the brute-force longest, and its offset gives a
// match that long; the first position that differs is reported.
void expect_longest_matches(const Bytes& input, const Matches& found) {
    const BruteForce expected = brute_force(input, found);
    for (std::size_t p = 0; p < input.size(); ++p) {
        ASSERT_EQ(found.length[p], expected.longest[p]) << "length at " << p << " of " << input.size();
        if (found.length[p] == 0) {
            ASSERT_EQ(found.offset[p], 0) << "offset at " << p;
        } else {
            ASSERT_GE(expected.at_offset[p], found.length[p]) << "offset " << found.offset[p] << " at " << p;
        }
    }
}

Bytes repeated(const Bytes& unit, std::size_t size) {
    Bytes out;
    while (out.size() < size) out.insert(out.end(), unit.begin(), unit.end());
    out.resize(size);
    return out;
}

Bytes period(std::size_t length, std::size_t size) { return repeated(random_bytes(length, 40), size); }

// Random bytes with a 40-byte copy of [100, 140) `distance` bytes later.
Bytes copy_at_distance(std::size_t distance) {
    Bytes out = random_bytes(distance + 300, 41);
    std::memcpy(out.data() + 100 + distance, out.data() + 100, 40);
    return out;
}

// Text in the first half, the same text with the top bit set in the second:
// the second half's suffixes all sort above the first half's, so the window
// ranks lie far from the current one when the window spans the change.
Bytes disjoint_alphabet_halves(std::size_t size) {
    Bytes out = text_like(size / 2, 42);
    const Bytes high = text_like(size - size / 2, 43);
    for (const std::uint8_t byte : high) out.push_back(static_cast<std::uint8_t>(byte | 0x80));
    return out;
}

// The Fibonacci word over {a, b}: highly repetitive at every scale, which
// takes the suffix sorting through many levels.
Bytes fibonacci_word(std::size_t size) {
    Bytes previous = bytes_of("a");
    Bytes current = bytes_of("ab");
    while (current.size() < size) {
        Bytes next = concat(current, previous);
        previous = std::move(current);
        current = std::move(next);
    }
    current.resize(size);
    return current;
}

// Copies of one word, each followed by a different separator byte.
Bytes equal_words_apart(std::size_t size) {
    Bytes out;
    for (std::uint32_t i = 0; out.size() < size; ++i) {
        const Bytes word = bytes_of("abracadabra");
        out.insert(out.end(), word.begin(), word.end());
        out.push_back(static_cast<std::uint8_t>(i * 37));
    }
    out.resize(size);
    return out;
}

Bytes counting(std::size_t size, int step, std::size_t width) {
    Bytes out;
    for (std::uint32_t value = step > 0 ? 0 : 0xFFFFFFFF; out.size() < size;
         value += static_cast<std::uint32_t>(step)) {
        for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    out.resize(size);
    return out;
}

Bytes random_over_two_symbols(std::size_t size) {
    Bytes out = random_bytes(size, 44);
    for (std::uint8_t& byte : out) byte = 'a' + (byte & 1);
    return out;
}

struct NamedInput {
    const char* name;
    Bytes (*make)();
};

const NamedInput named_inputs[] = {
    {"OneByte", [] { return bytes_of("x"); }},
    {"TwoBytes", [] { return bytes_of("xx"); }},
    {"ThreeEqualBytes", [] { return bytes_of("xxx"); }},
    {"NineBytes", [] { return bytes_of("abcabcabc"); }},
    {"ThirtyThreeBytes", [] { return bytes_of("the boot loader reads the boot bo"); }},
    {"RandomFullBlock", [] { return random_bytes(65536, 45); }},
    {"Text", [] { return text_like(20000, 46); }},
    {"Code", [] { return code_like(20000, 47); }},
    {"ZerosFullBlock", [] { return Bytes(65536, 0); }},
    {"RunToTheEnd", [] { return concat(random_bytes(9000, 48), Bytes(5000, 'x')); }},
    {"RunsOfBytes", [] { return runs(12000, 49); }},
    {"Period2", [] { return period(2, 12000); }},
    {"Period3", [] { return period(3, 12000); }},
    {"Period7", [] { return period(7, 12000); }},
    {"Period8191", [] { return period(8191, 17000); }},
    {"Period8192", [] { return period(8192, 17000); }},
    {"Period8193", [] { return period(8193, 17000); }},
    {"Source8191BytesBack", [] { return copy_at_distance(8191); }},
    {"Source8192BytesBack", [] { return copy_at_distance(8192); }},
    {"DisjointAlphabetHalves", [] { return disjoint_alphabet_halves(24000); }},
    {"FibonacciWord", [] { return fibonacci_word(20000); }},
    {"EqualWordsApart", [] { return equal_words_apart(12000); }},
    {"AllByteValuesOnce", [] { return counting(256, 1, 1); }},
    {"AscendingBytes", [] { return counting(3000, 1, 1); }},
    {"DescendingBytes", [] { return counting(3000, -1, 1); }},
    {"AscendingWords", [] { return counting(12000, 1, 2); }},
    {"DescendingWords", [] { return counting(12000, -1, 4); }},
    {"RandomOverTwoSymbols", [] { return random_over_two_symbols(12000); }},
};

class LongestMatches : public ::testing::TestWithParam<NamedInput> {};

TEST_P(LongestMatches, AreTheBruteForceLongest) {
    const Bytes input = GetParam().make();
    expect_longest_matches(input, find_matches(input));
}

INSTANTIATE_TEST_SUITE_P(Inputs, LongestMatches, ::testing::ValuesIn(named_inputs),
                         [](const ::testing::TestParamInfo<NamedInput>& info) { return info.param.name; });

// The suffix array under the finder, checked in linear time: a permutation
// whose neighbours are in order. Suffix a sorts before suffix b when its first
// byte is lower, or equal with suffix a + 1 before suffix b + 1 (the empty
// suffix, at n, first of all). The ranks written with it are its inverse.
class SuffixArray : public ::testing::TestWithParam<NamedInput> {};

TEST_P(SuffixArray, IsSorted) {
    const Bytes input = GetParam().make();
    const std::uint32_t n = static_cast<std::uint32_t>(input.size());
    std::vector<std::int32_t> suffix_array(n, -1);
    std::vector<std::uint16_t> ranks_written(n, 0xDEAD);
    auto scratch = std::make_unique<encoder::SuffixSortScratch>();
    encoder::build_suffix_array(input.data(), n, suffix_array.data(), ranks_written.data(), *scratch);

    std::vector<std::int64_t> rank(n + 1, -1);  // rank[n]: the empty suffix
    for (std::uint32_t r = 0; r < n; ++r) {
        ASSERT_TRUE(suffix_array[r] >= 0 && static_cast<std::uint32_t>(suffix_array[r]) < n) << "place " << r;
        ASSERT_EQ(rank[suffix_array[r]], -1) << "position " << suffix_array[r] << " twice";
        rank[suffix_array[r]] = r;
    }
    for (std::uint32_t r = 1; r < n; ++r) {
        const std::int32_t a = suffix_array[r - 1];
        const std::int32_t b = suffix_array[r];
        const bool before = input[a] < input[b] || (input[a] == input[b] && rank[a + 1] < rank[b + 1]);
        ASSERT_TRUE(before) << "positions " << a << " and " << b << " at places " << r - 1 << " and " << r;
    }
    for (std::uint32_t p = 0; p < n; ++p) ASSERT_EQ(ranks_written[p], rank[p]) << "rank of position " << p;
}

INSTANTIATE_TEST_SUITE_P(Inputs, SuffixArray, ::testing::ValuesIn(named_inputs),
                         [](const ::testing::TestParamInfo<NamedInput>& info) { return info.param.name; });

TEST(LongestMatches, OfTwoEquallyLongNeighboursTheNearerSourceWins) {
    // At 24, "abcM" sorts between "abcA" (at 0) and "abcZ" (at 12): both give
    // 3 bytes, and the nearer one (offset 12) is taken. Mirrored: "abcZ" is
    // the far one, "abcA" the near one.
    struct Case {
        const char* input;
        std::uint16_t offset;
    };
    for (const Case c : {Case{"abcA--------abcZ--------abcM", 12}, Case{"abcZ--------abcA--------abcM", 12}}) {
        const Matches found = find_matches(bytes_of(c.input));
        EXPECT_EQ(found.length[24], 3) << c.input;
        EXPECT_EQ(found.offset[24], c.offset) << c.input;
    }
}

TEST(LongestMatches, DoNotDependOnWhatTheMemoryHeldBefore) {
    // A full block of text and then shorter blocks in the same record give
    // what a fresh record gives: no table of the first block carries over.
    const Bytes first = text_like(65536, 50);
    const std::vector<Bytes> later = {period(3, 100), text_like(9000, 51), bytes_of("abcabc"), random_bytes(4000, 52)};
    const std::unique_ptr<encoder::LongestMatchMemory> memory = dirty_memory(0x00);
    find_matches(first, *memory);
    for (const Bytes& input : later) {
        const Matches reused = find_matches(input, *memory);
        const Matches fresh = find_matches(input);
        EXPECT_EQ(reused.length, fresh.length) << input.size();
        EXPECT_EQ(reused.offset, fresh.offset) << input.size();
    }
}

}  // namespace
}  // namespace romfold::test
