// What the encoder's fuzz targets share: an allocator that records its calls,
// a log of progress reports and the check of their order, and an output
// buffer of exactly the capacity, so that the address sanitizer reports a
// write beyond it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_check.h"

namespace romfold::fuzz {

// Hands out exactly the requested size and records every call.
struct CountingAllocator {
    int allocations = 0;
    std::uint32_t requested = 0;
    void* given = nullptr;
    int releases = 0;
    void* released = nullptr;

    static void* allocate(void* context, std::uint32_t size) {
        auto* self = static_cast<CountingAllocator*>(context);
        ++self->allocations;
        self->requested = size;
        self->given = std::malloc(size);
        return self->given;
    }
    static void release(void* context, void* memory) {
        auto* self = static_cast<CountingAllocator*>(context);
        ++self->releases;
        self->released = memory;
        std::free(memory);
    }
};

struct ProgressLog {
    std::vector<std::int32_t> positions;
    static void report(void* context, std::int32_t position) {
        static_cast<ProgressLog*>(context)->positions.push_back(position);
    }
};

// First 0, last in_len, never going back; between them at most one report
// per `step` input bytes, each at most fifteen sixteenths of in_len.
inline void check_progress(const std::vector<std::int32_t>& positions, std::int32_t in_len, std::int32_t step) {
    FUZZ_REQUIRE(positions.size() >= 2);
    FUZZ_REQUIRE(positions.front() == 0);
    FUZZ_REQUIRE(positions.back() == in_len);
    for (std::size_t i = 1; i < positions.size(); ++i) FUZZ_REQUIRE(positions[i - 1] <= positions[i]);
    const std::int64_t intermediate = std::int64_t(positions.size()) - 2;
    FUZZ_REQUIRE(intermediate * step <= in_len);
    for (std::size_t i = 1; i + 1 < positions.size(); ++i) {
        FUZZ_REQUIRE(std::int64_t(positions[i]) * 16 <= std::int64_t(in_len) * 15);
    }
}

inline std::unique_ptr<std::uint8_t[]> output_buffer(std::int32_t capacity) {
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[capacity > 0 ? std::size_t(capacity) : 0]);
}

}  // namespace romfold::fuzz
