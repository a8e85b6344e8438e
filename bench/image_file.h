// The whole of a file in memory, for the benchmark programs, which time
// their work on an image held in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace romfold::bench {

// Appends the bytes of the file at `path` to `data`; false when it cannot
// be opened or read.
inline bool read_file(const char* path, std::vector<std::uint8_t>* data) {
    std::FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) return false;
    std::uint8_t chunk[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, stream)) != 0) data->insert(data->end(), chunk, chunk + n);
    const bool ok = std::ferror(stream) == 0;
    std::fclose(stream);
    return ok;
}

}  // namespace romfold::bench
