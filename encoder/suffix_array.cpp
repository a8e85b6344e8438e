// Suffix sorting by induced sorting.
//
// Algorithm
//
// A suffix is S-type when it sorts before the suffix one position later and
// L-type when it sorts after it; the last suffix is L-type (the empty suffix
// behind it sorts first of all). Suffix i is S-type exactly when its symbol
// is below the next one, or equal to it with suffix i + 1 S-type, so one
// backward scan types them all. An S-type suffix right after an L-type one
// is a leftmost S-type suffix (LMS).
//
// In sorted order the suffixes fall into buckets by first symbol, each
// bucket holding its L-type suffixes before its S-type ones. Given the LMS
// suffixes in sorted order at the ends of their buckets, a forward scan of
// the array places every L-type suffix: suffix i - 1, when L-type, sorts
// after suffix i, so when the scan meets i it puts i - 1 into the next free
// slot at the front of its bucket, and the suffixes of a bucket arrive in
// order. A backward scan then places every S-type suffix the same way from
// the ends of the buckets. This is the induced sort.
//
// It needs the LMS suffixes sorted. One induced sort from the LMS positions
// in any order sorts the LMS substrings (each running from one LMS position
// to the next, both included), though not yet the suffixes. Equal neighbours
// in that order get the same name, and the names in text order form a string
// at most half as long whose suffixes sort as the LMS suffixes do. When all
// names differ, that order is read off at once; otherwise the same algorithm
// sorts the shorter string. A second induced sort, from the LMS suffixes in
// their true order, completes the suffix array. Every level works in linear
// time on at most half the length of the one above: linear time in all.
//
// The reduced problem lives in the suffix array itself: the sorted LMS
// positions are gathered at its front, each one's name is written into the
// rest at its position / 2 (LMS positions lie at least two apart, so no two
// share a slot), the names are packed to the end of the array as the reduced
// string, and its suffix array is built at the front. Only the bucket arrays
// and the type bits are outside, in the caller's scratch; the levels of
// names share the bucket arrays, so such a level counts its buckets again
// after the one below has returned. The byte level keeps its bucket sizes in
// an array of its own and counts the block once.
//
// Optimizations
//
// - Types are one bit each, built a word at a time in a register from
//   masks of the comparisons of each symbol with the next (on the byte
//   level 8 at a time), with no chain from one suffix to the next (see
//   classify_suffixes). The LMS positions
//   are read off the words (S-type bits whose lower neighbour is clear) and
//   visited with trailing-zero counts.
// - The induced scans do not read the types at all but compare symbols (see
//   induce). Their branch on whether a suffix induces another is as good as
//   random on most data; yet a branchless form, which stored to a dummy slot
//   when nothing was induced, measured slower on text and code, and much
//   slower on runs, where it cannot carry the suffix on as below.
// - Along a run of equal symbols each induced suffix lands in the very slot
//   the scan reads next; it is carried on in a register instead (see
//   induce): the forward scan of a block of zeros became ten times faster,
//   the whole sort of it more than twice.
// - Neighbouring LMS substrings are compared by their lengths, noted in the
//   slots their names then take, and their symbols; their types need no
//   comparison, as they follow from the symbols.
// - Gathering the sorted LMS positions and packing the names store every
//   slot and advance only for the ones kept, instead of branching on them.
// - One template serves the byte level and the levels of names, so the byte
//   level reads its symbols as bytes, without a widened copy of the block.
// - The ranks (the inverse of the suffix array) are written as the last
//   induced sort places each suffix for good, while its slot is at hand:
//   a separate pass would read the whole array again and scatter its
//   stores.
#include "encoder/suffix_array.h"

#include <algorithm>
#include <bit>

#include "encoder/byte_order.h"
#include "encoder/compiler_hints.h"

namespace romfold::encoder {
namespace {

constexpr std::int32_t empty_slot = -1;

std::int32_t type_words(std::int32_t length) { return (length + 63) / 64; }

// One level of the sorting: its string, the number of distinct symbols it
// may use (symbols are 0 to alphabet_size - 1), and its type bits (1 for an
// S-type suffix).
template <class Symbol>
struct Level {
    const Symbol* text;
    std::int32_t length;
    std::int32_t alphabet_size;
    std::uint64_t* type_bits;

    bool is_s_type(std::int32_t i) const { return ((type_bits[i >> 6] >> (i & 63)) & 1) != 0; }
    bool is_lms(std::int32_t i) const { return i > 0 && is_s_type(i) && !is_s_type(i - 1); }
};

// Bytewise comparisons of 8 bytes at once: the top bit of each byte of the
// result is set where the byte of x is below (equal to) the byte of y, and
// every other bit is clear. Below: on the low 7 bits, the subtraction's top
// bit tells x >= y (the top bit set in x keeps the borrow in its byte); the
// top bits decide unless they are equal.
constexpr std::uint64_t byte_top_bits = 0x8080808080808080;

constexpr std::uint64_t bytes_below(std::uint64_t x, std::uint64_t y) {
    const std::uint64_t low_not_below = (x | byte_top_bits) - (y & ~byte_top_bits);
    return ((~x & y) | (~(x ^ y) & ~low_not_below)) & byte_top_bits;
}

constexpr std::uint64_t bytes_equal(std::uint64_t x, std::uint64_t y) {
    const std::uint64_t differ = x ^ y;
    const std::uint64_t nonzero = (((differ & ~byte_top_bits) + ~byte_top_bits) | differ) & byte_top_bits;
    return ~nonzero & byte_top_bits;
}

// The top bit of byte k (little-endian) as bit k: the multiplication adds
// the shifted copies without carries into the top byte.
constexpr std::uint32_t gather_top_bits(std::uint64_t top_bits) {
    return static_cast<std::uint32_t>(((top_bits >> 7) * 0x0102040810204080) >> 56);
}

// Bit k of `below` (`equal`): symbol k of the 64 at `symbols` is below
// (equal to) the one after it. Bytes are compared 8 at a time from two
// overlapping loads; names one by one, with no chain between them.
ROMFOLD_FORCE_INLINE void compare_with_next(const std::uint8_t* symbols, std::uint64_t& below, std::uint64_t& equal) {
    below = 0;
    equal = 0;
    ROMFOLD_UNROLL(8)
    for (std::uint32_t k = 0; k < 8; ++k) {
        const std::uint64_t here = load_le64(symbols + 8 * k);
        const std::uint64_t next = load_le64(symbols + 8 * k + 1);
        below |= std::uint64_t{gather_top_bits(bytes_below(here, next))} << (8 * k);
        equal |= std::uint64_t{gather_top_bits(bytes_equal(here, next))} << (8 * k);
    }
}

ROMFOLD_FORCE_INLINE void compare_with_next(const std::int32_t* symbols, std::uint64_t& below, std::uint64_t& equal) {
    below = 0;
    equal = 0;
    for (std::uint32_t k = 0; k < 64; ++k) {
        below |= std::uint64_t{symbols[k] < symbols[k + 1]} << k;
        equal |= std::uint64_t{symbols[k] == symbols[k + 1]} << k;
    }
}

// The type bits, 64 suffixes at a time, from the last word back to the
// first. A suffix is S-type where its symbol is below the next, or equal
// with the next suffix S-type: an S bit spreads down through a run of
// "equal" bits, which six shift-and-mask steps do for the whole word, each
// step spreading over twice the distance of the one before. The last word,
// which holds the last suffix and has no symbol after it, goes one suffix
// at a time.
template <class Symbol>
void classify_suffixes(const Level<Symbol>& level) {
    const Symbol* const text = level.text;
    const std::int32_t last = level.length - 1;
    const std::int32_t whole_words = last / 64;  // the words whose every symbol has a next one

    std::uint64_t word = 0;
    bool next_is_s_type = false;  // the last suffix is L-type
    for (std::int32_t i = last - 1; i >= whole_words * 64; --i) {
        const bool s_type = (text[i] < text[i + 1]) | ((text[i] == text[i + 1]) & next_is_s_type);
        word |= std::uint64_t{s_type} << (i & 63);
        next_is_s_type = s_type;
    }
    level.type_bits[whole_words] = word;

    for (std::int32_t w = whole_words - 1; w >= 0; --w) {
        std::uint64_t below;
        std::uint64_t equal;
        compare_with_next(text + 64 * w, below, equal);
        std::uint64_t s_types = below | (equal & (std::uint64_t{next_is_s_type} << 63));
        std::uint64_t all_equal = equal;  // bit i: the symbols from i to i + distance - 1 equal their next ones
        ROMFOLD_UNROLL(6)
        for (std::uint32_t distance = 1; distance < 64; distance *= 2) {
            s_types |= all_equal & (s_types >> distance);
            all_equal &= all_equal >> distance;
        }
        level.type_bits[w] = s_types;
        next_is_s_type = (s_types & 1) != 0;
    }
}

// Calls visit(i) for every LMS position i, in text order: S-type bits whose
// lower neighbour (the bit before, or the last bit of the word before) is
// clear. Position 0 is never one.
template <class Symbol, class Visit>
ROMFOLD_FORCE_INLINE void for_each_lms(const Level<Symbol>& level, Visit visit) {
    std::uint64_t s_type_before = 1;
    const std::int32_t words = type_words(level.length);
    for (std::int32_t w = 0; w < words; ++w) {
        const std::uint64_t s_types = level.type_bits[w];
        std::uint64_t lms = s_types & ~((s_types << 1) | s_type_before);
        s_type_before = s_types >> 63;
        while (lms != 0) {
            visit(w * 64 + std::countr_zero(lms));
            lms &= lms - 1;
        }
    }
}

template <class Symbol>
void count_buckets(const Level<Symbol>& level, std::int32_t* bucket_sizes) {
    std::fill(bucket_sizes, bucket_sizes + level.alphabet_size, 0);
    for (std::int32_t i = 0; i < level.length; ++i) ++bucket_sizes[level.text[i]];
}

void point_at_bucket_starts(const std::int32_t* bucket_sizes, std::int32_t alphabet_size, std::int32_t* bucket_next) {
    std::int32_t sum = 0;
    for (std::int32_t c = 0; c < alphabet_size; ++c) {
        bucket_next[c] = sum;
        sum += bucket_sizes[c];
    }
}

void point_at_bucket_ends(const std::int32_t* bucket_sizes, std::int32_t alphabet_size, std::int32_t* bucket_next) {
    std::int32_t sum = 0;
    for (std::int32_t c = 0; c < alphabet_size; ++c) {
        sum += bucket_sizes[c];
        bucket_next[c] = sum;
    }
}

// From the LMS suffixes at the ends of their buckets (all other slots
// empty): every L-type suffix by a forward scan, then every S-type suffix by
// a backward scan.
//
// Neither scan reads the type bits. In the forward scan the array holds only
// L-type and LMS suffixes, and before either of these, suffix j - 1 is
// L-type exactly when its symbol is not below suffix j's. In the backward
// scan suffix j - 1 is S-type when its symbol is below suffix j's, or equal
// to it with suffix j S-type; and suffix j, in bucket c, is S-type exactly
// when its slot i is one the scan has filled from the end of the bucket:
// bucket_next[c] <= i.
//
// A suffix placed into the very slot the scan reads next (as along a run of
// equal symbols) is taken on from a register instead of being read back:
// the processor would load that slot before the store to it had its
// address, and start again when the store arrived, at about 20 cycles a
// slot.
template <class Symbol, class NotePlace>
void induce(const Level<Symbol>& level, std::int32_t* suffix_array, const std::int32_t* bucket_sizes,
            std::int32_t* bucket_next, NotePlace note_place) {
    const Symbol* const text = level.text;
    const std::int32_t length = level.length;

    point_at_bucket_starts(bucket_sizes, level.alphabet_size, bucket_next);
    // The empty suffix sorts first; the last suffix, L-type, follows from it.
    const std::int32_t last_slot = bucket_next[text[length - 1]]++;
    suffix_array[last_slot] = length - 1;
    note_place(last_slot, length - 1);
    for (std::int32_t i = 0; i < length; ++i) {
        std::int32_t j = suffix_array[i];
        while (j > 0 && text[j - 1] >= text[j]) {
            const std::int32_t slot = bucket_next[text[j - 1]]++;
            suffix_array[slot] = j - 1;
            note_place(slot, j - 1);
            if (slot != i + 1) break;
            ++i;  // the slot just filled is the next one to scan: go on from here
            --j;
        }
    }

    point_at_bucket_ends(bucket_sizes, level.alphabet_size, bucket_next);
    for (std::int32_t i = length - 1; i >= 0; --i) {
        std::int32_t j = suffix_array[i];
        while (j > 0) {
            const Symbol before = text[j - 1];
            const Symbol here = text[j];
            if (before > here || (before == here && bucket_next[here] > i)) break;
            const std::int32_t slot = --bucket_next[before];
            suffix_array[slot] = j - 1;
            note_place(slot, j - 1);
            if (slot != i - 1) break;
            --i;
            --j;
        }
    }
}

// Whether the LMS substrings at a and b, both `length` symbols long and
// neither the last one, are equal. Equal symbols are enough: the types of a
// substring follow from its symbols and the type of its last one, which is
// S for both.
template <class Symbol>
bool same_lms_substring(const Symbol* text, std::int32_t a, std::int32_t b, std::int32_t length) {
    for (std::int32_t k = 0; k < length; ++k) {
        if (text[a + k] != text[b + k]) return false;
    }
    return true;
}

// For the levels of names, which need no ranks.
struct IgnorePlaces {
    void operator()(std::int32_t, std::int32_t) const {}
};

// Sorts the level's suffixes into suffix_array; note_place(slot, suffix) is
// told where each one lands for good.
template <class Symbol, class NotePlace>
void sort_suffixes(const Level<Symbol>& level, std::int32_t* suffix_array, SuffixSortScratch& scratch,
                   NotePlace note_place) {
    const Symbol* const text = level.text;
    const std::int32_t length = level.length;
    constexpr bool byte_level = sizeof(Symbol) == 1;
    std::int32_t* const bucket_sizes = byte_level ? scratch.byte_bucket_sizes : scratch.bucket_sizes;
    std::int32_t* const bucket_next = scratch.bucket_next;

    classify_suffixes(level);
    count_buckets(level, bucket_sizes);

    // Sort the LMS substrings: the LMS positions, in text order, at the ends
    // of their buckets, and one induced sort.
    std::fill(suffix_array, suffix_array + length, empty_slot);
    point_at_bucket_ends(bucket_sizes, level.alphabet_size, bucket_next);
    for_each_lms(level, [&](std::int32_t i) { suffix_array[--bucket_next[text[i]]] = i; });
    induce(level, suffix_array, bucket_sizes, bucket_next, IgnorePlaces{});

    // The LMS positions in that order, gathered at the front.
    // (Written whether LMS or not, and counted only if so: which it is, is as
    // good as random, and the slot written has been read already.)
    std::int32_t lms_count = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        const std::int32_t position = suffix_array[i];
        suffix_array[lms_count] = position;
        lms_count += level.is_lms(position) ? 1 : 0;
    }

    // Names, equal for equal substrings and rising with their order, each at
    // lms_count + position / 2 (LMS positions lie at least two apart, so no
    // two share a slot); then packed, in text order, to the end. The slot
    // first holds the substring's length, up to and including the next LMS
    // position; the last substring, which the end of the string closes and
    // no other equals, gets length 0.
    std::fill(suffix_array + lms_count, suffix_array + length, empty_slot);
    std::int32_t previous_lms = 0;
    for_each_lms(level, [&](std::int32_t i) {
        if (previous_lms != 0) suffix_array[lms_count + previous_lms / 2] = i - previous_lms + 1;
        previous_lms = i;
    });
    if (previous_lms != 0) suffix_array[lms_count + previous_lms / 2] = 0;
    std::int32_t name_count = 0;
    std::int32_t previous_position = 0;
    std::int32_t previous_length = 0;
    for (std::int32_t i = 0; i < lms_count; ++i) {
        const std::int32_t position = suffix_array[i];
        std::int32_t& slot = suffix_array[lms_count + position / 2];
        const std::int32_t substring_length = slot;
        const bool same = substring_length != 0 && substring_length == previous_length &&
                          same_lms_substring(text, previous_position, position, substring_length);
        name_count += same ? 0 : 1;
        slot = name_count - 1;
        previous_position = position;
        previous_length = substring_length;
    }
    std::int32_t packed = length;  // the same way: the slot written is at i or above
    for (std::int32_t i = length - 1; i >= lms_count; --i) {
        const std::int32_t name = suffix_array[i];
        suffix_array[packed - 1] = name;
        packed -= name != empty_slot ? 1 : 0;
    }
    std::int32_t* const reduced = suffix_array + length - lms_count;

    // The suffix array of the reduced string, at the front.
    if (name_count < lms_count) {
        const Level<std::int32_t> below{reduced, lms_count, name_count, level.type_bits + type_words(length)};
        sort_suffixes(below, suffix_array, scratch, IgnorePlaces{});
        if constexpr (!byte_level) count_buckets(level, bucket_sizes);  // the level below used the bucket arrays
    } else {
        for (std::int32_t i = 0; i < lms_count; ++i) suffix_array[reduced[i]] = i;
    }

    // From places in the reduced string to LMS positions: the reduced string
    // is no longer needed, and its room takes the LMS positions in text order.
    std::int32_t* const lms_positions = reduced;
    std::int32_t listed = 0;
    for_each_lms(level, [&](std::int32_t i) { lms_positions[listed++] = i; });
    for (std::int32_t i = 0; i < lms_count; ++i) suffix_array[i] = lms_positions[suffix_array[i]];

    // The sorted LMS suffixes to the ends of their buckets, the largest
    // first: each moves to its own slot or one further back, never onto one
    // still to be moved.
    std::fill(suffix_array + lms_count, suffix_array + length, empty_slot);
    point_at_bucket_ends(bucket_sizes, level.alphabet_size, bucket_next);
    for (std::int32_t i = lms_count - 1; i >= 0; --i) {
        const std::int32_t position = suffix_array[i];
        suffix_array[i] = empty_slot;
        suffix_array[--bucket_next[text[position]]] = position;
    }
    induce(level, suffix_array, bucket_sizes, bucket_next, note_place);
}

}  // namespace

void build_suffix_array(const std::uint8_t* in, std::uint32_t n, std::int32_t* suffix_array, std::uint16_t* rank,
                        SuffixSortScratch& scratch) {
    const Level<std::uint8_t> bytes{in, static_cast<std::int32_t>(n), 256, scratch.type_bits};
    sort_suffixes(bytes, suffix_array, scratch,
                  [rank](std::int32_t slot, std::int32_t suffix) { rank[suffix] = static_cast<std::uint16_t>(slot); });
}

}  // namespace romfold::encoder
