// The reference parse: the shortest encoding of a block, found exactly.
//
// What it computes. A block is encoded as a series of items, each a literal
// or a match, and its size is the sum of the items' sizes plus the flag
// words. Counting one flag bit per item turns the flag words into a cost per
// item, so the size of a parse is the sum of its items' costs in bits (the
// rounding of the last flag word to 32 bits and the container's padding come
// on top, at most 7 bytes a block). The costs (match_bits below):
//
//     literal              8 + 1
//     match, length 3-9    16 + 1
//     length 10-24         16 + 1 + half-byte (8 when none is pending, else 0)
//     length 25-279        that + 8
//     length 280 and more  that + 24
//
// Every offset costs the same 16-bit token, so at a position only the
// longest match within the window matters: every shorter length of it, down
// to 3, is a match too, with the same offset. The only state that an item
// leaves for the next is whether a half-byte byte is pending. The shortest
// parse is therefore a shortest path in the graph whose nodes are (position,
// pending) and whose edges are a literal from every position and a match of
// every length 3..L from every position that may start one, where L is that
// position's longest match.
//
// How. Two passes, both as plain as they can be while a 64 KB block still
// takes seconds, not hours:
//
//   1. Longest matches. For each offset d in 1..window, one pass from the
//      block's end to its start counts how many equal byte pairs (i, i - d)
//      follow from each position i on; a count that beats the best so far
//      at i becomes it. Counting from the back makes every count one
//      comparison, and stops every match at the block's end by itself.
//      O(n * min(n, window)).
//   2. Shortest path. The edges only lead forwards, so one pass over the
//      positions in increasing order relaxes every edge once, and the node's
//      best cost is final when its position is reached. O(n * L).
//
// What the loops leave out on purpose: hashing, candidate lists, cut-offs
// and any cleverness about which lengths can matter. Each pass is
// exhaustive by construction, so that none of the shortcuts a fast encoder
// takes is shared with the reference that checks it.
//
// The structural rules are those of the encoder: no match at position 0
// (nothing lies before it), none in the block's last 8 bytes, none past its
// end, offsets 1 to 8191, every long length in its shortest form (the only
// form the writer below knows), a block starting with no half-byte pending.
// The tests relax the window and the last-bytes rule (ParseRules) to reach
// every case on blocks small enough to search exhaustively.
//
// Ties are broken the same way on every run: of equal costs into a node, the
// edge relaxed first wins (the one from the earliest position; from one
// position, the one leaving the state with no half-byte pending), and at the
// block's end the state with none pending.
#include "tests/support/reference_parse.h"

#include <algorithm>
#include <array>
#include <limits>

namespace romfold::test {

MatchBits match_bits(std::uint32_t length, bool pending_before) {
    MatchBits cost{17, pending_before};
    if (length >= 10) {
        cost.bits += pending_before ? 0 : 8;
        cost.pending_after = !pending_before;
    }
    if (length >= 25) cost.bits += 8;
    if (length >= 280) cost.bits += 16;
    return cost;
}

std::vector<LongestMatch> longest_matches(std::span<const std::uint8_t> block, std::uint32_t window) {
    const std::size_t size = block.size();
    std::vector<LongestMatch> longest(size);
    const std::size_t last_offset = std::min<std::size_t>(window, size == 0 ? 0 : size - 1);
    for (std::size_t offset = 1; offset <= last_offset; ++offset) {
        std::uint32_t run = 0;  // equal pairs (i, i - offset) from i on
        for (std::size_t i = size - 1; i >= offset; --i) {
            run = block[i] == block[i - offset] ? run + 1 : 0;
            if (run > longest[i].length) longest[i] = {run, static_cast<std::uint32_t>(offset)};
        }
    }
    return longest;
}

namespace {

constexpr std::uint32_t unreached = std::numeric_limits<std::uint32_t>::max();

// The best way found so far into one node (position, pending): its cost and
// the node it came from. The step's length is the difference of positions.
struct Arrival {
    std::uint32_t bits = unreached;
    std::uint32_t from_position = 0;
    bool from_pending = false;
};

using Nodes = std::vector<std::array<Arrival, 2>>;  // [position][pending]

void relax(Nodes& nodes, std::size_t position, bool pending, std::uint32_t bits, std::size_t from_position,
           bool from_pending) {
    Arrival& arrival = nodes[position][pending ? 1 : 0];
    if (bits < arrival.bits) arrival = {bits, static_cast<std::uint32_t>(from_position), from_pending};
}

}  // namespace

ReferenceParse reference_parse(std::span<const std::uint8_t> block, const ParseRules& rules) {
    const std::size_t size = block.size();
    const std::vector<LongestMatch> longest = longest_matches(block, rules.window);

    Nodes nodes(size + 1);
    nodes[0][0].bits = 0;
    for (std::size_t position = 0; position < size; ++position) {
        const bool may_start_match = position > 0 && position + rules.literal_tail < size;
        for (const bool pending : {false, true}) {
            const std::uint32_t bits = nodes[position][pending ? 1 : 0].bits;
            if (bits == unreached) continue;
            relax(nodes, position + 1, pending, bits + literal_bits, position, pending);
            if (!may_start_match) continue;
            for (std::uint32_t length = 3; length <= longest[position].length; ++length) {
                const MatchBits match = match_bits(length, pending);
                relax(nodes, position + length, match.pending_after, bits + match.bits, position, pending);
            }
        }
    }

    ReferenceParse parse;
    bool pending = nodes[size][1].bits < nodes[size][0].bits;
    parse.bits = nodes[size][pending ? 1 : 0].bits;
    for (std::size_t position = size; position > 0;) {
        const Arrival& arrival = nodes[position][pending ? 1 : 0];
        const std::uint32_t length = static_cast<std::uint32_t>(position - arrival.from_position);
        const std::uint32_t offset = length == 1 ? 0 : longest[arrival.from_position].offset;
        parse.items.push_back({arrival.from_position, length, offset});
        position = arrival.from_position;
        pending = arrival.from_pending;
    }
    std::reverse(parse.items.begin(), parse.items.end());
    parse.block = write_block(block, parse.items);
    return parse;
}

namespace {

void put_le16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_le32_at(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

Bytes write_block(std::span<const std::uint8_t> input, const std::vector<ParseItem>& items) {
    Bytes out(4, 0);               // the first flag word's slot
    std::size_t flag_slot = 0;     // where the open group's flag word goes
    std::uint32_t flags = 0;       // the open group's flags, the latest in bit 0
    std::uint32_t flag_count = 0;  // items in the open group
    std::size_t half_byte_at = 0;  // the pending half-byte byte, when has_pending
    bool has_pending = false;

    for (const ParseItem& item : items) {
        if (!item.is_match()) {
            out.push_back(input[item.position]);
        } else {
            const std::uint32_t length_code = item.length < 10 ? item.length - 3 : 7;
            put_le16(out, ((item.offset - 1) << 3) | length_code);
            if (item.length >= 10) {
                const std::uint32_t half_byte = std::min<std::uint32_t>(item.length - 10, 15);
                if (has_pending) {
                    out[half_byte_at] = static_cast<std::uint8_t>(out[half_byte_at] | (half_byte << 4));
                    has_pending = false;
                } else {
                    half_byte_at = out.size();
                    out.push_back(static_cast<std::uint8_t>(half_byte));
                    has_pending = true;
                }
            }
            if (item.length >= 280) {
                out.push_back(0xFF);
                put_le16(out, item.length - 3);
            } else if (item.length >= 25) {
                out.push_back(static_cast<std::uint8_t>(item.length - 25));
            }
        }
        flags = (flags << 1) | (item.is_match() ? 1 : 0);
        if (++flag_count == 32) {
            put_le32_at(out, flag_slot, flags);
            flag_slot = out.size();
            out.resize(out.size() + 4);
            flags = 0;
            flag_count = 0;
        }
    }
    // The last word: its items' flags at the top, 1 in every bit after them.
    const std::uint32_t filler = 32 - flag_count;
    const std::uint32_t last_word = flag_count == 0 ? 0xFFFFFFFFu : (flags << filler) | ((1u << filler) - 1);
    put_le32_at(out, flag_slot, last_word);
    return out;
}

bool is_compressed(std::uint32_t in_len, std::uint32_t encoded_size, std::uint32_t capacity) {
    if (in_len == 0) return false;
    if (capacity >= in_len) capacity = in_len - 1;
    return capacity >= 32 && encoded_size < capacity;
}

void ContainerTally::add_block(std::uint32_t in_len, std::uint32_t encoded_size, bool is_last) {
    bytes += 4;  // block word
    if (is_last) bytes += 4;
    if (is_compressed(in_len, encoded_size)) {
        bytes += (encoded_size + 3) / 4 * 4;
    } else {
        bytes += in_len;
        stored_blocks += 1;
    }
    blocks += 1;
}

ContainerTally tally_container(std::span<const std::uint8_t> image, const EncodedSize& encoded_size,
                               const BlockProgress& progress) {
    constexpr std::size_t block_size = 65536;
    const std::size_t count = (image.size() + block_size - 1) / block_size;
    ContainerTally tally;
    for (std::size_t index = 0; index < count; ++index) {
        if (progress) progress(index, count);
        const std::size_t start = index * block_size;
        const std::span<const std::uint8_t> block = image.subspan(start, std::min(block_size, image.size() - start));
        tally.add_block(static_cast<std::uint32_t>(block.size()), encoded_size(block), index + 1 == count);
    }
    return tally;
}

ContainerTally reference_container(std::span<const std::uint8_t> image, const BlockProgress& progress) {
    const auto reference_size = [](std::span<const std::uint8_t> block) {
        return static_cast<std::uint32_t>(reference_parse(block).block.size());
    };
    return tally_container(image, reference_size, progress);
}

}  // namespace romfold::test
