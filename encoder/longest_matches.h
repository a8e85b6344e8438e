// TEMPORARY development stub (replaced by the real finder).
#pragma once
#include <cstdint>
namespace romfold::encoder {
struct LongestMatchMemory {
    std::uint32_t unused[1024];
};
void find_longest_matches(const std::uint8_t* in, std::uint32_t n, LongestMatchMemory& memory, std::uint16_t* length,
                          std::uint16_t* offset);
}  // namespace romfold::encoder
