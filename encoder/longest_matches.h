// The longest match at every position of a block, for the encoder's smallest
// mode. Every offset costs the same token, so a shortest encoding of the
// block needs, at each position, only the longest match the format allows.
//
// The match at p with offset d (1 to 8191, p - d >= 0) is the run of bytes
// from p on, up to the block's end, that equal the bytes d positions earlier
// (they may overlap p: d below the length is fine). The finder gives its
// longest length at every position, exactly.
#pragma once

#include <cstdint>

#include "encoder/fold_encoder.h"
#include "encoder/suffix_array.h"

namespace romfold::encoder {

// The ranks of the positions in the window behind the current position, as
// a bit set in two levels, so that the nearest member below or above any
// rank is a few word operations away.
struct RankWindow {
    std::uint64_t summary[FOLD_ENCODER_MAX_BLOCK_SIZE / 64 / 64];  // bit w % 64 of summary[w / 64]: word w is not 0
    // Word w of ranks is words[w + 1] (bit r % 64 of word r / 64: rank r is
    // in the window); words[0] and the last stay 0, so that the words on
    // either side of any word can be read without a bound check.
    std::uint64_t words[FOLD_ENCODER_MAX_BLOCK_SIZE / 64 + 2];
};
static_assert(sizeof(RankWindow) == 128 + 8192 + 16);

// The finder's scratch memory for a block of up to 65536 bytes, which the
// caller provides (the encoder places it inside the memory its caller gave
// it); it need not be cleared, and nothing in it outlives a call. The sorting
// scratch is needed only until the suffix array is complete and shares its
// room with the window of the sweep; the ranks, written while sorting, lie
// outside it.
struct LongestMatchMemory {
    std::int32_t suffix_array[FOLD_ENCODER_MAX_BLOCK_SIZE];  // positions in the order of their suffixes
    std::uint16_t rank[FOLD_ENCODER_MAX_BLOCK_SIZE];         // the place of each position's suffix in that order
    union Phase {
        SuffixSortScratch sorting;
        RankWindow window;
    } phase;
};
static_assert(sizeof(LongestMatchMemory) == (4 + 2) * 65536 + sizeof(SuffixSortScratch));
static_assert(sizeof(RankWindow) <= sizeof(SuffixSortScratch));

// For every position p of in[0, n) (1 <= n <= 65536): length[p] = the longest
// match at p (0 where there is no match of at least 3 bytes, and always 0 at
// p = 0), offset[p] = an offset in 1..8191 that gives it (0 where length[p] is
// 0). The match is the longer of those with the two window positions whose
// suffixes sort next to p's; of two equally long ones, the nearer source.
void find_longest_matches(const std::uint8_t* in, std::uint32_t n, LongestMatchMemory& memory, std::uint16_t* length,
                          std::uint16_t* offset);

// The two phases of find_longest_matches, in this order, as separate calls
// for the benchmark, which times them apart: the suffix array with the ranks;
// the sweep over the positions.
void sort_block_suffixes(const std::uint8_t* in, std::uint32_t n, LongestMatchMemory& memory);
void sweep_longest_matches(const std::uint8_t* in, std::uint32_t n, LongestMatchMemory& memory, std::uint16_t* length,
                           std::uint16_t* offset);

}  // namespace romfold::encoder
