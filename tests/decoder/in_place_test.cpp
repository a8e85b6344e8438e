// Unpacking in place: the packed image at the end of one buffer, the image
// decoded towards the buffer's start, over the packed bytes already read.
#include <gtest/gtest.h>
#include <romfold/fold_decoder.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tests/support/block_builder.h"
#include "tests/support/block_rules.h"
#include "tests/support/bytes.h"
#include "tests/support/compressed_blocks.h"
#include "tests/support/container_builder.h"
#include "tests/support/packed_image_builder.h"
#include "tests/support/scratch_dir.h"

namespace romfold::test {
namespace {

// The container romfold makes of an image: each block compressed at level 9
// (or in the smallest mode), or stored when it does not shrink.
Bytes container_of(const Bytes& image, const std::function<Bytes(const Bytes&)>& encode = compressed) {
    ContainerBuilder builder(static_cast<std::uint32_t>(image.size()));
    for (size_t at = 0; at < image.size(); at += FOLD_BLOCK_SIZE) {
        const size_t end = std::min(at + FOLD_BLOCK_SIZE, image.size());
        const Bytes block(image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(end));
        const Bytes packed = encode(block);
        const bool last = end == image.size();
        if (packed.empty()) {
            builder.stored_block(block, last);
        } else {
            builder.compressed_block(packed, static_cast<std::uint32_t>(block.size()), last);
        }
    }
    return builder.bytes();
}

struct InPlace {
    FoldError error;
    FoldFault fault;
    Bytes image;
    Bytes pixels;    // the splash pixels where they lie after the decode
    bool untouched;  // no byte before the packed image was written
};

// Places the packed image at the end of a buffer of buffer_size bytes (an
// allocation of exactly that size) and unpacks it to the buffer's start.
InPlace unpack_in_place(const Bytes& nbx, size_t buffer_size) {
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[buffer_size]);
    std::uint8_t* const input = buffer.get() + (buffer_size - nbx.size());
    std::fill(buffer.get(), input, std::uint8_t(0xA5));
    std::copy(nbx.begin(), nbx.end(), input);
    InPlace result{};
    FoldImageInfo info{};
    result.error =
        FoldDecodeImage(input, nbx.size(), buffer.get(), buffer_size, FOLD_PACKED_IMAGE, &info, &result.fault);
    if (result.error == FOLD_OK) {
        result.image.assign(buffer.get(), buffer.get() + info.image_size);
        if (info.splash_size != 0) {
            result.pixels.assign(input + info.pixels_at, input + info.pixels_at + (info.splash_size - 12));
        }
    }
    result.untouched = std::all_of(buffer.get(), input, [](std::uint8_t b) { return b == 0xA5; });
    return result;
}

// The same layout unpacked by the walk in one piece, which does not check
// where its input lies, so that a buffer below the documented size can show
// what the decoder itself needs. The image and pixels are taken as they are
// when the walk is done.
InPlace walk_in_place(const Bytes& nbx, size_t buffer_size) {
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[buffer_size]);
    std::uint8_t* const input = buffer.get() + (buffer_size - nbx.size());
    std::copy(nbx.begin(), nbx.end(), input);
    InPlace result{};
    FoldWalker walker;
    result.error = FoldWalkBegin(&walker, FOLD_PACKED_IMAGE, nbx.size(), buffer.get(), buffer_size, nullptr, 0);
    if (result.error != FOLD_OK) return result;
    const std::uint8_t* next = input;
    size_t left = nbx.size();
    FoldEvent event;
    while ((event = FoldWalk(&walker, &next, &left)) != FOLD_DONE && event != FOLD_FAULT) {
        if (event == FOLD_PIXELS)
            result.pixels.insert(result.pixels.end(), walker.pixels, walker.pixels + walker.pixel_size);
        if (event == FOLD_NEED_INPUT) break;  // it had the whole input: the file is cut short
    }
    result.error = event == FOLD_DONE ? FOLD_OK : event == FOLD_FAULT ? walker.fault.error : FOLD_DATA_CUT_OFF;
    result.fault = walker.fault;
    if (result.error == FOLD_OK) result.image.assign(buffer.get(), buffer.get() + walker.info.image_size);
    return result;
}

struct Sample {
    std::string name;
    Bytes nbx;
    Bytes image;
    Bytes pixels;
};

Sample generated(const std::string& name, const Bytes& image, std::int32_t width = 0, std::int32_t height = 0) {
    const Bytes pixels = random_bytes(size_t(2 * width * height), 77);
    const Bytes container = container_of(image);
    return {name, width == 0 ? packed_image(container) : packed_image(container, width, height, pixels), image, pixels};
}

// Blocks that start with zeros and end in noise: each compresses, and ends in
// a long run of literals, which takes more bytes than it gives.
Bytes noisy_tails(size_t blocks) {
    Bytes image;
    for (size_t i = 0; i < blocks; ++i) {
        const Bytes noise = random_bytes(FOLD_BLOCK_SIZE / 2, std::uint32_t(i + 1));
        image.resize(image.size() + FOLD_BLOCK_SIZE / 2, 0);
        image.insert(image.end(), noise.begin(), noise.end());
    }
    return image;
}

std::vector<Sample> samples() {
    std::vector<Sample> all;
    {
        Sample sample{"the sample", read_file(ROMFOLD_SAMPLE_NBX), {}, {}};
        FoldImageInfo info{};
        EXPECT_EQ(FoldDecodeImage(sample.nbx.data(), sample.nbx.size(), nullptr, 0, FOLD_PACKED_IMAGE, &info, nullptr),
                  FOLD_BUFFER_TOO_SMALL);
        sample.image.resize(info.image_size);
        EXPECT_EQ(FoldDecodeImage(sample.nbx.data(), sample.nbx.size(), sample.image.data(), sample.image.size(),
                                  FOLD_PACKED_IMAGE, &info, nullptr),
                  FOLD_OK);
        sample.pixels.assign(sample.nbx.end() - std::ptrdiff_t(info.splash_size - 12), sample.nbx.end());
        all.push_back(sample);
    }
    all.push_back(generated("stored blocks, splash at the tail", random_bytes(3 * FOLD_BLOCK_SIZE + 4321, 5), 64, 48));
    all.push_back(generated("noisy block tails, splash at the tail", noisy_tails(4), 31, 7));
    Bytes stored_after_zeros(FOLD_BLOCK_SIZE, 0);
    const Bytes noise = random_bytes(2 * FOLD_BLOCK_SIZE + 3, 9);
    stored_after_zeros.insert(stored_after_zeros.end(), noise.begin(), noise.end());
    all.push_back(generated("stored blocks after a block of zeros", stored_after_zeros));
    all.push_back(generated("one small block", bytes_of("hello, hello, hello")));
    return all;
}

// At the documented size the image comes out whole and the splash pixels
// stay as they were; one byte less and the decode refuses before it writes.
TEST(DecoderInPlace, UnpacksAtTheMarginAndRefusesBelowIt) {
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        const size_t splash_size = load_le32(sample.nbx, 12);
        const size_t needed = FOLD_IN_PLACE_BUFFER_SIZE(sample.image.size(), splash_size);
        ASSERT_GE(needed, sample.nbx.size());

        const InPlace fits = unpack_in_place(sample.nbx, needed);
        ASSERT_EQ(fits.error, FOLD_OK) << FoldErrorName(fits.fault.error);
        EXPECT_TRUE(fits.image == sample.image);
        EXPECT_TRUE(fits.pixels == sample.pixels);

        const InPlace short_by_one = unpack_in_place(sample.nbx, needed - 1);
        EXPECT_EQ(short_by_one.error, FOLD_BUFFER_TOO_SMALL);
        EXPECT_EQ(short_by_one.fault.offset, 20u);
        EXPECT_EQ(short_by_one.fault.value, needed);
        EXPECT_TRUE(short_by_one.untouched);
    }
}

// An input that overlaps the buffer but does not lie behind the image is
// refused too; one that lies wholly outside the image is no concern.
TEST(DecoderInPlace, OtherOverlapsAreRefused) {
    const Bytes nbx = packed_image(container_of(bytes_of("hello, hello, hello")));
    std::vector<std::uint8_t> buffer(FOLD_IN_PLACE_BUFFER_SIZE(19u, 0u) + nbx.size());
    FoldFault fault{};
    // The input at the buffer's start, the image decoded after it.
    std::copy(nbx.begin(), nbx.end(), buffer.begin());
    EXPECT_EQ(FoldDecodeImage(buffer.data(), nbx.size(), buffer.data() + 10, 19, FOLD_PACKED_IMAGE, nullptr, &fault),
              FOLD_BUFFER_TOO_SMALL);
    EXPECT_EQ(FoldDecodeImage(buffer.data(), nbx.size(), buffer.data(), 19, FOLD_PACKED_IMAGE, nullptr, &fault),
              FOLD_BUFFER_TOO_SMALL);
    // The input right after the image: nothing overlaps.
    std::copy(nbx.begin(), nbx.end(), buffer.begin() + 19);
    EXPECT_EQ(FoldDecodeImage(buffer.data() + 19, nbx.size(), buffer.data(), 19, FOLD_PACKED_IMAGE, nullptr, &fault),
              FOLD_OK);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 19), "hello, hello, hello");
}

// What the margin rests on, shown with far less room than it gives: the
// decoder never reads a packed byte again once the image may have covered
// it. An extended match takes the low half of a byte whose high half a later
// one uses; 40000 literals between them move the output over that byte,
// while the stored block after them keeps the reading position ahead.
TEST(DecoderInPlace, HeldHalfByteOutlivesItsPlace) {
    BlockBuilder builder;
    builder.literal('a').match(1, 20).literals(Bytes(40000, 0x11));
    builder.match(1, FOLD_BLOCK_SIZE - std::uint32_t(builder.output().size()));
    const Bytes first = builder.finish();
    const Bytes second = random_bytes(FOLD_BLOCK_SIZE, 3);
    const Bytes nbx = packed_image(ContainerBuilder(2 * FOLD_BLOCK_SIZE)
                                       .compressed_block(first, FOLD_BLOCK_SIZE, false)
                                       .stored_block(second, true)
                                       .bytes());
    const Bytes expected = concat(builder.output(), second);

    // 512 bytes behind the image: the reading position keeps at least 256
    // ahead of the output throughout, and the output passes the held byte.
    const InPlace walked = walk_in_place(nbx, expected.size() + 512);
    ASSERT_EQ(walked.error, FOLD_OK) << FoldErrorName(walked.fault.error);
    EXPECT_TRUE(walked.image == expected);
}

// ------------------------------------------------- smallest-mode containers

// How far the decoder may reach beyond its positions: a copy writes at most
// 48 bytes past the start of its item, and a consumed byte is read again at
// most 196 bytes behind the reading position. The margin's constant term.
constexpr size_t decoder_reach = 256;

// The room beyond the image and the splash block that unpacking `container`
// in place needs by its own bytes: the most by which the container's bytes
// still to be read exceed the image's bytes still to be written, at the start
// of any record or item (its group's flag word counted with the group's first
// item), plus the decoder's reach. Items and their sizes come from the block
// reader of the tests, not from the decoder.
size_t room_needed(const Bytes& container) {
    const std::uint32_t total = load_le32(container, 4);
    std::int64_t excess = 0;
    const auto point = [&](size_t read, std::uint32_t written) {
        excess = std::max(excess, std::int64_t(container.size() - read) - std::int64_t(total - written));
    };
    size_t at = 8;
    for (std::uint32_t written = 0; written < total;) {
        point(at, written);
        const std::uint32_t word = load_le32(container, at);
        const std::uint32_t data_size = word & 0x3FFFFFFFu;
        const std::uint32_t size = (word & 0x40000000u) != 0 ? load_le32(container, at + 4) : FOLD_BLOCK_SIZE;
        at += (word & 0x40000000u) != 0 ? 8 : 4;
        if ((word & 0x80000000u) == 0) {
            const BlockReport report = check_block_rules(std::span(container.data() + at, data_size), size);
            EXPECT_EQ(report.fault, BlockFault::none) << fault_name(report.fault);
            size_t read = at;
            std::uint32_t out = written;
            bool pending = false;
            for (size_t item = 0; item < report.items.size(); ++item) {
                point(read, out);
                if (item % 32 == 0) read += 4;
                const ParseItem& parsed = report.items[item];
                if (parsed.is_match()) {
                    const MatchBits cost = match_bits(parsed.length, pending);
                    read += (cost.bits - 1) / 8;
                    pending = cost.pending_after;
                } else {
                    read += 1;
                }
                out += parsed.length;
            }
            at += (data_size + 3) / 4 * 4;
        } else {
            at += data_size;
        }
        written += size;
    }
    return size_t(std::max<std::int64_t>(excess, 0)) + decoder_reach;
}

// Blocks of `zeros` zero bytes, then noise to the block's end: each a few
// long matches, then a run of literals that takes more bytes than it gives.
Bytes zeros_then_noise(size_t blocks, size_t zeros) {
    Bytes image;
    for (size_t i = 0; i < blocks; ++i) {
        image.resize(image.size() + zeros, 0);
        const Bytes noise = random_bytes(FOLD_BLOCK_SIZE - zeros, std::uint32_t(100 + i));
        image.insert(image.end(), noise.begin(), noise.end());
    }
    return image;
}

// Noise in stretches of `stretch` bytes, each followed by a copy of the one
// before it: matches as long as the window allows, between incompressible
// stretches.
Bytes copied_stretches(size_t size, size_t stretch) {
    Bytes image;
    for (std::uint32_t seed = 1; image.size() < size; ++seed) {
        const Bytes noise = random_bytes(stretch, seed);
        image.insert(image.end(), noise.begin(), noise.end());
        image.insert(image.end(), noise.begin(), noise.end());
    }
    image.resize(size);
    return image;
}

// The sample's image, decoded from its packed image.
Bytes sample_image() {
    const Bytes nbx = read_file(ROMFOLD_SAMPLE_NBX);
    Bytes image(FOLD_BLOCK_SIZE * 2);
    FoldImageInfo info{};
    EXPECT_EQ(FoldDecodeImage(nbx.data(), nbx.size(), image.data(), image.size(), FOLD_PACKED_IMAGE, &info, nullptr),
              FOLD_OK);
    image.resize(info.image_size);
    return image;
}

// Containers written in the smallest mode, where a block's parse has the
// fewest and longest matches it can: the margin covers the room that each
// needs by its own bytes, FoldDecodeImage unpacks it at the documented size
// and refuses it one byte below, and the walk unpacks it in place with no
// more room than it needs. `least_room` keeps each case as hard as it is
// meant to be.
TEST(DecoderInPlace, SmallestModeContainersNeedNoMoreThanTheMargin) {
    struct Case {
        const char* name;
        Bytes image;
        std::int32_t width = 0;
        std::int32_t height = 0;
        size_t least_room = decoder_reach;
    };
    const Case cases[] = {
        {"the sample", sample_image(), 64, 48},
        {"long matches, then literals up to the stored threshold", zeros_then_noise(1, 7400), 0, 0, 7000},
        {"half zeros, half noise, four blocks, splash at the tail", zeros_then_noise(4, FOLD_BLOCK_SIZE / 2), 31, 7,
         4000},
        {"noise stretches and their copies at the window's edge", copied_stretches(3 * FOLD_BLOCK_SIZE + 77, 8191)},
        {"stored blocks after a block of zeros",
         concat(Bytes(FOLD_BLOCK_SIZE, 0), random_bytes(2 * FOLD_BLOCK_SIZE + 3, 9)), 16, 16},
        {"a block of one byte value", Bytes(FOLD_BLOCK_SIZE, 0x5A)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes container = container_of(c.image, smallest_compressed);
        const Bytes pixels = random_bytes(size_t(2 * c.width * c.height), 78);
        const Bytes nbx = c.width == 0 ? packed_image(container) : packed_image(container, c.width, c.height, pixels);
        const size_t splash_size = load_le32(nbx, 12);

        const size_t room = room_needed(container);
        EXPECT_GE(room, c.least_room);
        EXPECT_LE(room, FOLD_IN_PLACE_MARGIN(c.image.size()));

        const size_t needed = FOLD_IN_PLACE_BUFFER_SIZE(c.image.size(), splash_size);
        const InPlace fits = unpack_in_place(nbx, needed);
        ASSERT_EQ(fits.error, FOLD_OK) << FoldErrorName(fits.fault.error);
        EXPECT_TRUE(fits.image == c.image);
        EXPECT_TRUE(fits.pixels == pixels);
        const InPlace short_by_one = unpack_in_place(nbx, needed - 1);
        EXPECT_EQ(short_by_one.error, FOLD_BUFFER_TOO_SMALL);
        EXPECT_TRUE(short_by_one.untouched);

        const InPlace tight = walk_in_place(nbx, c.image.size() + room + splash_size);
        ASSERT_EQ(tight.error, FOLD_OK) << FoldErrorName(tight.fault.error);
        EXPECT_TRUE(tight.image == c.image);
        EXPECT_TRUE(tight.pixels == pixels);
    }
}

}  // namespace
}  // namespace romfold::test
