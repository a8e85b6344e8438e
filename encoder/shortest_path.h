// The shortest encoding of a block, as a path over its positions.
//
// Every item of the format costs whole bits: a literal 8 and a match token
// 16, each with its one flag bit, and a length of 10 or more a half-byte
// that two matches share, then 8 more bits from 25 and 24 more from 280.
// Every offset costs the same, so the only thing about a position that
// matters is its longest match: every shorter length, down to 3, is a match
// too, with the same offset. find_shortest_path() takes those lengths and
// finds, for every position and for both states of the shared half-byte
// (one pending or not), the item that starts the cheapest encoding of the
// rest of the block.
#pragma once

#include <cstdint>

#include "encoder/fold_encoder.h"

namespace romfold::encoder {

// The items' costs in bits, one flag bit included.
inline constexpr std::uint32_t literal_bits = 9;
inline constexpr std::uint32_t short_match_bits = 17;   // lengths 3 to 9
inline constexpr std::uint32_t opened_nibble_bits = 8;  // the half-byte of a match that opens a shared byte

// The path's tables and the working room of its search, for a block of up
// to FOLD_ENCODER_MAX_BLOCK_SIZE bytes.
struct ShortestPathMemory {
    // cost[s][p]: bits of the cheapest encoding of positions p to the block's
    // end, entered with a pending half-byte (s = 1) or without (s = 0).
    std::uint32_t cost[2][FOLD_ENCODER_MAX_BLOCK_SIZE + 1];
    // step[s][p]: the item that encoding starts with: 1 for a literal,
    // otherwise the length of a match.
    std::uint16_t step[2][FOLD_ENCODER_MAX_BLOCK_SIZE];
    // For each class of lengths that cost the same and each state, the
    // positions a match may end at, the cheapest kept (see the .cpp).
    std::uint32_t ends_short[2][8];
    std::uint32_t ends_nibble[2][16];
    std::uint32_t ends_byte[2][256];
    std::uint32_t ends_long[2][FOLD_ENCODER_MAX_BLOCK_SIZE];
};

// Fills memory.cost and memory.step for the in_len positions of a block.
// longest[p] is the longest match at p (0 where none may start, at least 3
// otherwise), never running past the block's end.
void find_shortest_path(const std::uint16_t* longest, std::uint32_t in_len, ShortestPathMemory& memory);

}  // namespace romfold::encoder
