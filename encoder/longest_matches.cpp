// TEMPORARY development stub (replaced by the real finder).
#include "encoder/longest_matches.h"
namespace romfold::encoder {
void find_longest_matches(const std::uint8_t* in, std::uint32_t n, LongestMatchMemory&, std::uint16_t* length,
                          std::uint16_t* offset) {
    for (std::uint32_t p = 0; p < n; ++p) length[p] = offset[p] = 0;
    for (std::uint32_t d = 1; d <= 8191 && d < n; ++d) {
        std::uint32_t run = 0;
        for (std::uint32_t p = n; p-- > d;) {
            run = in[p] == in[p - d] ? run + 1 : 0;
            if (run >= 3 && run > length[p]) {
                length[p] = static_cast<std::uint16_t>(run);
                offset[p] = static_cast<std::uint16_t>(d);
            }
        }
    }
}
}  // namespace romfold::encoder
