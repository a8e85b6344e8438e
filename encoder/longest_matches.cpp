// Longest-match finder of the smallest mode: the exact longest match within
// 8191 bytes at every position of a block.
//
// Algorithm
//
// A match at p with source q is the common prefix of the suffixes of the
// block at p and at q. Sorted, the suffixes of a set share with p's suffix a
// prefix that can only shrink away from p's place among them, so the longest
// common prefix of p's suffix with any member of the set is found at one of
// the two members sorted next to it. The set here is the window of sources,
// the positions p - 8191 to p - 1.
//
// So the finder sorts the block's suffixes (suffix_array.h: induced sorting
// in linear time, then the ranks and Kasai's LCP array) and sweeps p from 0
// to the end with the ranks of the window's positions in a bit set. At each
// p it looks up the nearest window rank below and above p's rank; the common
// prefix of two suffixes is the smallest LCP entry between their ranks, and
// the longer of the two is the match. Then p's rank enters the window and the
// rank of p - 8191 leaves it.
//
// A match of 1 or 2 bytes is no match; of two equally long ones the nearer
// source wins, so the result depends only on the block.
//
// Optimizations
//
// - The window is a bit set over ranks in three levels of 64-bit words: one
//   bit per rank, one per word of ranks, one per 64 words. The nearest member
//   below or above a rank is a masked word and a leading- or trailing-zero
//   count on each level that is needed. About 98 lookups in 100 end in the
//   rank's own word or its neighbour, which are chosen between with masks:
//   the own word alone is empty about one time in six, too often for a
//   branch. Entering and leaving are a few ORs and ANDs with no branch.
// - The minimum between two window ranks is mostly over a short run: with
//   8191 positions in a block of 65536, window ranks lie about 8 apart. A run
//   of up to 32 entries is read as 32, the surplus raised to the largest
//   value by a mask: a fixed sequence of vector minima, with no branch on
//   the length and no loop to end. Longer runs (when the window's suffixes
//   sort away from p's, as after a change of alphabet, or before the window
//   is full) take 32 entries from either end, which reach the whole chunks
//   of 32 between them, and two reads of a sparse table of chunk minima:
//   never a scan of the whole gap, and at most about twice a short run.
// - LCP entries are kept as lcp - 32768 in signed 16-bit words (BiasedLcp),
//   which keeps their order: x86-64's baseline vector set has a minimum of
//   signed 16-bit lanes but none of unsigned ones, and the compilers
//   emulated it with a compare and three logic operations per vector.
// - Of the two candidates, which one wins is as good as random. Each is one
//   64-bit number, the length above the source's position, so the winner is
//   their maximum (the longer match, or of equal ones the nearer source) and
//   the result is written through masks: a branch there cost more than the
//   rest of the position's work on random bytes.
// - The sweep reads the ranks in order, and the LCP array and the suffix
//   array around the current rank; with the window's 8 KB of bits they stay
//   in the second-level cache. The sorting's scratch shares its room with
//   the sweep's tables.
#include "encoder/longest_matches.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>

#include "encoder/block_state.h"
#include "encoder/compiler_hints.h"

namespace romfold::encoder {
namespace {

constexpr std::uint32_t shortest_match = 3;
constexpr std::uint32_t no_rank = 0xFFFFFFFF;

constexpr std::uint64_t bit(std::uint32_t index) { return std::uint64_t{1} << index; }
constexpr std::uint64_t bits_below(std::uint32_t index) { return bit(index) - 1; }
constexpr std::uint64_t bits_above(std::uint32_t index) { return ~std::uint64_t{1} << index; }
inline std::uint32_t highest_bit(std::uint64_t bits) { return 63 - static_cast<std::uint32_t>(std::countl_zero(bits)); }
inline std::uint32_t lowest_bit(std::uint64_t bits) { return static_cast<std::uint32_t>(std::countr_zero(bits)); }

void clear_window(RankWindow& window) {
    window.top = 0;
    std::fill(std::begin(window.summary), std::end(window.summary), std::uint64_t{0});
    std::fill(std::begin(window.words), std::end(window.words), std::uint64_t{0});
}

ROMFOLD_FORCE_INLINE void enter_window(RankWindow& window, std::uint32_t rank) {
    const std::uint32_t word = rank / 64;
    window.words[word] |= bit(rank % 64);
    window.summary[word / 64] |= bit(word % 64);
    window.top |= bit(word / 64);
}

ROMFOLD_FORCE_INLINE void leave_window(RankWindow& window, std::uint32_t rank) {
    const std::uint32_t word = rank / 64;
    const std::uint64_t word_left = window.words[word] & ~bit(rank % 64);
    window.words[word] = word_left;
    const std::uint64_t summary_left = window.summary[word / 64] & ~(std::uint64_t{word_left == 0} << (word % 64));
    window.summary[word / 64] = summary_left;
    window.top &= ~(std::uint64_t{summary_left == 0} << (word / 64));
}

// The largest rank in the window below `rank`, or no_rank. Most lookups end
// in rank's own word or the one before, which are chosen between without a
// branch; the others go through the summary words.
ROMFOLD_FORCE_INLINE std::uint32_t window_rank_below(const RankWindow& window, std::uint32_t rank) {
    std::uint32_t word = rank / 64;
    const std::uint64_t here = window.words[word] & bits_below(rank % 64);
    const std::uint64_t before = word > 0 ? window.words[word - 1] : 0;
    if ((here | before) != 0) {
        const std::uint32_t in_here = here != 0 ? 1 : 0;
        const std::uint64_t ranks = here | (before & (std::uint64_t{in_here} - 1));
        return (word - 1 + in_here) * 64 + highest_bit(ranks);
    }
    std::uint32_t group = word / 64;
    std::uint64_t words = window.summary[group] & bits_below(word % 64);
    if (words == 0) {
        const std::uint64_t groups = window.top & bits_below(group);
        if (groups == 0) return no_rank;
        group = highest_bit(groups);
        words = window.summary[group];
    }
    word = group * 64 + highest_bit(words);
    return word * 64 + highest_bit(window.words[word]);
}

// The smallest rank in the window above `rank`, or no_rank, the same way.
ROMFOLD_FORCE_INLINE std::uint32_t window_rank_above(const RankWindow& window, std::uint32_t rank) {
    constexpr std::uint32_t last_word = sizeof(RankWindow::words) / sizeof(std::uint64_t) - 1;
    std::uint32_t word = rank / 64;
    const std::uint64_t here = window.words[word] & bits_above(rank % 64);
    const std::uint64_t after = word < last_word ? window.words[word + 1] : 0;
    if ((here | after) != 0) {
        const std::uint32_t in_here = here != 0 ? 1 : 0;
        const std::uint64_t ranks = here | (after & (std::uint64_t{in_here} - 1));
        return (word + 1 - in_here) * 64 + lowest_bit(ranks);
    }
    std::uint32_t group = word / 64;
    std::uint64_t words = window.summary[group] & bits_above(word % 64);
    if (words == 0) {
        const std::uint64_t groups = window.top & bits_above(group);
        if (groups == 0) return no_rank;
        group = lowest_bit(groups);
        words = window.summary[group];
    }
    word = group * 64 + lowest_bit(words);
    return word * 64 + lowest_bit(window.words[word]);
}

constexpr BiasedLcp biased_lcp(std::uint32_t lcp) {
    return static_cast<BiasedLcp>(static_cast<std::int32_t>(lcp) - 32768);
}
constexpr std::uint32_t unbiased_lcp(std::int32_t biased) { return static_cast<std::uint32_t>(biased + 32768); }
constexpr BiasedLcp smallest_biased = -32768;
constexpr BiasedLcp largest_biased = 32767;

// rising_masks[lcp_chunk_size - k + i] is smallest_biased for i < k and
// largest_biased from k on: the maximum of an entry and the mask is the
// entry, or a value that no minimum takes.
constexpr auto rising_masks = [] {
    std::array<BiasedLcp, 2 * lcp_chunk_size> masks{};
    for (std::uint32_t i = 0; i < 2 * lcp_chunk_size; ++i) {
        masks[i] = i < lcp_chunk_size ? smallest_biased : largest_biased;
    }
    return masks;
}();

// The smallest of entries[0, count) (1 <= count <= lcp_chunk_size), from a
// whole chunk's worth with the entries from `count` on masked off: a fixed
// run of vector maxima and minima, with no branch.
ROMFOLD_FORCE_INLINE std::int32_t short_minimum(const BiasedLcp* entries, std::uint32_t count) {
    const BiasedLcp* const from_count = rising_masks.data() + lcp_chunk_size - count;
    BiasedLcp minimum = largest_biased;
    for (std::uint32_t i = 0; i < lcp_chunk_size; ++i) minimum = std::min(minimum, std::max(entries[i], from_count[i]));
    return minimum;
}

// The smallest of entries[0, lcp_chunk_size).
ROMFOLD_FORCE_INLINE std::int32_t span_minimum(const BiasedLcp* entries) {
    BiasedLcp minimum = largest_biased;
    for (std::uint32_t i = 0; i < lcp_chunk_size; ++i) minimum = std::min(minimum, entries[i]);
    return minimum;
}

// The smallest of lcp[first, last] (first <= last): the common prefix of the
// suffixes of ranks first - 1 and last.
ROMFOLD_FORCE_INLINE std::uint32_t lcp_minimum(const SweepTables& tables, std::uint32_t first, std::uint32_t last) {
    const std::uint32_t count = last - first + 1;
    if (count <= lcp_chunk_size) return unbiased_lcp(short_minimum(tables.lcp + first, count));

    // Longer: a chunk's worth from either end, which reach the whole chunks
    // between (or each other), and those chunks as two overlapping runs of
    // 2^k chunks.
    std::int32_t minimum =
        std::min(span_minimum(tables.lcp + first), span_minimum(tables.lcp + last + 1 - lcp_chunk_size));
    const std::uint32_t inner_first = (first + lcp_chunk_size - 1) / lcp_chunk_size;
    const std::uint32_t inner_end = (last + 1) / lcp_chunk_size;
    if (inner_first < inner_end) {
        const std::uint32_t level = static_cast<std::uint32_t>(std::bit_width(inner_end - inner_first)) - 1;
        const BiasedLcp* const minima = tables.chunk_minima.minima[level];
        minimum = std::min<std::int32_t>(minimum, std::min(minima[inner_first], minima[inner_end - (1u << level)]));
    }
    return unbiased_lcp(minimum);
}

void build_chunk_minima(const BiasedLcp* lcp, std::uint32_t n, LcpChunkMinima& chunk_minima) {
    const std::uint32_t chunks = (n + lcp_chunk_size - 1) / lcp_chunk_size;
    for (std::uint32_t c = 0; c < chunks; ++c) {
        const BiasedLcp* const begin = lcp + c * lcp_chunk_size;
        chunk_minima.minima[0][c] = *std::min_element(begin, lcp + std::min(n, (c + 1) * lcp_chunk_size));
    }
    for (std::uint32_t level = 1; (std::uint32_t{1} << level) <= chunks; ++level) {
        const BiasedLcp* const below = chunk_minima.minima[level - 1];
        const std::uint32_t half = std::uint32_t{1} << (level - 1);
        for (std::uint32_t c = 0; c + 2 * half <= chunks; ++c) {
            chunk_minima.minima[level][c] = std::min(below[c], below[c + half]);
        }
    }
}

}  // namespace

void sort_block_suffixes(const std::uint8_t* in, std::uint32_t n, LongestMatchMemory& memory) {
    build_suffix_array(in, n, memory.suffix_array, memory.phase.sorting);
}

void prepare_lcp_tables(const std::uint8_t* in, std::uint32_t n, LongestMatchMemory& memory) {
    SweepTables& tables = memory.phase.sweep;
    // The LCP array is built as unsigned entries in place, then biased: a
    // signed 16-bit word may be accessed as its unsigned counterpart.
    std::uint16_t* const lcp = reinterpret_cast<std::uint16_t*>(tables.lcp);
    build_rank_and_lcp(in, n, memory.suffix_array, tables.rank, lcp);
    for (std::uint32_t r = 0; r < n; ++r) tables.lcp[r] = biased_lcp(lcp[r]);
    // Entries past the block, which short minima read and mask off.
    std::fill(tables.lcp + n, tables.lcp + n + lcp_chunk_size, largest_biased);
    build_chunk_minima(tables.lcp, n, tables.chunk_minima);
}

void sweep_longest_matches(std::uint32_t n, LongestMatchMemory& memory, std::uint16_t* length, std::uint16_t* offset) {
    SweepTables& tables = memory.phase.sweep;
    RankWindow& window = tables.window;
    const std::int32_t* const suffix_array = memory.suffix_array;
    clear_window(window);

    for (std::uint32_t p = 0; p < n; ++p) {
        const std::uint32_t rank = tables.rank[p];
        // The window's nearest suffixes below and above p's, each as one
        // number: its common prefix with p's suffix above its position. The
        // larger number is the longer match, or of two as long the nearer;
        // 0 where there is no such suffix.
        std::uint64_t below_match = 0;
        const std::uint32_t below = window_rank_below(window, rank);
        if (below != no_rank) {
            below_match = std::uint64_t{lcp_minimum(tables, below + 1, rank)} << 32 |
                          static_cast<std::uint32_t>(suffix_array[below]);
        }
        std::uint64_t above_match = 0;
        const std::uint32_t above = window_rank_above(window, rank);
        if (above != no_rank) {
            above_match = std::uint64_t{lcp_minimum(tables, rank + 1, above)} << 32 |
                          static_cast<std::uint32_t>(suffix_array[above]);
        }
        // Which one wins is as good as random: a maximum and masks, no branch.
        const std::uint64_t best = std::max(below_match, above_match);
        const std::uint32_t longest = static_cast<std::uint32_t>(best >> 32);
        const std::uint32_t source = static_cast<std::uint32_t>(best);
        const std::uint32_t matched = 0 - static_cast<std::uint32_t>(longest >= shortest_match);
        length[p] = static_cast<std::uint16_t>(longest & matched);
        offset[p] = static_cast<std::uint16_t>((p - source) & matched);

        enter_window(window, rank);
        if (p >= max_match_offset) leave_window(window, tables.rank[p - max_match_offset]);
    }
}

void find_longest_matches(const std::uint8_t* in, std::uint32_t n, LongestMatchMemory& memory, std::uint16_t* length,
                          std::uint16_t* offset) {
    sort_block_suffixes(in, n, memory);
    prepare_lcp_tables(in, n, memory);
    sweep_longest_matches(n, memory, length, offset);
}

}  // namespace romfold::encoder
