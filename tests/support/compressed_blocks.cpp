/*
 * Builds compressed blocks through the encoder's C interface and finds a small image whose block
 * has a chosen size modulo 4, for container tests. Each encoder is created with an allocation
 * callback that hands back a static buffer. encoded runs the encode step and reduces a result that
 * does not shrink the block to an empty one.
 */
#include "tests/support/compressed_blocks.h"

#include <stdexcept>
#include <vector>

#include "encoder/fold_encoder.h"
#include "tests/support/container_builder.h"

namespace romfold::test {

namespace {

// Encodes with 65536 bytes of room, as the container writer does.
Bytes encoded(EncoderHandle* handle, const Bytes& block) {
    Bytes out(65536);
    const std::int32_t c = FoldEncode(handle, out.data(), 65536, block.data(), static_cast<std::int32_t>(block.size()));
    // The output is kept only when the encoder reports a size above 0 and below the input's size.
    // Otherwise the result is empty, which marks the block as stored.
    out.resize(c > 0 && c < static_cast<std::int32_t>(block.size()) ? static_cast<std::size_t>(c) : 0);
    return out;
}

}  // namespace

Bytes compressed(const Bytes& block) {
    // The callback ignores the size it is asked for and returns this same buffer on every call.
    static std::vector<std::uint8_t> memory(197920 + 256);
    auto allocate = [](void*, std::uint32_t) -> void* { return memory.data(); };
    return encoded(FoldEncodeCreate(65536, nullptr, allocate), block);
}

Bytes smallest_compressed(const Bytes& block) {
    static std::vector<std::uint8_t> memory(FoldEncodeSmallestMemorySize(65536));
    auto allocate = [](void*, std::uint32_t) -> void* { return memory.data(); };
    return encoded(FoldEncodeCreateSmallest(65536, nullptr, allocate), block);
}

OneCompressedBlock one_compressed_block(std::uint32_t remainder) {
    // 200 zeros and a few distinct bytes: the number of literals moves the
    // compressed size one byte at a time.
    for (std::uint8_t literals = 1; literals < 40; ++literals) {
        Bytes image(200, 0);
        const Bytes tail = random_bytes(literals, literals);
        image.insert(image.end(), tail.begin(), tail.end());
        Bytes block = compressed(image);
        // Skips an image that would be stored or whose block has a different remainder. For
        // example, a 38-byte block has remainder 2.
        if (block.empty() || block.size() % 4 != remainder) continue;
        const auto size = static_cast<std::uint32_t>(image.size());
        return {image, block, ContainerBuilder(size).compressed_block(block, size, true).bytes()};
    }
    // No literal count from 1 to 39 gave the remainder.
    throw std::logic_error("no image compresses to 4k + " + std::to_string(remainder) + " bytes");
}

}  // namespace romfold::test
