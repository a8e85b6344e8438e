// --extract: the decoded image, the raw splash pixels and the splash screen
// as a standard bitmap, checked field by field and, where the machine has an
// identify program, by that independent reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/sha256.h"
#include "tests/support/splash_file.h"
#include "tests/tools/run_check.h"

namespace romfold::test {
namespace {

// The bytes of `bytes` from `offset` to its end; offset must not exceed the size.
Bytes tail_from(const Bytes& bytes, size_t offset) {
    return Bytes(bytes.begin() + std::ptrdiff_t(offset), bytes.end());
}

// A splash.tss of width x height pixels as the packer reads it: "TD", the
// pixel offset 138 at 10, a 124-byte information header, then the pixels.
Bytes splash_file(std::int32_t width, std::int32_t height, const Bytes& pixels) {
    // Only width and height are given; every other field takes its default from SplashFields.
    return test::splash_file(SplashFields{.width = width, .height = height}, pixels);
}

// Checks every header field of a bottom-up 16-bit bit-field bitmap.
void expect_bitmap_header(const Bytes& bmp, std::int32_t width, std::int32_t height, std::uint32_t stride) {
    // At least 66 bytes: the 14-byte file header, the 40-byte information header and three 4-byte
    // colour masks, before any pixel.
    ASSERT_GE(bmp.size(), 66u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(load_le32(bmp, 2), bmp.size());
    EXPECT_EQ(load_le32(bmp, 6), 0u);
    // The pixels start right after the three masks.
    EXPECT_EQ(load_le32(bmp, 10), 66u);
    EXPECT_EQ(load_le32(bmp, 14), 40u);
    EXPECT_EQ(std::int32_t(load_le32(bmp, 18)), width);
    EXPECT_EQ(std::int32_t(load_le32(bmp, 22)), height);  // positive: bottom row first
    EXPECT_EQ(load_le16(bmp, 26), 1u);
    EXPECT_EQ(load_le16(bmp, 28), 16u);
    // Compression 3 means bit fields: the masks at 54, 58 and 62 take 5 bits of red, 6 of green
    // and 5 of blue from each 16-bit pixel.
    EXPECT_EQ(load_le32(bmp, 30), 3u);
    // The image size is the padded row length times the row count; the resolutions at 38 and 42
    // are not checked.
    EXPECT_EQ(load_le32(bmp, 34), stride * std::uint32_t(height));
    EXPECT_EQ(load_le32(bmp, 46), 0u);
    EXPECT_EQ(load_le32(bmp, 50), 0u);
    EXPECT_EQ(load_le32(bmp, 54), 0xF800u);
    EXPECT_EQ(load_le32(bmp, 58), 0x07E0u);
    EXPECT_EQ(load_le32(bmp, 62), 0x001Fu);
    // Nothing may follow the pixels: 64x48 gives 66 + 128 * 48 = 6210 bytes, the size reported
    // below.
    EXPECT_EQ(bmp.size(), 66u + stride * std::uint32_t(height));
}

TEST(CheckExtract, SampleImageAndSplashScreen) {
    ScratchDir dir;
    // The third argument chooses whether the sample has a splash screen; with false the check
    // reports "splash none".
    const std::string release = pack_sample(dir, "release", true);
    const ProgramResult result = run_check({"-x", "out", "nk.nbx"}, release);
    EXPECT_EQ(result.err, "");
    // The stream takes 49092 of 88000 bytes, 55.79%, so the gain is 44.21%. The splash's 6156
    // bytes are its 6144 pixel bytes (64 * 48 * 2) and 12 more, the same 12 that the splash
    // without pixels reports.
    EXPECT_EQ(result.out,
              "nk.nbx: well-formed packed image of 55264 bytes: every record decoded (not compared with an image)\n"
              "  image   88000 bytes in 2 blocks (2 compressed, 0 stored)\n"
              "  sha256  " +
                  sha256_hex(read_file(release + "/nk.tmp")) +
                  " (of the image)\n"
                  "  stream  49092 bytes, 55.79% of the image, gain 44.21%\n"
                  "  splash  64x48 pixels, 6156 bytes\n" +
                  native("  wrote   out/image.bin (88000 bytes)\n"
                         "  wrote   out/splash.bmp (6210 bytes)\n"
                         "  wrote   out/splash.raw (6144 bytes)\n"));
    EXPECT_EQ(result.status, 0);

    // The decoded image must equal the packer's input byte for byte.
    EXPECT_EQ(read_file(release + "/out/image.bin"), read_file(release + "/nk.tmp"));
    // 138 is the pixel offset stored in the splash file, so these bytes are its pixels alone.
    const Bytes pixels = tail_from(read_file(release + "/splash.tss"), 138);
    EXPECT_EQ(read_file(release + "/out/splash.raw"), pixels);
    // Rows of 128 bytes need no padding; they keep the bottom-up order of the
    // splash file, which the positive height tells a viewer.
    const Bytes bmp = read_file(release + "/out/splash.bmp");
    expect_bitmap_header(bmp, 64, 48, 128);
    EXPECT_EQ(tail_from(bmp, 66), pixels);

    // An empty result means no identify program was found, and the independent check is skipped.
    const std::string identify = find_on_path("identify");
    if (!identify.empty()) {
        const ProgramResult seen =
            run_program(identify, {"-regard-warnings", "-format", "%m %w %h\n", "out/splash.bmp"}, release);
        // A 40-byte information header: readers that name the header's
        // version call the bitmap BMP3, the others BMP.
        EXPECT_TRUE(seen.out == "BMP 64 48\n" || seen.out == "BMP3 64 48\n") << seen.out;
        EXPECT_EQ(seen.status, 0);
    }
}

TEST(CheckExtract, OddWidthRowsArePadded) {
    ScratchDir dir;
    // Two bytes per pixel: each 6-byte row is padded with two zeros to 8, the next multiple of 4.
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 3 x 2 pixels
    const std::string release = pack_sample(dir, "release", true, splash_file(3, 2, pixels));
    const ProgramResult result = run_check({"--extract=out", "nk.nbx"}, release);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    const Bytes bmp = read_file(release + "/out/splash.bmp");
    expect_bitmap_header(bmp, 3, 2, 8);
    // The rows keep the order they have in the splash file; only the padding is added.
    EXPECT_EQ(tail_from(bmp, 66), (Bytes{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}));
    EXPECT_EQ(read_file(release + "/out/splash.raw"), pixels);
}

TEST(CheckExtract, SplashWithoutPixelsGivesNoBitmap) {
    ScratchDir dir;
    // A width of 0 gives no pixels even with a height of 5.
    const std::string release = pack_sample(dir, "release", true, splash_file(0, 5, {}));
    const ProgramResult result = run_check({"-x", "out", "nk.nbx"}, release);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    // The raw file is still written, empty; only the bitmap is left out, with a note saying so.
    EXPECT_NE(result.out.find(native("  splash  0x5 pixels, 12 bytes\n"
                                     "  wrote   out/image.bin (88000 bytes)\n"
                                     "  wrote   out/splash.raw (0 bytes)\n"
                                     "  note    the splash screen has no pixels: no bitmap\n")),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(release + "/out/splash.bmp"));
}

TEST(CheckExtract, WithoutSplashOnlyTheImage) {
    ScratchDir dir;
    const std::string release = pack_sample(dir, "release", false);
    std::filesystem::create_directory(release + "/out");
    // A directory that ends in a separator gets no second one.
    const ProgramResult result = run_check({"-x", "out/", "nk.nbx"}, release);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("  splash  none\n  wrote   out/image.bin (88000 bytes)\n"), std::string::npos);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(release + "/out")) {
        names.push_back(entry.path().filename().string());
    }
    // Without a splash screen the directory holds image.bin alone, with no raw file and no bitmap.
    EXPECT_EQ(names, std::vector<std::string>{"image.bin"});
    EXPECT_EQ(read_file(release + "/out/image.bin"), read_file(release + "/nk.tmp"));
}

TEST(CheckExtract, ExistingFilesAreKeptUnlessForced) {
    ScratchDir dir;
    const std::string release = pack_sample(dir, "release", true);
    std::filesystem::create_directory(release + "/out");
    write_file(release + "/out/splash.raw", {'o', 'l', 'd'});

    // The existing file is found before anything is written: no image.bin or bitmap appears and
    // the directory keeps its one file.
    ProgramResult result = run_check({"-x", "out", "nk.nbx"}, release);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, native("romfold-check: out/splash.raw: already exists (use --force to replace it)\n"));
    // Status 2 for a file in the way, as for an unusable directory; damaged input gives 1 below.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_file(release + "/out/splash.raw"), (Bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(release + "/out/image.bin"));
    EXPECT_FALSE(std::filesystem::exists(release + "/out/splash.bmp"));
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(release + "/out"), std::filesystem::directory_iterator()), 1);

    // -fx is -f and -x together, with "out" as the directory.
    result = run_check({"-fx", "out", "nk.nbx"}, release);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(release + "/out/splash.raw"), tail_from(read_file(release + "/splash.tss"), 138));
}

TEST(CheckExtract, DamagedInputLeavesNothingBehind) {
    ScratchDir dir;
    const std::string release = pack_sample(dir, "release", true);
    Bytes damaged = read_file(release + "/nk.nbx");
    // 36384 is the offset of block 1's record, the offset the error message names.
    damaged[36384 + 3] ^= 0x40;  // block 1 no longer marked last
    write_file(release + "/bad.nbx", damaged);

    // A directory that the run created is removed again, ...
    ProgramResult result = run_check({"-x", "new", "bad.nbx"}, release);
    EXPECT_EQ(result.err, "romfold-check: bad.nbx: offset 36384: block 1: last block not marked last\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(std::filesystem::exists(release + "/new"));

    // ... and files that --force would replace stay as they were.
    std::filesystem::create_directory(release + "/out");
    write_file(release + "/out/image.bin", {'o', 'l', 'd'});
    // The damage is found before any file is replaced, so even --force leaves the old image.bin
    // and adds nothing.
    result = run_check({"--force", "-x", "out", "bad.nbx"}, release);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_file(release + "/out/image.bin"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(release + "/out"), std::filesystem::directory_iterator()), 1);
}

TEST(CheckExtract, UnusableDirectory) {
    ScratchDir dir;
    const std::string release = pack_sample(dir, "release", false);
    struct Case {
        std::string dir;
        std::string err;
    };
    // A path that names a file, and one whose parent does not exist; the second message ends with
    // the system's text for the error.
    const Case cases[] = {
        {"nk.tmp", "romfold-check: nk.tmp: is not a directory\n"},
        {"missing/out",
         "romfold-check: missing/out: cannot create directory: No such file or "
         "directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        const ProgramResult result = run_check({"-x", c.dir, "nk.nbx"}, release);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 2);
    }
}

}  // namespace
}  // namespace romfold::test
