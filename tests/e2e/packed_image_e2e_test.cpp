// End-to-end runs of the stages after the merge: the compression of nk.tmp
// into nbx.tmp, the splash screen check and the packed image nk.nbx, through
// the built romfold (real files and devices) and romfold_fault (the rest).
// Images of random bytes are stored block by block, so their nbx.tmp and
// nk.nbx are stated byte for byte; compressible images are checked by
// decoding. The table's harness is in pipeline_cases.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/pipeline_cases.h"
#include "tests/support/compressed_blocks.h"

namespace romfold::test {
namespace {

// A release directory whose one segment holds exactly `image`.
Files release_of(const Bytes& image) {
    // The header states image.size() as the image length, so the merge copies exactly the one
    // segment, with no byte left over or missing.
    return {{"nk.bin", kernel_image(static_cast<std::uint32_t>(image.size()))}, {"nk.nb0", image}};
}

// Takes the files by value, so the base release is never altered and calls can nest, as in
// with(with(small, ...), ...).
Files with(Files files, const std::string& name, const Bytes& bytes) {
    files[name] = bytes;
    return files;
}

// Builds long runs of zeros that end in a chosen tail. The compressible rows use it to get images
// ending in byte 7.
Bytes zeros_then(std::size_t zeros, const Bytes& tail) { return concat(Bytes(zeros, 0), tail); }

// The small image most rows pack: 20 random bytes, one stored block.
const Bytes small_image = segment(0, 20);
// Twenty random bytes do not compress, so the expected nbx.tmp is the stored form: 16 bytes of
// magic, total size, block word and last-block size, followed by the 20 data bytes.
const Bytes small_container = stored_container(small_image);
// The statistics line reads 20 -> 36 because of those 16 container bytes placed before the 20
// stored ones.
const std::string small_front = image_line(20) + merging(0) + statistics(20, 36);
// A splash screen that is there but cannot be opened is left out with a warning.
const std::string splash_warning =
    "romfold: warning: {dir}/splash.tss: {reason}: the image is packed without a splash screen\n";

// The files left when the run stopped after writing nbx.tmp.
Files compressed_only(const Bytes& image) { return {{"nk.tmp", image}, {"nbx.tmp", stored_container(image)}}; }

// The files expected once a run has written nk.nbx. A packed_size below the whole length cuts
// nk.nbx to that many bytes, as a run that stopped in the middle of writing leaves it. The
// SIZE_MAX default keeps it whole.
Files packed_with(const Bytes& image, const Bytes& splash, std::size_t packed_size = SIZE_MAX) {
    Files files = compressed_only(image);
    const Bytes whole = packed_image_with_splash_file(stored_container(image), splash);
    files["nk.nbx"] = packed_size < whole.size() ? cut(whole, packed_size) : whole;
    return files;
}

// Rows with no splash screen that pin down nbx.tmp and nk.nbx for images of different sizes and
// compressibility.
std::vector<Case> container_cases() {
    std::vector<Case> cases;
    {
        // An empty image gives a container of only the magic and a total size of 0, with no block.
        // The expected output has no Merging line and prints the gain as 0.00 without a percent
        // sign.
        const Bytes container{'X', 'P', 'R', 'S', 0, 0, 0, 0};
        cases.push_back({.name = "EmptyImageGivesHeaderOnlyContainer",
                         .before = release_of({}),
                         .out = image_line(0) +
                                "\nInput file size : 0 bytes\nOutput file size: 8 bytes\nGain            : 0.00\n" +
                                no_splash() + success(),
                         .status = 0,
                         .created = {{"nk.tmp", {}}, {"nbx.tmp", container}, {"nk.nbx", packed_image(container)}}});
    }
    {
        const Bytes five{1, 2, 3, 4, 5};
        // Magic, total size 5, the block word 5 with 0xC0 in its top byte, last-block size 5, then
        // the five bytes: 21 in all. The gain is (5 - 21) / 5 = -320%.
        const Bytes container{'X', 'P', 'R', 'S', 5, 0, 0, 0, 5, 0, 0, 0xC0, 5, 0, 0, 0, 1, 2, 3, 4, 5};
        cases.push_back(
            {.name = "FiveByteImageIsOneStoredLastBlock",
             .before = release_of(five),
             .out = image_line(5) + merging(0) +
                    "\nInput file size : 5 bytes\nOutput file size: 21 bytes\nGain            : -320.00%\n" +
                    no_splash() + success(),
             .status = 0,
             .created = {{"nk.tmp", five}, {"nbx.tmp", container}, {"nk.nbx", packed_image(container)}}});
    }
    // The sizes straddle the 65536-byte block. 65536 fills exactly one block, 65537 spills one
    // byte into a second, and 200000 is 3 x 65536 plus a short last block of 3392.
    for (const std::size_t size : {std::size_t{65536}, std::size_t{65537}, std::size_t{200000}}) {
        // Random bytes: every block stored, only the last marked and sized.
        const Bytes image = segment(0, size);
        const Bytes container = stored_container(image);
        cases.push_back(
            {.name = "RandomImageOf" + std::to_string(size) + "BytesIsStored",
             .before = release_of(image),
             .out = image_line(static_cast<std::int32_t>(size)) + merging(0) +
                    statistics(static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(container.size())) +
                    no_splash() + success(),
             .status = 0,
             .created = {{"nk.tmp", image}, {"nbx.tmp", container}, {"nk.nbx", packed_image(container)}}});
    }
    // The zeros make these images compress, so their expected container is not a fixed byte
    // sequence.
    for (const std::size_t size : {std::size_t{65536}, std::size_t{65537}, std::size_t{300001}}) {
        // Compressible: the records must decode to the image, with a stored
        // one-byte last block for 65537.
        Bytes image = zeros_then(size - 1, {7});
        // Places 5000 random bytes every 70000 bytes while a patch still fits. For 300001 that
        // gives patches at 70000, 140000, 210000 and 280000. The 65536 and 65537 images get none.
        for (std::size_t at = 70000; at + 5000 < size; at += 70000) {
            // Seeding with the offset makes each patch differ from the others while every run
            // builds the same image.
            const Bytes noise = random_bytes(5000, static_cast<std::uint32_t>(at));
            std::copy(noise.begin(), noise.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        }
        cases.push_back(
            {.name = "CompressibleImageOf" + std::to_string(size) + "Bytes",
             .before = release_of(image),
             .out = image_line(static_cast<std::int32_t>(size)) + merging(0) + run_statistics + no_splash() + success(),
             .status = 0,
             .created = {{"nk.tmp", image}, {"nbx.tmp", decodes_to_image}, {"nk.nbx", decodes_to_image}}});
    }
    // Remainders 0 to 3 cover every value of the image size modulo 4 for a single compressed
    // block, and the container bytes are stated exactly.
    for (std::uint32_t remainder = 0; remainder < 4; ++remainder) {
        const auto [image, block, container] = one_compressed_block(remainder);
        cases.push_back(
            {.name = "CompressedBlockOf4kPlus" + std::to_string(remainder) + "Bytes",
             .before = release_of(image),
             .out = image_line(static_cast<std::int32_t>(image.size())) + merging(0) +
                    statistics(static_cast<std::uint32_t>(image.size()), static_cast<std::uint32_t>(container.size())) +
                    no_splash() + success(),
             .status = 0,
             .created = {{"nk.tmp", image}, {"nbx.tmp", container}, {"nk.nbx", packed_image(container)}}});
    }
    return cases;
}

// A 4 x 3 splash screen with the header fields that `change` alters.
Bytes splash_with(void (*change)(SplashFields&), std::size_t pixel_bytes = 24) {
    // Starts from the default fields of a 4 x 3 screen, so each refused row changes only the
    // fields its lambda sets.
    SplashFields fields;
    change(fields);
    // The default of 24 pixel bytes is 4 x 3 pixels at two bytes each. The 24-bit row passes 36,
    // which is 4 x 3 x 3.
    return splash_file(fields, random_bytes(pixel_bytes, 77));
}

std::vector<Case> splash_cases() {
    const Files small = release_of(small_image);
    const std::string read_error = "Error reading from {dir}/splash.tss.\r\n";
    const std::string signature = "Invalid splash signature {dir}/splash.tss.\r\n";
    const std::string header = "Invalid splash header {dir}/splash.tss.\r\n";
    const std::string format = "Invalid splash file format {dir}/splash.tss.\r\n";
    const std::string too_big = "Splash screen is too big {dir}/splash.tss.\r\n";
    std::vector<Case> cases;

    // extra appends bytes after the pixels. packed_with is given the same file, and the expected
    // nk.nbx takes only width x height pixels from it.
    auto accepted = [&](const std::string& name, std::int32_t width, std::int32_t height, std::size_t extra) {
        const Bytes splash = splash_file(width, height, extra);
        cases.push_back({.name = name,
                         .before = with(small, "splash.tss", splash),
                         .out = small_front + splash_line(width, height) + success(),
                         .status = 0,
                         .created = packed_with(small_image, splash)});
    };
    accepted("SplashScreenIsPacked", 4, 3, 0);
    accepted("BytesAfterThePixelsAreNotCopied", 4, 3, 50);
    // The sizes span the accepted range up to 1920 x 1080, the largest screen; 1921 and 1081 are
    // refused further down.
    accepted("SplashOf800x480", 800, 480, 0);
    accepted("SplashOf1920x1080IsAccepted", 1920, 1080, 0);
    // The splash block is 2 x width x height + 12 bytes, so a zero width, 2 x 0 x 5 + 12, leaves
    // only the 12-byte block head.
    accepted("ZeroWidthGivesBlockOfTwelveBytes", 0, 5, 0);
    accepted("ZeroHeightGivesBlockOfTwelveBytes", 7, 0, 0);

    // A link to a missing file cannot be opened. The run packs without a splash screen, succeeds,
    // and warns on standard error.
    Case dangling{.name = "DanglingSplashLinkIsNotAvailable",
                  .before = with(small, "splash.tss", link_to("missing.tss")),
                  .out = small_front + no_splash() + success(),
                  .err = splash_warning,
                  .status = 0,
                  .created = packed_with(small_image, {})};
#ifdef _WIN32
    // Windows has no dangling links: a splash screen whose open fails instead.
    dangling.before["splash.tss"] = splash_file(4, 3);
    // The planted open failure sets errno, as the fault table does, so the same warning with a
    // reason appears.
    dangling.fault = "open:splash.tss:1";
#endif
    cases.push_back(dangling);

    // Refused rows expect only nk.tmp and nbx.tmp, because the splash header is checked before
    // nk.nbx is created.
    auto refused = [&](const std::string& name, const Bytes& splash, const std::string& message) {
        cases.push_back({.name = name,
                         .before = with(small, "splash.tss", splash),
                         .out = small_front + message,
                         .created = compressed_only(small_image)});
    };
    const Bytes good = splash_file(4, 3);
    // Each cut ends the file inside a different part of the 138-byte header. 12 bytes ends inside
    // the four-byte pixel offset at bytes 10 to 13. 14 bytes ends right after it. 100 bytes ends
    // inside the information header. 137 bytes is one byte short.
    refused("EmptySplash", {}, read_error);
    refused("SplashOfFiveBytes", cut(good, 5), read_error);
    refused("SplashOfTenBytes", cut(good, 10), read_error);
    refused("SplashCutInsidePixelOffset", cut(good, 12), read_error);
    refused("SplashEndsAfterPixelOffset", cut(good, 14), read_error);
    refused("SplashCutInsideInformationHeader", cut(good, 100), read_error);
    refused("SplashOneByteShortOfItsHeader", cut(good, 137), read_error);
    // A directory is no file to open, on every system: the splash screen is
    // not available, as for any path that cannot be opened, and a warning
    // says why.
    cases.push_back({.name = "SplashIsADirectory",
                     .before = with(small, "splash.tss", a_directory),
                     .out = small_front + no_splash() + success(),
                     .err = splash_warning,
                     .status = 0,
                     .created = packed_with(small_image, {})});
    // Each of these rows gets one or both signature bytes wrong, so the check must compare both
    // bytes, in order.
    refused("BitmapSignatureBM", splash_with([](SplashFields& f) {
                f.type[0] = 'B';
                f.type[1] = 'M';
            }),
            signature);
    refused("OnlyFirstSignatureByteRight", splash_with([](SplashFields& f) { f.type[1] = 'M'; }), signature);
    refused("OnlySecondSignatureByteRight", splash_with([](SplashFields& f) { f.type[0] = 'B'; }), signature);
    refused("SignatureBytesSwapped", splash_with([](SplashFields& f) {
                f.type[0] = 'D';
                f.type[1] = 'T';
            }),
            signature);
    // The pixel offset 54 is 14 + 40, which keeps the offset consistent with the 40-byte header,
    // so only the header size is what gets the file refused.
    refused("FortyByteInformationHeader", splash_with([](SplashFields& f) {
                f.pixel_offset = 54;
                f.info_size = 40;
            }),
            header);
    // 36 pixel bytes match 24 bits per pixel, so only the format field is wrong.
    refused("TwentyFourBitsPerPixel", splash_with([](SplashFields& f) { f.bits_per_pixel = 24; }, 36), format);
    refused("CompressionZero", splash_with([](SplashFields& f) { f.compression = 0; }), format);
    // No pixel bytes are given, since the size check refuses the file before any pixel is read.
    refused("Width1921",
            splash_with(
                [](SplashFields& f) {
                    f.width = 1921;
                    f.height = 1;
                },
                0),
            too_big);
    refused("Height1081",
            splash_with(
                [](SplashFields& f) {
                    f.width = 1;
                    f.height = 1081;
                },
                0),
            too_big);
    // Negative sizes are refused as a format error, not as too big. A negative value never exceeds
    // the upper bounds.
    refused("NegativeWidth", splash_with([](SplashFields& f) { f.width = -1; }), format);
    refused("NegativeHeight", splash_with([](SplashFields& f) { f.height = -1; }), format);
    // 2 * (-2) * 3 + 12 is 0: it would pass as no splash block at all.
    refused("NegativeWidthMakingBlockSizeZero", splash_with([](SplashFields& f) { f.width = -2; }), format);
    // Two negative sides give 2 x (-2) x (-3) + 12 = 24, a plausible block size, so the sign of
    // each side must be checked on its own.
    refused("BothNegative", splash_with([](SplashFields& f) {
                f.width = -2;
                f.height = -3;
            }),
            format);

    {
        // Header, stream and the start of the splash block stay in nk.nbx.
        const Bytes splash = cut(good, 138 + 10);
        // nk.nbx keeps the 16-byte packed header, the 36-byte container and the 12 bytes of
        // marker, width and height. None of the 10 pixel bytes that were read reach it, because
        // pixels are written only after a full read.
        cases.push_back({.name = "SplashCutShortInItsPixels",
                         .before = with(small, "splash.tss", splash),
                         .out = small_front + splash_line(4, 3) + read_error,
                         .created = packed_with(small_image, good, 16 + 36 + 12)});
    }
    {
        const Bytes full = splash_file(1920, 1080);
        // 1920 x 1080 x 2 is 4147200 pixel bytes, copied in 65536-byte chunks. The file is cut
        // 100000 bytes into the pixels, so the first chunk is written and the second read falls
        // short.
        cases.push_back({.name = "LargeSplashCutShortAfterFirstChunk",
                         .before = with(small, "splash.tss", cut(full, 138 + 100000)),
                         .out = small_front + splash_line(1920, 1080) + read_error,
                         .created = packed_with(small_image, full, 16 + 36 + 12 + 65536)});
    }
    return cases;
}

// Rows in which nk.nbx or nbx.tmp cannot be created or cannot be written completely.
std::vector<Case> output_cases() {
    const Files small = release_of(small_image);
    const Bytes splash = splash_file(4, 3);
    const std::string write_error = "Error writing to {dir}/nk.nbx.\r\n";
    const std::string compressing = "Error compressing {dir}/nk.tmp to {dir}/nbx.tmp.\r\n";
    std::vector<Case> cases;

    // A directory named nk.nbx cannot be opened for writing. The system's reason goes to standard
    // error, and nbx.tmp stays as written.
    cases.push_back(
        {.name = "PackedImageCannotBeCreated",
         .before = with(small, "nk.nbx", a_directory),
         .out = small_front + no_splash() + "OpenForWriting: fopen() failed\nError creating {dir}/nk.nbx.\r\n",
         .err = reason_for("nk.nbx"),
         .created = compressed_only(small_image)});
    cases.push_back(
        {.name = "PackedImageCannotBeCreatedWithSplash",
         .before = with(with(small, "nk.nbx", a_directory), "splash.tss", splash),
         .out = small_front + splash_line(4, 3) + "OpenForWriting: fopen() failed\nError creating {dir}/nk.nbx.\r\n",
         .err = reason_for("nk.nbx"),
         .created = compressed_only(small_image)});
    // A small nk.nbx fits the stream's buffer and meets the full disk only at
    // the flush; a large stream or splash block already at a write.
    cases.push_back(on_full_disk({.name = "SmallPackedImageOnFullDisk",
                                  .before = small,
                                  .out = small_front + no_splash() + write_error,
                                  .created = compressed_only(small_image)},
                                 "nk.nbx", "flush:nk.nbx:1"));
    cases.push_back(on_full_disk({.name = "SmallPackedImageWithSplashOnFullDisk",
                                  .before = with(small, "splash.tss", splash),
                                  .out = small_front + splash_line(4, 3) + write_error,
                                  .created = compressed_only(small_image)},
                                 "nk.nbx", "flush:nk.nbx:1"));
    {
        // For nk.nbx, the first write is the 16-byte header and the second is the 200000-byte
        // stream, so the full disk hits at the second write.
        const Bytes large = segment(0, 200000);
        cases.push_back(
            on_full_disk({.name = "LargeStreamOnFullDisk",
                          .before = release_of(large),
                          .out = image_line(200000) + merging(0) +
                                 statistics(200000, static_cast<std::uint32_t>(stored_container(large).size())) +
                                 no_splash() + write_error,
                          .created = compressed_only(large)},
                         "nk.nbx", "write:nk.nbx:2"));
    }
    // The sixth write to nk.nbx is the pixel data, 800 x 480 x 2 bytes, after header, stream,
    // marker, width and height.
    cases.push_back(on_full_disk({.name = "LargeSplashOnFullDisk",
                                  .before = with(small, "splash.tss", splash_file(800, 480)),
                                  .out = small_front + splash_line(800, 480) + write_error,
                                  .created = compressed_only(small_image)},
                                 "nk.nbx", "write:nk.nbx:6"));

    // The container writer on the full disk: a small container fails when it
    // is closed, a large one at a block's data, without a message of its own.
    cases.push_back(
        on_full_disk({.name = "SmallContainerOnFullDisk",
                      .before = small,
                      .out = image_line(20) + merging(0) + "\nFoldEncodeFile: fwrite() failed\n" + compressing,
                      .created = {{"nk.tmp", small_image}}},
                     "nbx.tmp", "close:nbx.tmp:1"));
    {
        const Bytes large = segment(0, 200000);
        cases.push_back(on_full_disk({.name = "LargeContainerOnFullDisk",
                                      .before = release_of(large),
                                      .out = image_line(200000) + merging(0) + compressing,
                                      .created = {{"nk.tmp", large}}},
                                     "nbx.tmp", "write:nbx.tmp:4"));
    }
    // A directory named nbx.tmp makes the container writer fail at its open, so only nk.tmp is
    // left.
    cases.push_back({.name = "ContainerCannotBeCreated",
                     .before = with(small, "nbx.tmp", a_directory),
                     .out = image_line(20) + merging(0) + "OpenForWriting: fopen() failed\n" +
                            "\nFoldEncodeFile: OpenForWriting() failed\n" + compressing,
                     .err = reason_for("nbx.tmp"),
                     .created = {{"nk.tmp", small_image}}});
    return cases;
}

// Rows run through romfold_fault, each with one planted fault, on a small image with a 4 x 3
// splash screen.
std::vector<Case> fault_cases() {
    const Bytes splash = splash_file(4, 3);
    const Files small = with(release_of(small_image), "splash.tss", splash);
    const std::string front = small_front + splash_line(4, 3);
    const std::string write_error = "Error writing to {dir}/nk.nbx.\r\n";
    const std::string compressing = "Error compressing {dir}/nk.tmp to {dir}/nbx.tmp.\r\n";
    const std::string image_front = image_line(20) + merging(0);
    // 16 + 36 = 52 is where the splash block starts in nk.nbx, and the offsets of the stage 7 rows
    // count from it.
    const std::size_t stream_end = 16 + small_container.size();
    std::vector<Case> cases;
    // A planted failure of an open comes with a reason, as a real one would
    // (the fault table sets errno); the others with none.
    auto row = [&](const std::string& name, const std::string& fault, const std::string& out, int status,
                   const Files& created, const std::string& err = {}) {
        cases.push_back({.name = name,
                         .before = small,
                         .fault = fault,
                         .out = out,
                         .err = err,
                         .status = status,
                         .created = created});
    };

    // With the fault layer present but nothing planted, the run must pack exactly as the plain
    // program does.
    row("FaultLayerWithoutFaultPacksNormally", no_fault, front + success(), 0, packed_with(small_image, splash));

    // Stage 4: the container writer.
    row("MergedImageReopenFails", "open:nk.tmp:2",
        image_front + fopen_failed + "\nFoldEncodeFile: OpenForReading() failed\n" + compressing, 255,
        {{"nk.tmp", small_image}}, reason_for("nk.tmp"));
    // The second open of nk.tmp is the one that reads it back for compression. The first open of
    // nbx.tmp creates the container.
    row("ContainerCreateFails", "open:nbx.tmp:1",
        image_front + "OpenForWriting: fopen() failed\n\nFoldEncodeFile: OpenForWriting() failed\n" + compressing, 255,
        {{"nk.tmp", small_image}}, reason_for("nbx.tmp"));
    // nbx.tmp holds 8 bytes: the magic and the total size are written before the first read of
    // nk.tmp.
    row("ReadErrorInMergedImage", "error:nk.tmp:1", image_front + "\nFoldEncodeFile: fread() failed\n" + compressing,
        255, {{"nk.tmp", small_image}, {"nbx.tmp", cut(small_container, 8)}});
    row("MergedImageShrinksToNothing", "read:nk.tmp:1",
        image_front + "\nFoldEncodeFile: FoldEncode() failed\n" + compressing, 255,
        {{"nk.tmp", small_image}, {"nbx.tmp", cut(small_container, 8)}});
    // Writes to nbx.tmp are numbered in order: magic, total size, block word, last-block size,
    // then data. A cut leaves the bytes before that write plus what it delivered. Write 2 cut to 2
    // bytes leaves 4 + 2 = 6. Write 3 cut to 1 leaves 8 + 1 = 9. Write 4 failed whole leaves 12.
    // Write 5 cut to 3 leaves 16 + 3 = 19.
    row("ContainerMagicWriteFails", "write:nbx.tmp:1",
        image_front + "\nFoldEncodeFile: fwrite() failed\n" + compressing, 255,
        {{"nk.tmp", small_image}, {"nbx.tmp", {}}});
    row("ContainerBlockWordWriteFails", "write:nbx.tmp:3:1",
        image_front + "\nFoldEncodeFile: fwrite() failed\n" + compressing, 255,
        {{"nk.tmp", small_image}, {"nbx.tmp", cut(small_container, 9)}});
    // A failed write of block data prints no FoldEncodeFile line, only the final message.
    row("ContainerBlockDataWriteFailsSilently", "write:nbx.tmp:5:3", image_front + compressing, 255,
        {{"nk.tmp", small_image}, {"nbx.tmp", cut(small_container, 19)}});
    row("ContainerTotalSizeWriteFails", "write:nbx.tmp:2:2",
        image_front + "\nFoldEncodeFile: fwrite() failed\n" + compressing, 255,
        {{"nk.tmp", small_image}, {"nbx.tmp", cut(small_container, 6)}});
    row("LastBlockSizeWriteFails", "write:nbx.tmp:4", image_front + "\nFoldEncodeFile: fwrite() failed\n" + compressing,
        255, {{"nk.tmp", small_image}, {"nbx.tmp", cut(small_container, 12)}});
    {
        const auto [image, block, container] = one_compressed_block(1);
        // With the sixth write cut to one byte, nbx.tmp ends two bytes short of the whole
        // container, and nothing but the final message is printed.
        cases.push_back({.name = "ContainerPaddingWriteFailsSilently",
                         .before = release_of(image),
                         .fault = "write:nbx.tmp:6:1",
                         .out = image_line(static_cast<std::int32_t>(image.size())) + merging(0) + compressing,
                         .created = {{"nk.tmp", image}, {"nbx.tmp", cut(container, container.size() - 2)}}});
    }
    // A read that delivers less than asked is followed by more reads until
    // the block is full: the container is the same as without the fault.
    row("MergedImageShortReadIsCompleted", "read:nk.tmp:1:5", front + success(), 0, packed_with(small_image, splash));
    // A failed close of nbx.tmp is reported as a failed fwrite. The file is whole, yet the run
    // fails.
    row("ContainerCloseFails", "close:nbx.tmp:1", image_front + "\nFoldEncodeFile: fwrite() failed\n" + compressing,
        255, compressed_only(small_image));

    // Stage 5: nbx.tmp opened again and measured.
    row("ContainerReopenFails", "open:nbx.tmp:2", small_front + fopen_failed + "Error opening {dir}/nbx.tmp.\r\n", 255,
        compressed_only(small_image), reason_for("nbx.tmp"));
    // nbx.tmp is measured by a seek to its end, a position query, and a seek back to the start.
    // Each failure names the call that failed.
    row("ContainerSeekToEndFails", "seek:nbx.tmp:1",
        small_front + "OpenForReading: fseek() failed\nError opening {dir}/nbx.tmp.\r\n", 255,
        compressed_only(small_image));
    row("ContainerRewindFails", "seek:nbx.tmp:2",
        small_front + "OpenForReading: fseek() failed\nError opening {dir}/nbx.tmp.\r\n", 255,
        compressed_only(small_image));
    row("ContainerPositionQueryFails", "tell:nbx.tmp:1",
        small_front + "OpenForReading: fgetpos() failed\nError opening {dir}/nbx.tmp.\r\n", 255,
        compressed_only(small_image));

    // Stage 6: an unopenable splash screen is none; a short header read is refused.
    row("SplashOpenFails", "open:splash.tss:1", small_front + no_splash() + success(), 0, packed_with(small_image, {}),
        splash_warning);
    // The splash header is read in three pieces: the first 10 bytes, the 4-byte pixel offset, and
    // the information header, 10 + 4 + 124 = 138. Cutting any piece by even one byte refuses the
    // file.
    row("SplashFirstReadDeliversNothing", "read:splash.tss:1", small_front + "Error reading from {dir}/splash.tss.\r\n",
        255, compressed_only(small_image));
    row("SplashFirstReadShort", "read:splash.tss:1:9", small_front + "Error reading from {dir}/splash.tss.\r\n", 255,
        compressed_only(small_image));
    row("SplashOffsetReadShort", "read:splash.tss:2:3", small_front + "Error reading from {dir}/splash.tss.\r\n", 255,
        compressed_only(small_image));
    row("SplashInformationHeaderReadShort", "read:splash.tss:3:123",
        small_front + "Error reading from {dir}/splash.tss.\r\n", 255, compressed_only(small_image));

    // Stage 7: each write and read of nk.nbx; the partial file stays.
    row("PackedImageCreateFails", "open:nk.nbx:1",
        front + "OpenForWriting: fopen() failed\nError creating {dir}/nk.nbx.\r\n", 255, compressed_only(small_image),
        reason_for("nk.nbx"));
    // The 16-byte header cut to 10 bytes leaves nk.nbx at 10 bytes.
    row("HeaderWriteShort", "write:nk.nbx:1:10", front + write_error, 255, packed_with(small_image, splash, 10));
    // A short read of nbx.tmp leaves only the 16-byte header in nk.nbx, because the stream is
    // written only after a complete read.
    row("ContainerReadShort", "read:nbx.tmp:1:5", front + "Error reading from {dir}/nbx.tmp.\r\n", 255,
        packed_with(small_image, splash, 16));
    row("StreamWriteShort", "write:nk.nbx:2:7", front + write_error, 255, packed_with(small_image, splash, 16 + 7));
    // The marker write cut to 2 bytes ends nk.nbx at 52 + 2. A failed width write ends it after
    // the 4-byte marker, at 52 + 4. A height write cut to 3 bytes ends it at 52 + 8 + 3 = 52 + 11.
    row("MarkerWriteShort", "write:nk.nbx:3:2", front + write_error, 255,
        packed_with(small_image, splash, stream_end + 2));
    row("WidthWriteShort", "write:nk.nbx:4", front + write_error, 255,
        packed_with(small_image, splash, stream_end + 4));
    row("HeightWriteShort", "write:nk.nbx:5:3", front + write_error, 255,
        packed_with(small_image, splash, stream_end + 11));
    // The fourth read of splash.tss fetches the pixels. When it falls short, nk.nbx ends after the
    // 12-byte block head, at 52 + 12.
    row("PixelReadShort", "read:splash.tss:4:3", front + "Error reading from {dir}/splash.tss.\r\n", 255,
        packed_with(small_image, splash, stream_end + 12));
    // The pixel write cut to 5 bytes ends nk.nbx at 52 + 12 + 5 = 52 + 17.
    row("PixelWriteShort", "write:nk.nbx:6:5", front + write_error, 255,
        packed_with(small_image, splash, stream_end + 17));

    // Stage 8: the flush and the close of nk.nbx are checked.
    row("PackedImageFlushFails", "flush:nk.nbx:1", front + write_error, 255, packed_with(small_image, splash));
    // A failed flush or close leaves nk.nbx whole on disk, yet the run still ends with status 255
    // and the write error.
    row("PackedImageCloseFails", "close:nk.nbx:1", front + write_error, 255, packed_with(small_image, splash));

    {
        // A large stream is copied in chunks of 64 KB; the second read falls short.
        const Bytes large = segment(0, 200000);
        // The first 65536-byte chunk of the stream reaches nk.nbx before the second read falls
        // short, so the expected length is 16 + 65536.
        cases.push_back({.name = "ContainerReadShortInSecondChunk",
                         .before = release_of(large),
                         .fault = "read:nbx.tmp:2:100",
                         .out = image_line(200000) + merging(0) +
                                statistics(200000, static_cast<std::uint32_t>(stored_container(large).size())) +
                                no_splash() + "Error reading from {dir}/nbx.tmp.\r\n",
                         .created = packed_with(large, {}, 16 + 65536)});
    }
    return cases;
}

// Joins the four groups in order. The rows are moved out of each group's temporary vector rather
// than copied.
std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (auto group : {container_cases, splash_cases, output_cases, fault_cases}) {
        for (Case& c : group()) {
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

class PackingRun : public ::testing::TestWithParam<Case> {};

TEST_P(PackingRun, OutputStatusAndFiles) { check_run(GetParam()); }

// Each test is named after its row, so row names must be unique and valid as GoogleTest names.
INSTANTIATE_TEST_SUITE_P(Rows, PackingRun, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace romfold::test
