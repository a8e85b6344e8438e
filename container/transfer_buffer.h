// The one 64 KB buffer through which every copy loop of the file stages and
// the container writer's block reader move data. The stages run one after
// another, so it never has two users at once, and the tool's memory does not
// grow with the image.
#pragma once

#include <cstdint>

#include "encoder/fold_encoder.h"

namespace romfold {

// One block of the container, the largest the encoder takes.
extern std::uint8_t transfer_buffer[FOLD_ENCODER_MAX_BLOCK_SIZE];

}  // namespace romfold
