// The gain both tools report for a block container: how much smaller the
// stream is than the image, in per cent, 1 - stream / image. romfold prints
// it after compressing (from its 32-bit counts taken as signed numbers, as
// its statistics have always been printed), romfold-check in its summary.
#pragma once

namespace romfold {

// The image size must not be 0; a stream larger than the image gives a
// negative gain.
inline double gain_percent(double image_size, double stream_size) { return (1.0 - stream_size / image_size) * 100.0; }

}  // namespace romfold
