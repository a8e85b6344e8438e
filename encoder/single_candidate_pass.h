// The pass shared by levels 0 and 1, which differ only in their table.
//
// Each keeps one table that remembers, per index of the next three bytes, the
// latest position that had that index. For each position the finder looks up
// its one remembered candidate and at once enters the current position in its
// place; the candidate gives a match if at least three bytes agree and it lies
// at most 8191 bytes back, otherwise the position is a literal. Fresh entries
// name position 0, so an untouched slot offers position 0 as a candidate. The
// positions inside an emitted match are entered too (those below in_len - 3),
// so later repeats of them are found.
//
// `memory` is the handle layout of the level (encoder_handle.h), whose table
// holds `entries`; `Index` gives the entry of a position, from its address
// or from its three bytes:
//     static std::uint32_t of(const std::uint8_t* p);
//     static std::uint32_t of(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2);
#pragma once

#include <cstdint>
#include <type_traits>

#include "encoder/block_state.h"
#include "encoder/byte_order.h"
#include "encoder/compiler_hints.h"
#include "encoder/encoder_handle.h"
#include "encoder/finder_pass.h"
#include "encoder/match_length.h"
#include "encoder/token_writer.h"

namespace romfold::encoder {

template <class Index, class Memory>
ROMFOLD_FORCE_INLINE void run_single_candidate_pass(Memory& memory) {
    BlockState& state = memory.header.state;
    auto* const table = memory.table.entries;
    using Entry = std::remove_reference_t<decltype(table[0])>;
    const std::uint8_t* const in = state.in_base;
    const std::uint8_t* const in_end = state.in_end;
    const std::uint32_t hash_limit = static_cast<std::uint32_t>(state.hash_end - in);

    run_finder_pass(state, [&](TokenWriter& writer, std::uint32_t pos, std::uint32_t slice_end) {
        while (pos < slice_end) {
            const std::uint8_t* const cur = in + pos;
            Entry& slot = table[Index::of(cur)];
            const std::uint32_t candidate = slot;
            slot = static_cast<Entry>(pos);
            // One branch decides literal or match: the distance test and the
            // three-byte compare are combined without a branch of their own.
            const std::uint32_t diff = load_le32(cur) ^ load_le32(in + candidate);
            const bool near = pos - candidate <= max_match_offset;
            if (near & ((diff & 0x00FFFFFF) == 0)) {
                const std::uint32_t length = diff == 0 ? match_length_after4(cur, in + candidate, in_end) : 3;
                writer.emit_match(pos - candidate, length);
                const std::uint32_t match_end = pos + length;
                const std::uint32_t enter_end = match_end < hash_limit ? match_end : hash_limit;
                // Each further position needs one new byte: three a turn,
                // then the remaining one or two.
                std::uint32_t inner = pos + 1;
                if (inner < enter_end) {
                    std::uint32_t b0 = in[inner];
                    std::uint32_t b1 = in[inner + 1];
                    for (; inner + 3 <= enter_end; inner += 3) {
                        const std::uint32_t b2 = in[inner + 2];
                        const std::uint32_t b3 = in[inner + 3];
                        const std::uint32_t b4 = in[inner + 4];
                        table[Index::of(b0, b1, b2)] = static_cast<Entry>(inner);
                        table[Index::of(b1, b2, b3)] = static_cast<Entry>(inner + 1);
                        table[Index::of(b2, b3, b4)] = static_cast<Entry>(inner + 2);
                        b0 = b3;
                        b1 = b4;
                    }
                    for (; inner < enter_end; ++inner) {
                        const std::uint32_t b2 = in[inner + 2];
                        table[Index::of(b0, b1, b2)] = static_cast<Entry>(inner);
                        b0 = b1;
                        b1 = b2;
                    }
                }
                pos = match_end;
                continue;
            }
            writer.emit_literal(*cur);
            ++pos;
        }
        return pos;
    });
}

}  // namespace romfold::encoder
