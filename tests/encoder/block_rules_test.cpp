// The reader that checks a block's structural rules: each rule broken by a
// small block, and every level's blocks keeping all of them.
#include "tests/support/block_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "encoder_test_support.h"

namespace romfold::test {
namespace {

// A block of `literals` random literals, then the matches (offset, length)
// in turn, then `tail` literals, with a fault made by hand where a row asks
// for one.
struct ByteChange {
    std::size_t at;
    std::uint8_t value;
};

struct FaultCase {
    const char* name;
    std::uint32_t literals = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> matches = {};
    std::uint32_t tail = 8;
    std::int32_t in_len_change = 0;         // the block read as the encoding of this many more bytes
    std::optional<ByteChange> change = {};  // one byte of the block overwritten
    std::int32_t size_change = 0;           // bytes cut from the block's end (negative) or zeros added
    BlockFault fault = BlockFault::none;
    std::size_t fault_at = 0;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// Offsets in the block: the first flag word at 0, the items behind it, and
// behind every 32nd item the next flag word.
const FaultCase fault_cases[] = {
    {.name = "offset_8191", .literals = 8192, .matches = {{8191, 5}}},
    {.name = "offset_8192",
     .literals = 8192,
     .matches = {{8192, 5}},
     .fault = BlockFault::offset_beyond_window,
     .fault_at = 257 * 4 + 8192},
    {.name = "match_at_position_0", .matches = {{1, 3}}, .fault = BlockFault::before_block_start, .fault_at = 4},
    {.name = "source_before_start",
     .literals = 2,
     .matches = {{3, 3}},
     .fault = BlockFault::before_block_start,
     .fault_at = 6},
    {.name = "source_at_start", .literals = 2, .matches = {{2, 3}}},
    {.name = "match_9_bytes_before_the_end", .literals = 12, .matches = {{4, 3}}, .tail = 6},
    {.name = "match_8_bytes_before_the_end",
     .literals = 12,
     .matches = {{4, 3}},
     .tail = 5,
     .fault = BlockFault::match_in_last_bytes,
     .fault_at = 16},
    {.name = "match_to_the_end", .literals = 12, .matches = {{4, 20}}, .tail = 0},
    {.name = "match_past_the_end",
     .literals = 12,
     .matches = {{4, 20}},
     .tail = 0,
     .in_len_change = -2,
     .fault = BlockFault::past_block_end,
     .fault_at = 16},
    {.name = "length_280_long_form", .literals = 1, .matches = {{1, 280}}},
    {.name = "length_279_long_form",  // the 16-bit length - 3 after 0xFF: 277 becomes 276
     .literals = 1,
     .matches = {{1, 280}},
     .in_len_change = -1,
     .change = ByteChange{9, 0x14},
     .fault = BlockFault::long_length_not_shortest,
     .fault_at = 5},
    {.name = "filler_bit_zero", .literals = 3, .change = ByteChange{0, 0xFE}, .fault = BlockFault::filler_bit_zero},
    {.name = "closing_word_present", .literals = 24},  // 32 items
    {.name = "closing_word_missing",
     .literals = 24,
     .size_change = -4,
     .fault = BlockFault::missing_closing_word,
     .fault_at = 36},
    {.name = "closing_word_with_a_zero_bit",
     .literals = 24,
     .change = ByteChange{39, 0x7F},
     .fault = BlockFault::filler_bit_zero,
     .fault_at = 36},
    {.name = "byte_after_the_end",
     .literals = 5,
     .matches = {{3, 12}},
     .size_change = 1,
     .fault = BlockFault::trailing_bytes,
     .fault_at = 20},
    {.name = "cut_off_in_a_token",  // 22 bytes cut to 13: one byte of the second token is left
     .literals = 5,
     .matches = {{3, 12}, {5, 4}},
     .size_change = -9,
     .fault = BlockFault::cut_off,
     .fault_at = 12},
    {.name = "unpaired_half_byte_clear", .literals = 5, .matches = {{3, 12}}},
    {.name = "unpaired_half_byte_set",
     .literals = 5,
     .matches = {{3, 12}},
     .change = ByteChange{11, 0x12},
     .fault = BlockFault::unpaired_half_byte_set,
     .fault_at = 11},
    {.name = "paired_half_byte", .literals = 5, .matches = {{3, 12}, {1, 40}}},
};

class BlockRulesFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BlockRulesFault, IsTheFirstRuleBroken) {
    const FaultCase& c = GetParam();
    Bytes input = random_bytes(c.literals, c.literals);
    std::vector<ParseItem> items;
    for (std::uint32_t position = 0; position < c.literals; ++position) items.push_back({position, 1, 0});
    for (const auto& [offset, length] : c.matches) {
        const auto position = static_cast<std::uint32_t>(input.size());
        items.push_back({position, length, offset});
        for (std::uint32_t i = 0; i < length; ++i) {
            input.push_back(offset <= position + i ? input[position + i - offset] : 0);  // zeros before the start
        }
    }
    for (std::uint32_t i = 0; i < c.tail; ++i) {
        items.push_back({static_cast<std::uint32_t>(input.size()), 1, 0});
        input.push_back(static_cast<std::uint8_t>(i));
    }
    Bytes block = write_block(input, items);
    if (c.change) block.at(c.change->at) = c.change->value;
    block.resize(block.size() + c.size_change);
    const auto in_len = static_cast<std::uint32_t>(input.size() + c.in_len_change);

    const BlockReport report = check_block_rules(block, in_len);
    EXPECT_EQ(fault_name(report.fault), fault_name(c.fault));
    if (c.fault != BlockFault::none) {
        EXPECT_EQ(report.fault_at, c.fault_at);
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockRulesFault, ::testing::ValuesIn(fault_cases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// Every level's blocks keep the rules, and none costs less than the optimum.
TEST(BlockRules, EveryLevelKeepsThemAndCostsAtLeastTheOptimum) {
    struct Input {
        const char* name;
        Bytes bytes;
    };
    const Input inputs[] = {
        {"text", text_like(3000, 1)},
        {"code", code_like(3000, 2)},
        {"runs", runs(3000, 3)},
        {"zeros", Bytes(2000, 0)},
        {"abc", repeat("abc", 700)},
        {"zeros_33", Bytes(33, 0)},
        {"random_and_text", concat(random_bytes(500, 5), text_like(500, 5))},
    };
    for (const Input& input : inputs) {
        const auto in_len = static_cast<std::uint32_t>(input.bytes.size());
        const std::uint32_t optimum = reference_parse(input.bytes).bits;
        for (std::int32_t level = 0; level <= 9; ++level) {
            CountingAllocator allocator;
            EncoderHandle* handle =
                level == 9 ? FoldEncodeCreate(65536, &allocator, CountingAllocator::allocate)
                           : FoldEncodeCreateAtLevel(65536, &allocator, CountingAllocator::allocate, level);
            const Encoded encoded = encode(handle, input.bytes);
            FoldEncodeClose(handle, &allocator, CountingAllocator::release);
            const std::string what = std::string(input.name) + " at level " + std::to_string(level);
            ASSERT_FALSE(encoded.block.empty()) << what;
            const BlockReport report = check_block_rules(encoded.block, in_len);
            EXPECT_EQ(report.fault, BlockFault::none) << what << ": " << fault_name(report.fault);
            EXPECT_GE(report.bits, optimum) << what;
            // Every byte is a flag word's or an item's.
            EXPECT_EQ(report.bits, 8 * (encoded.block.size() - 4 * report.flag_words) + report.items.size()) << what;
        }
    }
}

}  // namespace
}  // namespace romfold::test
