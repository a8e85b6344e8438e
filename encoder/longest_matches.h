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
// a bit set in three levels, so that the nearest member below or above any
// rank is a few word operations away.
struct RankWindow {
    std::uint64_t top;                                             // bit g: summary[g] is not 0
    std::uint64_t summary[FOLD_ENCODER_MAX_BLOCK_SIZE / 64 / 64];  // bit w % 64 of summary[w / 64]: words[w] is not 0
    std::uint64_t words[FOLD_ENCODER_MAX_BLOCK_SIZE / 64];  // bit r % 64 of words[r / 64]: rank r is in the window
};
static_assert(sizeof(RankWindow::summary) / 8 <= 64 && sizeof(RankWindow) == 8 + 128 + 8192);  // top covers summary

// The sweep keeps LCP entries as lcp - 32768 in signed 16-bit words: that
// keeps their order, and every vector instruction set has a minimum of
// signed 16-bit lanes (the first x86-64 one has none for unsigned lanes).
using BiasedLcp = std::int16_t;

// The LCP array in chunks of 32 places: minima[0][c] is the smallest entry
// of chunk c, and minima[k][c] the smallest of minima[0][c, c + 2^k), so the
// minimum over any run of whole chunks is the smaller of two entries. A run
// of up to 32 entries is read whole instead, with the surplus masked off, so
// the LCP array has 32 entries more than a block.
inline constexpr std::uint32_t lcp_chunk_size = 32;
inline constexpr std::uint32_t lcp_chunk_count = FOLD_ENCODER_MAX_BLOCK_SIZE / lcp_chunk_size;
inline constexpr std::uint32_t lcp_chunk_levels = 12;  // runs of 1 to 2^11 chunks
static_assert(lcp_chunk_count == 1u << (lcp_chunk_levels - 1));

struct LcpChunkMinima {
    BiasedLcp minima[lcp_chunk_levels][lcp_chunk_count];
};

// What the sweep over the positions reads: the rank of every position, the
// LCP array (lcp[r]: the common prefix of the suffixes of ranks r - 1 and r,
// biased) with its chunk minima, and the window.
struct SweepTables {
    std::uint16_t rank[FOLD_ENCODER_MAX_BLOCK_SIZE];
    BiasedLcp lcp[FOLD_ENCODER_MAX_BLOCK_SIZE + lcp_chunk_size];
    LcpChunkMinima chunk_minima;
    RankWindow window;
};

// The finder's scratch memory for a block of up to 65536 bytes, which the
// caller provides (the encoder places it inside the memory its caller gave
// it); it need not be cleared, and nothing in it outlives a call. The sorting
// scratch is needed only until the suffix array is complete and shares its
// room with the sweep's tables.
struct LongestMatchMemory {
    std::int32_t suffix_array[FOLD_ENCODER_MAX_BLOCK_SIZE];  // positions in the order of their suffixes
    union Phase {
        SuffixSortScratch sorting;
        SweepTables sweep;
    } phase;
};
static_assert(sizeof(SweepTables) == 2 * (2 * 65536 + lcp_chunk_size) + 2 * 12 * 2048 + sizeof(RankWindow));
static_assert(sizeof(LongestMatchMemory) == 4 * 65536 + sizeof(SweepTables));
static_assert(sizeof(SuffixSortScratch) <= sizeof(SweepTables));

// For every position p of in[0, n) (1 <= n <= 65536): length[p] = the longest
// match at p (0 where there is no match of at least 3 bytes, and always 0 at
// p = 0), offset[p] = an offset in 1..8191 that gives it (0 where length[p] is
// 0). The match is the longer of those with the two window positions whose
// suffixes sort next to p's; of two equally long ones, the nearer source.
void find_longest_matches(const std::uint8_t* in, std::uint32_t n, LongestMatchMemory& memory, std::uint16_t* length,
                          std::uint16_t* offset);

// The three phases of find_longest_matches, in this order, as separate
// calls for the benchmark, which times them apart: the suffix array; the
// ranks, the LCP array and its chunk minima; the sweep over the positions.
void sort_block_suffixes(const std::uint8_t* in, std::uint32_t n, LongestMatchMemory& memory);
void prepare_lcp_tables(const std::uint8_t* in, std::uint32_t n, LongestMatchMemory& memory);
void sweep_longest_matches(std::uint32_t n, LongestMatchMemory& memory, std::uint16_t* length, std::uint16_t* offset);

}  // namespace romfold::encoder
