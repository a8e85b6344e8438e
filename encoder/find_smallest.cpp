// The smallest mode: the shortest block the format allows, written with the
// structural rules of every level (offsets up to 8191, no match starting in
// the block's last 8 bytes, none running past its end).
//
// The preparation does the work for the whole block at once: the longest
// match at every position (longest_matches.h), then the shortest path over
// the positions (shortest_path.h), then the exact size of the block that
// path writes, which the driver compares with the capacity before anything
// is written. The finder then only follows the path through its slice,
// taking at each position the step of the state the writer is in (a
// half-byte pending or not), with the longest match's offset for every
// length of it.
#include <cstdint>

#include "encoder/block_state.h"
#include "encoder/compiler_hints.h"
#include "encoder/encoder_handle.h"
#include "encoder/finder_pass.h"
#include "encoder/match_finders.h"
#include "encoder/token_writer.h"

namespace romfold::encoder {
namespace {

// The bytes of the block the path writes: its items' bytes, and a flag word
// for every 32 items and the one the close fills.
std::uint32_t path_size(const ShortestPathMemory& path, std::uint32_t in_len) {
    std::uint32_t data = 0;
    std::uint32_t items = 0;
    std::uint32_t pending = 0;
    for (std::uint32_t pos = 0; pos < in_len; ++items) {
        const std::uint32_t length = path.step[pending][pos];
        pos += length;
        if (length == 1) {
            data += 1;
            continue;
        }
        data += 2;
        if (length >= 10) {
            data += 1 - pending;  // a new shared byte, or the pending one filled
            pending ^= 1;
        }
        if (length >= 25) data += length < 280 ? 1 : 3;
    }
    return data + 4 * (items / 32 + 1);
}

}  // namespace

void prepare_smallest(SmallestMemory& memory) {
    const BlockState& state = memory.header.state;
    SmallestTables& tables = memory.table;
    const std::uint32_t in_len = static_cast<std::uint32_t>(state.in_len);
    find_longest_matches(state.in_base, in_len, tables.phase.matches, tables.longest, tables.offset);
    find_shortest_path(tables.longest, in_len, tables.phase.path);
    tables.encoded_size = path_size(tables.phase.path, in_len);
}

void find_smallest(SmallestMemory& memory) {
    BlockState& state = memory.header.state;
    const SmallestTables& tables = memory.table;
    const std::uint8_t* const in = state.in_base;
    run_finder_pass(state, [&](TokenWriter& writer, std::uint32_t pos, std::uint32_t slice_end) {
        while (pos < slice_end) {
            const std::uint32_t length = tables.phase.path.step[writer.pending_nibble != nullptr][pos];
            if (length == 1) {
                writer.emit_literal(in[pos]);
            } else {
                writer.emit_match(tables.offset[pos], length);
            }
            pos += length;
        }
        return pos;
    });
}

std::uint32_t smallest_encoded_size(SmallestMemory& memory) { return memory.table.encoded_size; }

}  // namespace romfold::encoder
