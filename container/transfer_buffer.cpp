/*
 * Defines the single 64 KB buffer shared by copies and block reads.
 */
#include "container/transfer_buffer.h"

namespace romfold {

std::uint8_t transfer_buffer[FOLD_ENCODER_MAX_BLOCK_SIZE];

}  // namespace romfold
