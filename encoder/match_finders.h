// The match finders, one per group of levels, and the table of what each
// level runs.
//
// A level is a layout of the handle's memory (encoder_handle.h), a routine
// that makes its tables ready for a block, and a finder that then runs over
// the block's slices. Both routines take the level's own memory record, so a
// finder can only be paired with a preparation of the same layout: the row
// of the level table is made from the two by level_row(), which does not
// compile for a mismatched pair, and holds the one cast from the driver's
// `work` pointer to the layout.
//
// Each finder encodes positions from in_pos while they lie below slice_end,
// and stores in_pos and the writer state back. The driver guarantees
// in_pos < slice_end <= in_len - 8 and the output room.
#pragma once

#include <cstdint>

#include "encoder/block_state.h"
#include "encoder/encoder_handle.h"

namespace romfold::encoder {

void find_level0(Level0Memory& memory);
void find_level1(Level1Memory& memory);
void find_level2(ChainMemory& memory);
// `chain_steps`: the search budget of a position (the level's effort).
void find_level3_9(ChainMemory& memory, std::int32_t chain_steps);

// The smallest mode: prepare_smallest finds the longest match at every
// position and the shortest path over them for the whole block; find_smallest
// writes the path's items; smallest_encoded_size is the size of the block it
// writes, known before a byte is written.
void prepare_smallest(SmallestMemory& memory);
void find_smallest(SmallestMemory& memory);
std::uint32_t smallest_encoded_size(SmallestMemory& memory);

// One row of the level table, with the level's routines taking the driver's
// `work` pointer.
struct LevelRoutines {
    void (*prepare_tables)(std::uint8_t* work);
    void (*find)(std::uint8_t* work, std::int32_t effort);
    std::int32_t effort;  // what the level's finder may spend per position; 0 where it has no budget
    // The size of the block the finder will write, for a mode that knows it
    // once its tables are prepared; null for the levels, which write within
    // the driver's budget.
    std::uint32_t (*encoded_size)(std::uint8_t* work) = nullptr;
};

// The row of a level whose tables `Prepare` makes ready and whose finder is
// `Find`, both on the layout `Memory`.
template <class Memory, void (*Prepare)(Memory&), void (*Find)(Memory&, std::int32_t)>
constexpr LevelRoutines level_row(std::int32_t effort) {
    return LevelRoutines{[](std::uint8_t* work) { Prepare(memory_at<Memory>(work)); },
                         [](std::uint8_t* work, std::int32_t budget) { Find(memory_at<Memory>(work), budget); },
                         effort};
}

// The same for a finder without a budget.
template <class Memory, void (*Prepare)(Memory&), void (*Find)(Memory&)>
constexpr LevelRoutines level_row() {
    return LevelRoutines{[](std::uint8_t* work) { Prepare(memory_at<Memory>(work)); },
                         [](std::uint8_t* work, std::int32_t) { Find(memory_at<Memory>(work)); }, 0};
}

// The row of a mode that knows the size of its block once its tables are
// prepared (`EncodedSize`), on the same layout.
template <class Memory, void (*Prepare)(Memory&), void (*Find)(Memory&), std::uint32_t (*EncodedSize)(Memory&)>
constexpr LevelRoutines exact_size_row() {
    LevelRoutines row = level_row<Memory, Prepare, Find>();
    row.encoded_size = [](std::uint8_t* work) { return EncodedSize(memory_at<Memory>(work)); };
    return row;
}

// The routines of an effective level, 0 to 9.
const LevelRoutines& level_routines(std::int32_t level);

// The routines of the smallest mode.
const LevelRoutines& smallest_routines();

}  // namespace romfold::encoder
