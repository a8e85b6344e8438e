// A plain reader of a compressed block's items that checks the structural
// rules every level's blocks keep, and measures the block's cost in bits as
// the reference parse counts it. It works from the bytes alone and decodes
// nothing: that is the decoder's job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/support/reference_parse.h"

namespace romfold::test {

// The first rule that a block breaks.
enum class BlockFault {
    none,
    cut_off,                   // the block ends inside a flag word or an item
    offset_beyond_window,      // a match's source lies more than window bytes back
    before_block_start,        // a match's source lies before the block's first byte
    match_in_last_bytes,       // a match starts in the block's last literal_tail bytes
    past_block_end,            // a match runs past the block's uncompressed length
    long_length_not_shortest,  // a length written as 0xFF and a 16-bit value is below 280
    filler_bit_zero,           // a flag bit after the last item is 0
    missing_closing_word,      // the items fill their last group and no word of 32 one bits follows
    trailing_bytes,            // bytes follow the block's end
    unpaired_half_byte_set,    // the upper half of a half-byte byte that no second match shares is not 0
};

std::string fault_name(BlockFault fault);

struct BlockReport {
    BlockFault fault = BlockFault::none;
    std::size_t fault_at = 0;      // byte offset in the block of the faulty word, item or byte
    std::vector<ParseItem> items;  // the items read before any fault
    std::uint32_t bits = 0;        // the items' cost: 8 per byte each item adds, 1 flag bit per item
    std::uint32_t flag_words = 0;
};

// Reads `block` as the encoding of `in_len` bytes and checks it against
// `rules`. The cost counts the bytes that each item adds to the block (a
// match that fills a pending half-byte byte adds none for it), so it agrees
// with the reference's accounting only if that accounting is right.
BlockReport check_block_rules(std::span<const std::uint8_t> block, std::uint32_t in_len, const ParseRules& rules = {});

}  // namespace romfold::test
