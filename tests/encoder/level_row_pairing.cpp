// Compiled by the tests, not linked: a level's preparation and finder must
// work on one memory layout. With MISMATCHED=1 the row pairs a level-0
// preparation with a chain finder, and the compiler must refuse it.
#include "encoder/match_finders.h"

namespace romfold::encoder {

void prepare_chain_for_test(ChainMemory&) {}
void prepare_positions_for_test(Level0Memory&) {}

#if MISMATCHED
constexpr LevelRoutines row = level_row<ChainMemory, prepare_positions_for_test, find_level2>();
#else
constexpr LevelRoutines row = level_row<ChainMemory, prepare_chain_for_test, find_level2>();
#endif

}  // namespace romfold::encoder
