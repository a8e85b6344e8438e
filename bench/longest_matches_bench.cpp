// longest_matches_bench: the smallest mode's longest-match finder on one file,
// in 64 KB blocks, timed by phase.
//
//     longest_matches_bench [--passes N] FILE
//
// The file is read into memory once. Every pass runs the finder's two
// phases (the suffix array with the ranks; the sweep) over each block in
// turn, with the wall clock (steady_clock) and the processor time
// (std::clock) read between them. The table gives, for each phase and
// for the whole finder, in nanoseconds per input byte: the median of the N
// passes (7 unless given) and the fastest pass by the wall clock, and the
// median by processor time, which on a shared machine leaves out the time
// the process waited for a core (where std::clock counts processor time, as
// on Linux; on Windows it is the wall clock too). It also prints the
// finder's record size, how many positions have a match, how long these are
// on average, and a digest of the results (64-bit FNV-1a over every
// position's length and offset, each as two little-endian bytes), which
// stays the same as long as the finder's results do.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "bench/image_file.h"

#include "encoder/longest_matches.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t block_size = 65536;

struct PhaseSeconds {
    double suffix_array = 0;
    double sweep = 0;
    double whole() const { return suffix_array + sweep; }
};

struct PassSeconds {
    PhaseSeconds wall;
    PhaseSeconds processor;
};

// A reading of both clocks.
struct Instant {
    Clock::time_point wall;
    std::clock_t processor;
    static Instant now() { return {Clock::now(), std::clock()}; }
};

void add_phase(double& wall, double& processor, const Instant& start, const Instant& end) {
    wall += std::chrono::duration<double>(end.wall - start.wall).count();
    processor += static_cast<double>(end.processor - start.processor) / CLOCKS_PER_SEC;
}

PassSeconds run_pass(const std::vector<std::uint8_t>& data, romfold::encoder::LongestMatchMemory& memory,
                     std::uint16_t* length, std::uint16_t* offset) {
    PassSeconds seconds;
    for (std::size_t at = 0; at < data.size(); at += block_size) {
        const std::uint32_t n = static_cast<std::uint32_t>(std::min(block_size, data.size() - at));
        const std::uint8_t* const in = data.data() + at;
        const Instant start = Instant::now();
        romfold::encoder::sort_block_suffixes(in, n, memory);
        const Instant sorted = Instant::now();
        romfold::encoder::sweep_longest_matches(in, n, memory, length + at, offset + at);
        const Instant swept = Instant::now();
        add_phase(seconds.wall.suffix_array, seconds.processor.suffix_array, start, sorted);
        add_phase(seconds.wall.sweep, seconds.processor.sweep, sorted, swept);
    }
    return seconds;
}

std::uint64_t results_digest(const std::vector<std::uint16_t>& length, const std::vector<std::uint16_t>& offset) {
    std::uint64_t digest = 0xcbf29ce484222325;
    const auto add_byte = [&digest](unsigned byte) { digest = (digest ^ byte) * 0x100000001b3; };
    for (std::size_t p = 0; p < length.size(); ++p) {
        for (const std::uint16_t value : {length[p], offset[p]}) {
            add_byte(value & 0xFFu);
            add_byte(value >> 8);
        }
    }
    return digest;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int passes = 7;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
            passes = std::atoi(argv[++i]);
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            path = nullptr;
            break;
        }
    }
    if (path == nullptr || passes < 1) {
        std::fprintf(stderr, "usage: longest_matches_bench [--passes N] FILE\n");
        return 2;
    }
    std::vector<std::uint8_t> data;
    if (!romfold::bench::read_file(path, &data)) {
        std::fprintf(stderr, "longest_matches_bench: cannot read %s\n", path);
        return 1;
    }
    if (data.empty()) {
        std::fprintf(stderr, "longest_matches_bench: %s is empty\n", path);
        return 1;
    }

    auto memory = std::make_unique<romfold::encoder::LongestMatchMemory>();
    std::vector<std::uint16_t> length(data.size());
    std::vector<std::uint16_t> offset(data.size());
    std::vector<PassSeconds> results;
    for (int pass = 0; pass < passes; ++pass) results.push_back(run_pass(data, *memory, length.data(), offset.data()));

    std::uint64_t matched = 0;
    std::uint64_t total_length = 0;
    for (const std::uint16_t l : length) {
        matched += l != 0 ? 1 : 0;
        total_length += l;
    }
    std::printf("%s: %zu bytes in %zu blocks; record %zu bytes\n", path, data.size(),
                (data.size() + block_size - 1) / block_size, sizeof(romfold::encoder::LongestMatchMemory));
    std::printf("positions with a match: %.1f%%, mean length %.1f\n",
                100.0 * static_cast<double>(matched) / static_cast<double>(data.size()),
                matched != 0 ? static_cast<double>(total_length) / static_cast<double>(matched) : 0.0);
    std::printf("results digest: %016llx\n", static_cast<unsigned long long>(results_digest(length, offset)));

    const double bytes = static_cast<double>(data.size());
    struct Row {
        const char* name;
        double (*seconds)(const PhaseSeconds&);
    };
    const Row rows[] = {
        {"suffix array", [](const PhaseSeconds& s) { return s.suffix_array; }},
        {"sweep", [](const PhaseSeconds& s) { return s.sweep; }},
        {"whole", [](const PhaseSeconds& s) { return s.whole(); }},
    };
    std::printf("%-14s %12s %12s %16s   (ns per byte, %d passes)\n", "phase", "wall median", "wall fastest",
                "processor median", passes);
    for (const Row& row : rows) {
        std::vector<double> wall;
        std::vector<double> processor;
        for (const PassSeconds& r : results) {
            wall.push_back(row.seconds(r.wall) * 1e9 / bytes);
            processor.push_back(row.seconds(r.processor) * 1e9 / bytes);
        }
        std::printf("%-14s %12.2f %12.2f %16.2f\n", row.name, median(wall), *std::min_element(wall.begin(), wall.end()),
                    median(processor));
    }
    return 0;
}
