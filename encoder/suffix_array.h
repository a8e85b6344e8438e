// The suffixes of one block in sorted order.
//
// A suffix is compared as the bytes from its position to the end of the
// block; a suffix that is a prefix of another sorts first. The longest-match
// finder (longest_matches.h) builds these over each block.
#pragma once

#include <cstdint>

#include "encoder/fold_encoder.h"

namespace romfold::encoder {

// Scratch of the suffix sorting, needed only while the suffix array is
// built. The bucket arrays are indexed by symbol: bytes on the first level,
// names of substrings (at most half a block of them) on the levels below.
// The first level's bucket sizes have an array of their own, so that they
// outlast the levels below. Each level's string is at most half as long as
// the one above, so there are at most 16 levels, and their type bits
// together take at most two blocks' worth of bits and a word of rounding
// per level.
struct SuffixSortScratch {
    std::int32_t byte_bucket_sizes[256];
    std::int32_t bucket_sizes[FOLD_ENCODER_MAX_BLOCK_SIZE / 2];
    std::int32_t bucket_next[FOLD_ENCODER_MAX_BLOCK_SIZE / 2];  // the next slot to fill in each bucket
    std::uint64_t type_bits[2 * FOLD_ENCODER_MAX_BLOCK_SIZE / 64 + 16];
};
static_assert(sizeof(SuffixSortScratch) == 4 * 256 + 2 * 4 * 32768 + 8 * 2064);

// Fills suffix_array[0, n) with the positions of in[0, n) in the order of
// their suffixes (1 <= n <= FOLD_ENCODER_MAX_BLOCK_SIZE), and rank[0, n)
// with its inverse: rank[suffix_array[r]] = r. Linear time; all memory is
// the caller's.
void build_suffix_array(const std::uint8_t* in, std::uint32_t n, std::int32_t* suffix_array, std::uint16_t* rank,
                        SuffixSortScratch& scratch);

}  // namespace romfold::encoder
