// The shortest path over a block's positions.
//
// Algorithm
//
// The cost of an encoding is counted in bits: 9 for a literal, 17 for a match
// of 3 to 9 bytes, and for longer ones 17, 25 (from 25 bytes) or 41 (from
// 280), plus the half-byte: 8 bits when the match opens a shared byte, none
// when it fills the one pending. So the state of an encoding at a position
// is whether a half-byte is pending, and the cheapest encoding of the rest of
// the block from each position and state follows from those of the positions
// after it:
//
//     cost[s][p] = min( 9 + cost[s][p + 1],                       a literal
//                       17 + min cost[s][q],     q - p in 3..9     a short match
//                       class + min cost[!s][q], q - p in 10..24, 25..279, 280..
//                       ... )                    with q - p <= longest[p]
//
// where a class costs 17, 25 or 41 bits and 8 more when s = 0 (the match
// opens the byte, and leaves it pending). One pass from the block's end back
// to its start fills cost and the step taken at every position; the encoding
// then follows the steps forwards from position 0 without a pending
// half-byte. cost counts one flag bit per item, so the bytes of a block can
// exceed cost / 8 only by the rounding of its last flag word.
//
// Optimizations
//
// - Within a class every length costs the same, so a position needs only the
//   cheapest end in each class's range of ends, [p + shortest, p +
//   min(longest of class, longest[p])]. A match of length L at p is one of
//   L - 1 at p + 1 (same source), so longest[p] <= longest[p + 1] + 1: as p
//   moves back, both ends of each range move back or stay. The cheapest end
//   of such a sliding range is kept in a queue of candidate ends (a
//   monotonic queue): a new end pushes out the later ends that cost more
//   (they leave the range first and are no cheaper), ends beyond the range
//   leave at the other side, and the cheapest is the latest one left. Every
//   end enters and leaves each queue once, so a position costs a few
//   comparisons per class however long its match, also in a run of one byte
//   where every match reaches the block's end.
// - Where a class is not in use at the next position (its matches are too
//   short there, or it may not start a match), its queue is rebuilt from its
//   range; a class can come back only as fast as longest[] grows, one a
//   position, so the rebuilds cost no more than the pushes they replace.
// - Among equal costs the longer item wins: later ends stay in the queues on
//   ties, and the classes are tried from the longest. Fewer items decode
//   faster.
#include "encoder/shortest_path.h"

#include "encoder/compiler_hints.h"

namespace romfold::encoder {
namespace {

// The candidate ends of one class's range for one state of the target: a
// ring of the ends that may still be the cheapest, latest (cheapest) last.
// `slots` holds a power-of-two number of entries, enough for the range and
// one more.
class CandidateEnds {
public:
    CandidateEnds(std::uint32_t* slots, std::uint32_t capacity, const std::uint32_t* cost)
        : slots_(slots), mask_(capacity - 1), cost_(cost) {}

    void clear() { first_ = last_ = 0; }

    // Enters `end`, one before every end queued, after dropping those that
    // are no cheaper than it.
    ROMFOLD_FORCE_INLINE void push(std::uint32_t end) {
        const std::uint32_t cost = cost_[end];
        while (first_ != last_ && cost_[slots_[first_ & mask_]] > cost) ++first_;
        slots_[--first_ & mask_] = end;
    }

    // Drops the ends beyond `bound`; the earliest end queued is within it.
    ROMFOLD_FORCE_INLINE void drop_beyond(std::uint32_t bound) {
        while (slots_[(last_ - 1) & mask_] > bound) --last_;
    }

    ROMFOLD_FORCE_INLINE std::uint32_t cheapest() const { return slots_[(last_ - 1) & mask_]; }

private:
    std::uint32_t* slots_;
    std::uint32_t mask_;
    const std::uint32_t* cost_;
    std::uint32_t first_ = 0;  // counters that wrap: the queue is [first_, last_)
    std::uint32_t last_ = 0;
};

// One class of lengths, with its candidate ends for each state of the target.
struct LengthClass {
    std::uint32_t shortest;
    std::uint32_t longest;
    CandidateEnds ends[2];  // over cost[0] and cost[1]
    bool in_use = false;    // its queues hold the range of the position after

    // Brings the queues to the range of matches from `pos` with the longest
    // match `length`; false when the class has none there.
    ROMFOLD_FORCE_INLINE bool track(std::uint32_t pos, std::uint32_t length) {
        if (length < shortest) {
            in_use = false;
            return false;
        }
        const std::uint32_t first_end = pos + shortest;
        const std::uint32_t last_end = pos + (length < longest ? length : longest);
        if (in_use) {
            ends[0].push(first_end);
            ends[1].push(first_end);
            ends[0].drop_beyond(last_end);
            ends[1].drop_beyond(last_end);
        } else {
            ends[0].clear();
            ends[1].clear();
            for (std::uint32_t end = last_end + 1; end-- > first_end;) {
                ends[0].push(end);
                ends[1].push(end);
            }
            in_use = true;
        }
        return true;
    }
};

constexpr std::uint32_t no_cost = 0xFFFFFFFF;

}  // namespace

void find_shortest_path(const std::uint16_t* longest, std::uint32_t in_len, ShortestPathMemory& memory) {
    std::uint32_t* const cost0 = memory.cost[0];
    std::uint32_t* const cost1 = memory.cost[1];
    std::uint16_t* const step0 = memory.step[0];
    std::uint16_t* const step1 = memory.step[1];
    const std::uint32_t* const cost[2] = {cost0, cost1};
    LengthClass short_matches{3, 9, {{memory.ends_short[0], 8, cost0}, {memory.ends_short[1], 8, cost1}}};
    LengthClass nibble_matches{10, 24, {{memory.ends_nibble[0], 16, cost0}, {memory.ends_nibble[1], 16, cost1}}};
    LengthClass byte_matches{25, 279, {{memory.ends_byte[0], 256, cost0}, {memory.ends_byte[1], 256, cost1}}};
    LengthClass long_matches{280,
                             FOLD_ENCODER_MAX_BLOCK_SIZE,
                             {{memory.ends_long[0], FOLD_ENCODER_MAX_BLOCK_SIZE, cost0},
                              {memory.ends_long[1], FOLD_ENCODER_MAX_BLOCK_SIZE, cost1}}};
    // No match starts at position 0 (nothing lies before it) or in the last 8 bytes.
    const std::uint32_t match_starts_end = in_len > 8 ? in_len - 8 : 0;

    cost0[in_len] = 0;
    cost1[in_len] = 0;
    for (std::uint32_t pos = in_len; pos-- > 0;) {
        const std::uint32_t length = pos != 0 && pos < match_starts_end ? longest[pos] : 0;
        // Without a pending half-byte (best0) and with one (best1); the
        // classes from the longest, so that the longer item wins a tie.
        std::uint32_t best0 = no_cost;
        std::uint32_t best1 = no_cost;
        std::uint32_t take0 = 1;
        std::uint32_t take1 = 1;
        // An item of a class: entered without a pending half-byte it costs
        // `bits_from0` and leaves state `after0` (1 where it opens a shared
        // byte); entered with one, `bits_from1`, and leaves the other state.
        auto consider = [&](LengthClass& lengths, std::uint32_t bits_from0, std::uint32_t bits_from1,
                            std::uint32_t after0) {
            const std::uint32_t after1 = after0 ^ 1;
            const std::uint32_t end0 = lengths.ends[after0].cheapest();
            const std::uint32_t end1 = lengths.ends[after1].cheapest();
            const std::uint32_t via0 = bits_from0 + cost[after0][end0];
            const std::uint32_t via1 = bits_from1 + cost[after1][end1];
            if (via0 < best0) best0 = via0, take0 = end0 - pos;
            if (via1 < best1) best1 = via1, take1 = end1 - pos;
        };
        if (long_matches.track(pos, length)) consider(long_matches, 41 + opened_nibble_bits, 41, 1);
        if (byte_matches.track(pos, length)) consider(byte_matches, 25 + opened_nibble_bits, 25, 1);
        if (nibble_matches.track(pos, length)) consider(nibble_matches, 17 + opened_nibble_bits, 17, 1);
        if (short_matches.track(pos, length)) consider(short_matches, short_match_bits, short_match_bits, 0);
        const std::uint32_t literal0 = literal_bits + cost0[pos + 1];
        const std::uint32_t literal1 = literal_bits + cost1[pos + 1];
        if (literal0 < best0) best0 = literal0, take0 = 1;
        if (literal1 < best1) best1 = literal1, take1 = 1;
        cost0[pos] = best0;
        cost1[pos] = best1;
        step0[pos] = static_cast<std::uint16_t>(take0);
        step1[pos] = static_cast<std::uint16_t>(take1);
    }
}

}  // namespace romfold::encoder
