// The reference parse that the smallest mode is held to, held itself to
// every parse of tiny blocks, to the block format's worked examples, to the
// bytes that each length class writes, and, for its container accounting,
// to containers that the strict decoder accepts.
#include "tests/support/reference_parse.h"

#include <gtest/gtest.h>
#include <romfold/fold_decoder.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "encoder_test_support.h"
#include "tests/support/block_rules.h"
#include "tests/support/container_builder.h"

namespace romfold::test {
namespace {

// Whether some source 1..window bytes back holds the `length` bytes at
// `position`.
bool has_source(std::span<const std::uint8_t> block, std::size_t position, std::size_t length, std::uint32_t window) {
    for (std::size_t offset = 1; offset <= std::min<std::size_t>(position, window); ++offset) {
        if (std::equal(block.begin() + position, block.begin() + position + length,
                       block.begin() + position - offset)) {
            return true;
        }
    }
    return false;
}

// The least cost of the parses of block[position, end), entered with a
// half-byte pending or not, found by trying every one: a literal, or a match
// of each length that some source holds. (A length that none holds has no
// longer one that does.)
std::uint32_t cheapest_by_trying_every_parse(std::span<const std::uint8_t> block, const ParseRules& rules,
                                             std::size_t position, bool pending) {
    if (position == block.size()) return 0;
    std::uint32_t best = literal_bits + cheapest_by_trying_every_parse(block, rules, position + 1, pending);
    if (position == 0 || position + rules.literal_tail >= block.size()) return best;
    for (std::size_t length = 3; position + length <= block.size(); ++length) {
        if (!has_source(block, position, length, rules.window)) break;
        const MatchBits match = match_bits(static_cast<std::uint32_t>(length), pending);
        best = std::min(
            best, match.bits + cheapest_by_trying_every_parse(block, rules, position + length, match.pending_after));
    }
    return best;
}

Bytes decoded(const Bytes& block, std::size_t size) {
    Bytes out(size);
    FoldBlockResult result{};
    const FoldError error = FoldDecodeBlock(block.data(), block.size(), out.data(), out.size(), 0, &result);
    if (error != FOLD_OK) ADD_FAILURE() << "fault " << int(error) << " at " << result.offset;
    return out;
}

// The reference's block for `input` decodes to it, keeps `rules`, reads back
// as the reference's items, and costs what the reference says.
void expect_consistent(const Bytes& input, const ParseRules& rules, const ReferenceParse& parse,
                       const std::string& what) {
    EXPECT_EQ(decoded(parse.block, input.size()), input) << what;
    const BlockReport report = check_block_rules(parse.block, static_cast<std::uint32_t>(input.size()), rules);
    EXPECT_EQ(report.fault, BlockFault::none) << what << ": " << fault_name(report.fault) << " at " << report.fault_at;
    EXPECT_EQ(report.items, parse.items) << what;
    EXPECT_EQ(report.bits, parse.bits) << what;
}

Bytes tiny_block(std::size_t size, std::uint32_t letters, std::uint32_t seed) {
    Bytes block = random_bytes(size, seed);
    for (std::uint8_t& byte : block) byte = static_cast<std::uint8_t>('a' + byte % letters);
    return block;
}

struct TinyCase {
    const char* name;
    ParseRules rules;
    std::uint32_t letters;
    std::size_t largest;
};

const TinyCase tiny_cases[] = {
    {"EncoderRules_OneLetter", {}, 1, 20},
    {"EncoderRules_TwoLetters", {}, 2, 24},
    {"NoLastBytesRule_OneLetter", {.literal_tail = 0}, 1, 24},
    {"NoLastBytesRule_TwoLetters", {.literal_tail = 0}, 2, 28},
    {"NoLastBytesRule_ThreeLetters", {.literal_tail = 0}, 3, 32},
    {"WindowOf1", {.window = 1, .literal_tail = 0}, 1, 20},
    {"WindowOf3", {.window = 3, .literal_tail = 0}, 2, 24},
    {"WindowOf5_LastTwoBytes", {.window = 5, .literal_tail = 2}, 2, 24},
};

void PrintTo(const TinyCase& c, std::ostream* out) { *out << c.name; }

class ReferenceOnTinyBlocks : public ::testing::TestWithParam<TinyCase> {};

TEST_P(ReferenceOnTinyBlocks, CostsWhatTheCheapestOfEveryParseCosts) {
    const TinyCase& c = GetParam();
    const std::uint32_t seeds = c.letters == 1 ? 1 : 10;
    for (std::size_t size = 1; size <= c.largest; ++size) {
        for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
            const Bytes input = tiny_block(size, c.letters, seed);
            const std::string what = std::string(input.begin(), input.end());
            const ReferenceParse parse = reference_parse(input, c.rules);
            EXPECT_EQ(parse.bits, cheapest_by_trying_every_parse(input, c.rules, 0, false)) << what;
            expect_consistent(input, c.rules, parse, what);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, ReferenceOnTinyBlocks, ::testing::ValuesIn(tiny_cases),
                         [](const ::testing::TestParamInfo<TinyCase>& info) { return info.param.name; });

TEST(ReferenceParse, WorkedExampleOneIsTheShortestParse) {
    const Bytes input = bytes_of("abcabcabcabc");
    const ReferenceParse parse = reference_parse(input);
    EXPECT_EQ(parse.block, (Bytes{0xFF, 0xFF, 0xFF, 0x1F, 0x61, 0x62, 0x63, 0x16, 0x00}));
    EXPECT_EQ(parse.bits, 3 * 9 + 17u);
    expect_consistent(input, {}, parse, "abcabcabcabc");
}

TEST(ReferenceParse, WorkedExampleTwoIsWrittenByteForByte) {
    // 8192 literals fill 256 groups; the three matches follow the 257th flag
    // word with no half-byte pending.
    Bytes input = random_bytes(8192, 2);
    std::vector<ParseItem> items;
    for (std::uint32_t position = 0; position < 8192; ++position) items.push_back({position, 1, 0});
    for (const auto& [offset, length] : {std::pair{5u, 12u}, {1u, 40u}, {8191u, 300u}}) {
        items.push_back({static_cast<std::uint32_t>(input.size()), length, offset});
        for (std::uint32_t i = 0; i < length; ++i) input.push_back(input[input.size() - offset]);
    }
    const Bytes block = write_block(input, items);
    const std::size_t matches_at = 257 * 4 + 8192;
    ASSERT_EQ(block.size(), matches_at + 12);
    EXPECT_EQ(Bytes(block.begin() + matches_at, block.end()),
              (Bytes{0x27, 0x00, 0xF2, 0x07, 0x00, 0x0F, 0xF7, 0xFF, 0x0F, 0xFF, 0x29, 0x01}));
    EXPECT_EQ(load_le32(block, matches_at - 4), 0xFFFFFFFFu);  // flags 1, 1, 1 and filler bits
    EXPECT_EQ(decoded(block, input.size()), input);
    const BlockReport report = check_block_rules(block, static_cast<std::uint32_t>(input.size()));
    EXPECT_EQ(report.fault, BlockFault::none) << fault_name(report.fault);
    EXPECT_EQ(report.items, items);
    EXPECT_EQ(report.bits, 8192 * 9 + 25 + 25 + 49u);
}

// Every length, with and without a half-byte pending before it, costs in
// match_bits exactly the bytes that it adds to a block, and leaves the
// half-byte state that the next extended match finds.
TEST(ReferenceParse, MatchCostIsTheBytesEachLengthWrites) {
    for (const bool pending : {false, true}) {
        for (std::uint32_t length = 3; length <= 1000; ++length) {
            // A literal, a match of 10 when a half-byte is to be pending, the
            // match measured, a match of 10 that shows the state after it,
            // and 8 literals: all of one byte.
            std::vector<ParseItem> items{{0, 1, 0}};
            const auto add = [&items](std::uint32_t size, std::uint32_t offset) {
                const ParseItem& last = items.back();
                items.push_back({last.position + last.length, size, offset});
            };
            if (pending) add(10, 1);
            add(length, 1);
            add(10, 1);
            for (int i = 0; i < 8; ++i) add(1, 0);
            const std::uint32_t in_len = items.back().position + 1;
            const Bytes input(in_len, 'a');
            const Bytes block = write_block(input, items);
            ASSERT_EQ(decoded(block, in_len), input) << length;
            const BlockReport report = check_block_rules(block, in_len);
            ASSERT_EQ(report.fault, BlockFault::none) << length << ": " << fault_name(report.fault);

            const MatchBits match = match_bits(length, pending);
            const std::uint32_t before = literal_bits + (pending ? match_bits(10, false).bits : 0);
            const std::uint32_t after = match_bits(10, match.pending_after).bits + 8 * literal_bits;
            EXPECT_EQ(report.bits, before + match.bits + after) << "length " << length << " pending " << pending;
        }
    }
}

// The tally of a container against containers built record by record and
// accepted by the strict decoder, with the level-9 blocks of the encoder.
TEST(ContainerTally, CountsEveryRecordAsTheContainerStoresIt) {
    struct Case {
        const char* name;
        Bytes image;
    };
    const Bytes text = text_like(65536, 3);
    const Case cases[] = {
        {"empty", {}},
        {"five_bytes_stored", bytes_of("hello")},
        {"one_block_of_1001", text_like(1001, 1)},
        {"one_full_block", text},
        {"full_block_and_one_byte", concat(text, {7})},
        {"compressed_stored_compressed", concat(concat(text, random_bytes(65536, 4)), text_like(1003, 5))},
    };
    Encoder encoder(9);
    for (const Case& c : cases) {
        ContainerBuilder builder(static_cast<std::uint32_t>(c.image.size()));
        const auto level9_size = [&](std::span<const std::uint8_t> block) {
            const Bytes bytes(block.begin(), block.end());
            const Encoded encoded = encode(encoder.handle(), bytes, 65536);
            const bool is_last = block.data() + block.size() == c.image.data() + c.image.size();
            if (encoded.block.empty()) {
                builder.stored_block(bytes, is_last);
            } else {
                builder.compressed_block(encoded.block, static_cast<std::uint32_t>(bytes.size()), is_last);
            }
            return static_cast<std::uint32_t>(encoded.result);
        };
        std::vector<std::size_t> reported;
        const ContainerTally tally =
            tally_container(c.image, level9_size, [&](std::size_t block, std::size_t) { reported.push_back(block); });
        const Bytes& container = builder.bytes();
        EXPECT_EQ(tally.bytes, container.size()) << c.name;
        EXPECT_EQ(tally.blocks, reported.size()) << c.name;
        Bytes image(c.image.size() + 1);
        EXPECT_EQ(FoldDecodeImage(container.data(), container.size(), image.data(), image.size(), FOLD_CONTAINER,
                                  nullptr, nullptr),
                  FOLD_OK)
            << c.name;
        image.pop_back();
        EXPECT_EQ(image, c.image) << c.name;
    }
}

TEST(ContainerTally, StoredRule) {
    struct Case {
        std::uint32_t in_len;
        std::uint32_t encoded_size;
        std::uint32_t capacity;
        bool compressed;
    };
    for (const Case c : {Case{100, 98, 65536, true}, Case{100, 99, 65536, false}, Case{100, 98, 99, true},
                         Case{100, 20, 32, true}, Case{100, 20, 31, false}, Case{33, 10, 65536, true},
                         Case{32, 10, 65536, false}, Case{100, 40, 40, false}, Case{100, 39, 40, true}}) {
        EXPECT_EQ(is_compressed(c.in_len, c.encoded_size, c.capacity), c.compressed)
            << c.in_len << " " << c.encoded_size << " " << c.capacity;
    }
}

}  // namespace
}  // namespace romfold::test
