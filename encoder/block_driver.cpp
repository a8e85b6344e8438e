// The block driver.
//
// The finders never test the output bounds. Instead the driver computes,
// between slices, how many input bytes the remaining room is sure to hold:
//
//     room   = capacity - bytes written - 8
//     budget = room - ceil(room / 8)          (= floor(7 * room / 8))
//
// A literal costs one byte plus one flag bit, no match costs more bytes than
// the input it covers, and the last match of a slice, which may run past the
// slice, costs at most 6 bytes; so a slice of `budget` input bytes, its new
// flag slots included, always fits, and so do the tail and the close. When
// the budget falls to 16 or less the block is given up (the caller stores it
// raw). The last 8 input bytes never start a finder item: they are covered by
// an earlier match or written by the tail as literals, which keeps every
// finder's 8-byte reads inside the block.
#include "encoder/block_driver.h"

#include <cstring>
#include <iterator>
#include <new>

#include "encoder/chain_build.h"
#include "encoder/token_writer.h"

namespace romfold::encoder {
std::int32_t slice_budget(const BlockState& state, std::int32_t capacity) {
    const std::int32_t room = capacity - static_cast<std::int32_t>(state.out_pos - state.out_base) - 8;
    return room - ((room + 7) >> 3);
}

namespace {

// Level 0: every entry names the block start.
void prepare_position_table(Level0Memory& memory) {
    for (std::uint32_t& entry : memory.table.entries) entry = 0;
}

// Level 1: every slot names position 0.
void prepare_offset_table(Level1Memory& memory) { std::memset(memory.table.entries, 0, sizeof memory.table.entries); }

// Levels 2 to 9: the chain of the whole block, built from empty heads.
void prepare_chain(ChainMemory& memory) {
    const BlockState& state = memory.header.state;
    std::memset(memory.header.hash_heads, 0, sizeof memory.header.hash_heads);
    build_chain(state.in_base, static_cast<std::uint32_t>(state.in_len), memory.header.hash_heads, memory.table.links);
}

// Levels 3 to 9 differ only in the chain steps a position may take: level - 1.
constexpr LevelRoutines routines_by_level[] = {
    level_row<Level0Memory, prepare_position_table, find_level0>(),
    level_row<Level1Memory, prepare_offset_table, find_level1>(),
    level_row<ChainMemory, prepare_chain, find_level2>(),
    level_row<ChainMemory, prepare_chain, find_level3_9>(2),
    level_row<ChainMemory, prepare_chain, find_level3_9>(3),
    level_row<ChainMemory, prepare_chain, find_level3_9>(4),
    level_row<ChainMemory, prepare_chain, find_level3_9>(5),
    level_row<ChainMemory, prepare_chain, find_level3_9>(6),
    level_row<ChainMemory, prepare_chain, find_level3_9>(7),
    level_row<ChainMemory, prepare_chain, find_level3_9>(8),
};
static_assert(std::size(routines_by_level) == 10);

constexpr LevelRoutines smallest_row =
    exact_size_row<SmallestMemory, prepare_smallest, find_smallest, smallest_encoded_size>();

}  // namespace

const LevelRoutines& level_routines(std::int32_t level) { return routines_by_level[level]; }

const LevelRoutines& smallest_routines() { return smallest_row; }

void encode_slice(std::uint8_t* work, const LevelRoutines& routines, std::int32_t step, ProgressCallback progress,
                  void* progress_context) {
    if (progress == nullptr) {
        routines.find(work, routines.effort);
        return;
    }
    BlockState& state = block_state_at(work);
    const std::int32_t end = state.slice_end;
    for (;;) {
        if (state.in_pos - state.progress_mark >= step) {
            progress(progress_context, (state.in_pos * 15) >> 4);
            state.progress_mark = state.in_pos;
        }
        state.slice_end = end;
        if (state.in_pos >= end) return;
        if (end - state.progress_mark > step) state.slice_end = state.progress_mark + step;
        routines.find(work, routines.effort);
    }
}

std::int32_t encode_block(EncoderHandle* handle, void* out, std::int32_t capacity, const void* in, std::int32_t in_len,
                          std::int32_t* consumed, ProgressCallback progress, void* progress_context, std::int32_t step,
                          std::int32_t level) {
    if (handle == nullptr || handle->magic != handle_magic) return 0;
    // Wrapping subtraction: a negative in_len is refused below anyway.
    const std::int32_t in_len_minus_1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(in_len) - 1u);
    if (capacity >= in_len) capacity = in_len_minus_1;
    if (static_cast<std::uint32_t>(in_len_minus_1) > handle->max_len_minus_1) return in_len;
    if (in_len <= 8) return in_len;
    if (capacity < 8) return in_len;
    if (out == nullptr || in == nullptr) return in_len;

    std::uint8_t* const work = handle->work;
    BlockState& state = *new (&block_state_at(work)) BlockState{};
    const std::int32_t requested_level = level;
    if (level < 0) {
        level = 0;
    } else if (level > handle->level_limit) {
        level = handle->level_limit;
    }
    // The handle's own level runs the routines chosen at its creation; a
    // smallest-mode handle, whose memory has no level's layout, always does.
    const LevelRoutines& routines = requested_level == handle->level || handle->routines->encoded_size != nullptr
                                        ? *handle->routines
                                        : level_routines(level);
    state.level = level;
    state.in_len = in_len;
    state.slice_end = in_len;
    state.in_base = static_cast<const std::uint8_t*>(in);
    state.in_end = state.in_base + in_len;
    state.hash_end = state.in_end - 3;
    state.out_base = static_cast<std::uint8_t*>(out);
    state.in_pos = 0;
    routines.prepare_tables(work);

    if (step <= 0 || step > in_len) step = in_len;
    if (progress != nullptr) {
        state.progress_mark = 0;
        progress(progress_context, 0);
    }
    state.flag_slot = state.out_base;
    state.out_pos = state.out_base + 4;
    state.flag_bits = 1;

    const std::int32_t last_finder_end = in_len - 8;
    std::int32_t budget = slice_budget(state, capacity);
    // A mode that knows the size of its block needs no budget: the block is
    // written whole when it is smaller than the capacity, and not at all
    // otherwise (the capacity must allow a first slice, as for every level).
    const bool exact = routines.encoded_size != nullptr;
    if (exact && budget > 16 && routines.encoded_size(work) >= static_cast<std::uint32_t>(capacity)) budget = 0;
    if (budget > 16) {
        for (;;) {
            if (state.in_pos >= in_len) break;
            state.slice_end = exact ? last_finder_end : state.in_pos + budget;
            if (state.slice_end >= last_finder_end) {
                state.slice_end = last_finder_end;
                if (state.in_pos >= last_finder_end) break;
            }
            encode_slice(work, routines, step, progress, progress_context);
            if (exact) continue;
            budget = slice_budget(state, capacity);
            if (budget <= 16) goto close;
        }
        // Tail: at most the last 8 bytes, as literals.
        TokenWriter writer(state);
        for (std::int32_t pos = state.in_pos; pos < in_len; ++pos) writer.emit_literal(state.in_base[pos]);
        writer.store(state);
        state.in_pos = in_len;
    }

close:
    if (consumed != nullptr) *consumed = state.in_pos;
    {
        TokenWriter writer(state);
        writer.close_flag_word();
        writer.store(state);
    }
    std::int32_t result = in_len;
    const std::uint32_t size = static_cast<std::uint32_t>(state.out_pos - state.out_base);
    if (size < static_cast<std::uint32_t>(capacity)) result = static_cast<std::int32_t>(size);
    if (progress != nullptr) progress(progress_context, in_len);
    return result;
}

}  // namespace romfold::encoder
