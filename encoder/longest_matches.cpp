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
// in linear time, with the rank of every position) and sweeps p from 0 to
// the end with the ranks of the window's positions in a bit set. At each p it
// looks up the nearest window rank below and above p's rank and measures the
// common prefix of p's suffix with each of those two suffixes; the longer is
// the match. Then p's rank enters the window and the rank of p - 8191 leaves
// it.
//
// The measuring needs no LCP array. When the window suffix q next to p's
// shares a first byte with it, q + 1 is in the window of p + 1, on the same
// side of p + 1's suffix, and shares all but that byte with it; the window's
// nearest suffix on that side at p + 1 lies between the two and shares at
// least as much. So each side's common prefix shrinks by at most one from
// one position to the next, and its comparison starts where the last one
// ended, less one: as in Kasai's method, the comparisons of a sweep add up to
// O(n) for each side.
//
// A match of 1 or 2 bytes is no match; of two equally long ones the nearer
// source wins, so the result depends only on the block.
//
// Optimizations
//
// - The window is a bit set over ranks in two levels of 64-bit words: one
//   bit per rank, and one per word of ranks in 16 summary words. The nearest
//   member below or above a rank is a masked word and a leading- or
//   trailing-zero count on each level that is needed, and at worst a walk
//   over the summary words (a third level would spare it, but its upkeep on
//   every entry and exit cost more). Window ranks lie about 8 apart, and
//   most lookups end among the 64 ranks next to the rank, which two shifts
//   put together from its own word and the neighbouring one: one word, one
//   count, and a branch that is seldom taken. (Choosing between the own word
//   and its neighbour instead, which alone is empty about one time in six,
//   became a branch in GCC's code, taken at random.) Entering and leaving
//   are a few ORs and ANDs with no branch.
// - The comparisons run 8 bytes a step; the first differing byte of two
//   words is the trailing-zero count of their XOR. With the part known to be
//   equal skipped, most of them end in their first word.
// - Computing an LCP array (Kasai's method) and the minimum of its entries
//   between two ranks cost more than these comparisons: the array's
//   construction alone read the text and the suffix array in scattered
//   order, and a range minimum took some twenty vector instructions for
//   each side.
// - Of the two candidates, which one wins is as good as random. Each is one
//   64-bit number, the length above the source's position, so the winner is
//   their maximum (the longer match, or of equal ones the nearer source) and
//   the result is written through masks: a branch there cost more than the
//   rest of the position's work on random bytes.
// - The sweep reads the ranks in order, and the suffix array and the block
//   around the current rank and position; with the window's 8 KB of bits
//   they stay in the second-level cache. The sorting's scratch shares its
//   room with the window.
#include "encoder/longest_matches.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "encoder/block_state.h"
#include "encoder/byte_order.h"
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
    std::fill(std::begin(window.summary), std::end(window.summary), std::uint64_t{0});
    std::fill(std::begin(window.words), std::end(window.words), std::uint64_t{0});
}

ROMFOLD_FORCE_INLINE void enter_window(RankWindow& window, std::uint32_t rank) {
    const std::uint32_t word = rank / 64;
    window.words[word + 1] |= bit(rank % 64);
    window.summary[word / 64] |= bit(word % 64);
}

ROMFOLD_FORCE_INLINE void leave_window(RankWindow& window, std::uint32_t rank) {
    const std::uint32_t word = rank / 64;
    const std::uint64_t word_left = window.words[word + 1] & ~bit(rank % 64);
    window.words[word + 1] = word_left;
    window.summary[word / 64] &= ~(std::uint64_t{word_left == 0} << (word % 64));
}

// The largest rank in the window in a word below word `word`, or no_rank:
// through the summary words.
std::uint32_t window_rank_in_words_below(const RankWindow& window, std::uint32_t word) {
    std::uint32_t group = word / 64;
    std::uint64_t words = window.summary[group] & bits_below(word % 64);
    while (words == 0) {
        if (group == 0) return no_rank;
        words = window.summary[--group];
    }
    const std::uint32_t found = group * 64 + highest_bit(words);
    return found * 64 + highest_bit(window.words[found + 1]);
}

// The smallest rank in the window in a word above word `word`, or no_rank.
std::uint32_t window_rank_in_words_above(const RankWindow& window, std::uint32_t word) {
    constexpr std::uint32_t last_group = sizeof(RankWindow::summary) / sizeof(std::uint64_t) - 1;
    std::uint32_t group = word / 64;
    std::uint64_t words = window.summary[group] & bits_above(word % 64);
    while (words == 0) {
        if (group == last_group) return no_rank;
        words = window.summary[++group];
    }
    const std::uint32_t found = group * 64 + lowest_bit(words);
    return found * 64 + lowest_bit(window.words[found + 1]);
}

// The largest rank in the window below `rank`, or no_rank. The 64 ranks
// just below it are put together into one word from rank's own word and the
// one before, with rank - 1 at the top: most lookups end there, with no
// branch but one that is seldom taken. The others look at the rest of the
// word before, then through the summary words.
ROMFOLD_FORCE_INLINE std::uint32_t window_rank_below(const RankWindow& window, std::uint32_t rank) {
    const std::uint32_t word = rank / 64;
    const std::uint32_t offset = rank % 64;
    const std::uint64_t here = window.words[word + 1];
    const std::uint64_t before = window.words[word];
    const std::uint64_t near = ((here << (63 - offset)) << 1) | (before >> offset);
    if (near != 0) return rank - 1 - static_cast<std::uint32_t>(std::countl_zero(near));
    if (word == 0) return no_rank;
    const std::uint64_t rest = before & bits_below(offset);
    if (rest != 0) return (word - 1) * 64 + highest_bit(rest);
    return window_rank_in_words_below(window, word - 1);
}

// The smallest rank in the window above `rank`, or no_rank, the same way:
// the 64 ranks just above it with rank + 1 at the bottom.
ROMFOLD_FORCE_INLINE std::uint32_t window_rank_above(const RankWindow& window, std::uint32_t rank) {
    constexpr std::uint32_t last_word = FOLD_ENCODER_MAX_BLOCK_SIZE / 64 - 1;
    const std::uint32_t word = rank / 64;
    const std::uint32_t offset = rank % 64;
    const std::uint64_t here = window.words[word + 1];
    const std::uint64_t after = window.words[word + 2];
    const std::uint64_t near = ((here >> offset) >> 1) | (after << (63 - offset));
    if (near != 0) return rank + 1 + lowest_bit(near);
    if (word == last_word) return no_rank;
    const std::uint64_t rest = after & bits_above(offset);
    if (rest != 0) return (word + 1) * 64 + lowest_bit(rest);
    return window_rank_in_words_above(window, word + 1);
}

// The length of the common prefix of the block's suffixes at source and at
// p (source < p), known to be at least `known`; `limit` = n - p, the most it
// can be.
ROMFOLD_FORCE_INLINE std::uint32_t common_prefix(const std::uint8_t* in, std::uint32_t source, std::uint32_t p,
                                                 std::uint32_t limit, std::uint32_t known) {
    std::uint32_t length = known;
    while (limit - length >= 8) {
        const std::uint64_t diff = load_le64(in + source + length) ^ load_le64(in + p + length);
        if (diff != 0) return length + (static_cast<std::uint32_t>(std::countr_zero(diff)) >> 3);
        length += 8;
    }
    while (length < limit && in[source + length] == in[p + length]) ++length;
    return length;
}

}  // namespace

void sort_block_suffixes(const std::uint8_t* in, std::uint32_t n, LongestMatchMemory& memory) {
    build_suffix_array(in, n, memory.suffix_array, memory.rank, memory.phase.sorting);
}

void sweep_longest_matches(const std::uint8_t* in, std::uint32_t n, LongestMatchMemory& memory, std::uint16_t* length,
                           std::uint16_t* offset) {
    RankWindow& window = memory.phase.window;
    const std::int32_t* const suffix_array = memory.suffix_array;
    const std::uint16_t* const ranks = memory.rank;
    clear_window(window);

    // What each side's common prefix is known to reach at the next position.
    std::uint32_t below_known = 0;
    std::uint32_t above_known = 0;
    for (std::uint32_t p = 0; p < n; ++p) {
        const std::uint32_t rank = ranks[p];
        const std::uint32_t limit = n - p;
        // The window's nearest suffixes below and above p's, each as one
        // number: its common prefix with p's suffix above its position. The
        // larger number is the longer match, or of two as long the nearer;
        // 0 where there is no such suffix.
        std::uint64_t below_match = 0;
        const std::uint32_t below = window_rank_below(window, rank);
        if (below != no_rank) {
            const std::uint32_t source = static_cast<std::uint32_t>(suffix_array[below]);
            const std::uint32_t common = common_prefix(in, source, p, limit, below_known);
            below_match = std::uint64_t{common} << 32 | source;
            below_known = common - (common != 0 ? 1 : 0);
        }
        std::uint64_t above_match = 0;
        const std::uint32_t above = window_rank_above(window, rank);
        if (above != no_rank) {
            const std::uint32_t source = static_cast<std::uint32_t>(suffix_array[above]);
            const std::uint32_t common = common_prefix(in, source, p, limit, above_known);
            above_match = std::uint64_t{common} << 32 | source;
            above_known = common - (common != 0 ? 1 : 0);
        }
        // Which one wins is as good as random: a maximum and masks, no branch.
        const std::uint64_t best = std::max(below_match, above_match);
        const std::uint32_t longest = static_cast<std::uint32_t>(best >> 32);
        const std::uint32_t source = static_cast<std::uint32_t>(best);
        const std::uint32_t matched = 0 - static_cast<std::uint32_t>(longest >= shortest_match);
        length[p] = static_cast<std::uint16_t>(longest & matched);
        offset[p] = static_cast<std::uint16_t>((p - source) & matched);

        enter_window(window, rank);
        if (p >= max_match_offset) leave_window(window, ranks[p - max_match_offset]);
    }
}

void find_longest_matches(const std::uint8_t* in, std::uint32_t n, LongestMatchMemory& memory, std::uint16_t* length,
                          std::uint16_t* offset) {
    sort_block_suffixes(in, n, memory);
    sweep_longest_matches(in, n, memory, length, offset);
}

}  // namespace romfold::encoder
