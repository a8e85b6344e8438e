// reference_sizes: the size of an image's container when every block takes
// the shortest encoding that the block format allows, beside the level-9
// container that romfold writes.
//
//     reference_sizes IMAGE
//
// The image (nk.tmp of a run, or the segments joined) is cut into 64 KB
// blocks as the container writer cuts it. Each block goes through the exact
// reference parse of the tests (tests/support/reference_parse.h): a shortest
// path over every parse that keeps level 9's structural rules. It is slow
// on purpose (about a second a block, more for long runs of one byte) and is
// meant to be run once on a corpus, to tell how far an encoder is from the
// optimum. Level 9 goes through the public encoder with the capacity that
// the container writer gives it. Both containers are counted record by
// record as the container stores them, the stored rule included.
//
// Standard output: one line for the image, one for each container, one for
// the time taken. Standard error: a progress line, block by block.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "bench/image_file.h"

#include "encoder/fold_encoder.h"
#include "tests/support/reference_parse.h"

namespace {

using romfold::test::ContainerTally;

void* allocate(void*, std::uint32_t size) { return std::malloc(size); }
void release(void*, void* memory) { std::free(memory); }

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void print_container(const char* name, const ContainerTally& tally) {
    std::printf("%-10s %llu bytes, %llu of %llu blocks stored\n", name, static_cast<unsigned long long>(tally.bytes),
                static_cast<unsigned long long>(tally.stored_blocks), static_cast<unsigned long long>(tally.blocks));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: reference_sizes IMAGE\n");
        return 2;
    }
    std::vector<std::uint8_t> image;
    if (!romfold::bench::read_file(argv[1], &image)) {
        std::fprintf(stderr, "reference_sizes: cannot read %s\n", argv[1]);
        return 1;
    }

    EncoderHandle* handle = FoldEncodeCreate(65536, nullptr, allocate);
    if (handle == nullptr) {
        std::fprintf(stderr, "reference_sizes: no level-9 handle\n");
        return 1;
    }
    std::vector<std::uint8_t> out(65536);
    const auto level9_size = [&](std::span<const std::uint8_t> block) {
        return static_cast<std::uint32_t>(
            FoldEncode(handle, out.data(), 65536, block.data(), static_cast<std::int32_t>(block.size())));
    };
    const auto level9_start = std::chrono::steady_clock::now();
    const ContainerTally level9 = romfold::test::tally_container(image, level9_size);
    const double level9_seconds = seconds_since(level9_start);
    FoldEncodeClose(handle, nullptr, release);

    const auto reference_start = std::chrono::steady_clock::now();
    const ContainerTally reference =
        romfold::test::reference_container(image, [&](std::size_t block, std::size_t blocks) {
            std::fprintf(stderr, "\rreference parse: block %zu of %zu, %.0f s", block + 1, blocks,
                         seconds_since(reference_start));
            std::fflush(stderr);
        });
    const double reference_seconds = seconds_since(reference_start);
    if (reference.blocks > 0) std::fprintf(stderr, "\n");

    std::printf("%-10s %zu bytes, %llu block%s\n", "image:", image.size(),
                static_cast<unsigned long long>(reference.blocks), reference.blocks == 1 ? "" : "s");
    print_container("reference:", reference);
    print_container("level 9:", level9);
    if (reference.bytes > 0) {
        std::printf("%-10s %+.3f%% over the reference\n", "level 9:",
                    100.0 * (static_cast<double>(level9.bytes) / static_cast<double>(reference.bytes) - 1.0));
    }
    std::printf("%-10s %.1f s for the reference, %.2f s for level 9\n", "time:", reference_seconds, level9_seconds);
    return 0;
}
