// Match finder for level 0: one candidate per position from `position_table`,
// 2806 entries indexed by 8*b0 + 2*b1 + b2 of the next three bytes (0 for
// three zero bytes, 2805 for three 0xFF bytes). No hash table is needed; the
// many triples that share an index are told apart by the byte compare. Entries
// are 32-bit offsets from the block start, which the driver sets to 0 (the
// block's first byte) before every block.
#include "encoder/match_finders.h"
#include "encoder/single_candidate_pass.h"

namespace romfold::encoder {
namespace {

struct WeightedSum {
    static std::uint32_t of(const std::uint8_t* p) { return of(p[0], p[1], p[2]); }
    static std::uint32_t of(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2) { return 8u * b0 + 2u * b1 + b2; }
};

}  // namespace

void find_level0(Level0Memory& memory) { run_single_candidate_pass<WeightedSum>(memory); }

}  // namespace romfold::encoder
