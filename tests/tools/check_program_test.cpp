// romfold-check run as a program on images that the real packer made from
// the sample release, intact and with one planted fault each.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/container_builder.h"
#include "tests/support/sha256.h"
#include "tests/tools/run_check.h"

namespace romfold::test {
namespace {

// Layout of the sample's nk.nbx, as the packer writes it: the container at
// 16, block 0's word at 24 and its 36353 data bytes at 28 followed by 3 bytes
// of padding, block 1's word at 36384, its size word at 36388 and its 12716
// data bytes at 36392; the splash block at 49108, its width at 49112, its
// height at 49116 and its pixels at 49120.
constexpr size_t block0_word = 24;
// Block 0 is not the last block, so its record is just its word and then its data; the first 4
// data bytes are block 0's first flag word, which first_match_token reads.
constexpr size_t block0_data = 28;
// This is the first padding byte, 36381. The 36353 data bytes round up to 36356, so bytes 36381 to
// 36383 are padding and block 1's word follows at 36384.
constexpr size_t block0_padding = 28 + 36353;
// The top byte of this little-endian word, at +3, holds the stored (0x80) and last (0x40) flags.
// The cases that flip 0x40 here toggle whether block 1 is marked last.
constexpr size_t block1_word = 36384;
// The splash follows the 49092-byte stream, which starts after the 16-byte header: 16 + 49092 =
// 49108. Its 12 bytes of marker, width and height plus 64x48x2 = 6144 pixel bytes give 6156, and
// the file ends at 49108 + 6156 = 55264.
constexpr size_t splash_at = 49108;

// The sample's decoded image (nk.tmp), as sha256sum prints its digest.
constexpr const char* sample_image_sha256 = "cf520ac7aa4ab8915c00914619770e2d352bd1892083d70a16d5fe17e5505eb7";

// The summary of the sample's nk.nbx after the first line's "every record
// decoded", which says what it was compared with.
std::string summary_with_splash(const std::string& compared = " (not compared with an image)") {
    // The total is 16 + 49092 + 6156 = 55264. The image is 65536 + 22464 = 88000 bytes, the stream
    // is 49092 / 88000 = 55.79% of it, and the gain is 100 - 55.79 = 44.21%.
    return "nk.nbx: well-formed packed image of 55264 bytes: every record decoded" + compared +
           "\n"
           "  image   88000 bytes in 2 blocks (2 compressed, 0 stored)\n"
           "  sha256  " +
           sample_image_sha256 +
           " (of the image)\n"
           "  stream  49092 bytes, 55.79% of the image, gain 44.21%\n"
           "  splash  64x48 pixels, 6156 bytes\n";
}

// The sample packed once with its splash screen and once without, shared by
// all tests of this file; the tests change only copies.
struct PackedSample {
    // Members are initialised in declaration order, so dir must come first: both pack_sample calls
    // below write into it.
    ScratchDir dir;
    // The result is a directory path. Tests read nk.nbx, nbx.tmp and nk.tmp from it and also run
    // the checker with it as the working directory.
    std::string with_splash = pack_sample(dir, "with_splash", true);
    std::string without_splash = pack_sample(dir, "without_splash", false);
};

// This is a function-local static, so the packer runs once, on the first call from any test. The
// object lives until the program exits, which keeps its ScratchDir alive too.
const PackedSample& sample() {
    // The object is const, so tests cannot alter the packed files through it. They read or copy
    // the files and damage only their own copies.
    static const PackedSample packed;
    return packed;
}

// Every file comes from the packing with the splash screen, so offsets into nk.nbx follow the
// layout constants above.
Bytes sample_file(const std::string& name) { return read_file(sample().with_splash + "/" + name); }

TEST(CheckValid, SummaryOfEachKindOfFile) {
    ScratchDir dir;
    // Hand-made containers: a stored block, and an empty image.
    Bytes stored = {'X', 'P', 'R', 'S', 5, 0, 0, 0, 5, 0, 0, 0xC0, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
    // The bytes are magic, total size 5, block word 0xC0000005 (stored and last, data size 5), the
    // last block's size word 5, then "hello": 4+4+4+4+5 = 21 bytes. The stream is 21 bytes for a
    // 5-byte image, so the ratio is 420% and the gain is -320%.
    dir.write("stored.tmp", stored);
    // This is only a magic and a total size of 0, with no block at all. The expected summary gives
    // the stream size without a percentage, and the block table is only its heading.
    dir.write("empty.tmp", Bytes{'X', 'P', 'R', 'S', 0, 0, 0, 0});
    // The digests, from the tests' own SHA-256 rather than the library's.
    const std::string sample_sha256 = "  sha256  " + sha256_hex(sample_file("nk.tmp")) + " (of the image)\n";
    // Each digest line is built in the same shape the checker prints, so cases can splice it into
    // their expected output.
    const std::string hello_sha256 = "  sha256  " + sha256_hex(bytes_of("hello")) + " (of the image)\n";
    const std::string empty_sha256 = "  sha256  " + sha256_hex({}) + " (of the image)\n";
    // This is fatal: if the hard-coded digest ever drifts from the packed sample,
    // summary_with_splash's expectations would be wrong, so the test stops here.
    ASSERT_EQ(sha256_hex(sample_file("nk.tmp")), sample_image_sha256);

    // Each case has its own working directory because the checker is given a bare file name
    // relative to it.
    struct Case {
        const char* name;
        std::string cwd;
        std::vector<std::string> args;
        std::string out;
    };
    // Offsets in the block table count from the start of the file. In nk.nbx they are 16 more than
    // in nbx.tmp (24 against 8, 36384 against 36368) because of the packed image's header. The
    // ratios are data size over image size, e.g. 36353 / 65536 = 55.47%.
    const Case cases[] = {
        {"packed image with splash", sample().with_splash, {"nk.nbx"}, summary_with_splash()},
        {"packed image without splash",
         sample().without_splash,
         {"nk.nbx"},
         "nk.nbx: well-formed packed image of 49108 bytes: every record decoded (not compared with an image)\n"
         "  image   88000 bytes in 2 blocks (2 compressed, 0 stored)\n" +
             sample_sha256 +
             "  stream  49092 bytes, 55.79% of the image, gain 44.21%\n"
             "  splash  none\n"},
        {"bare container",
         sample().with_splash,
         {"nbx.tmp"},
         "nbx.tmp: well-formed block container of 49092 bytes: every record decoded (not compared with an image)\n"
         "  image   88000 bytes in 2 blocks (2 compressed, 0 stored)\n" +
             sample_sha256 + "  stream  49092 bytes, 55.79% of the image, gain 44.21%\n"},
        {"block table of a packed image",
         sample().with_splash,
         {"-v", "nk.nbx"},
         "block      offset  kind        data size  image size    ratio\n"
         "    0          24  compressed      36353       65536   55.47%\n"
         "    1       36384  compressed      12716       22464   56.61%\n" +
             summary_with_splash()},
        {"block table of a bare container",
         sample().with_splash,
         {"--verbose", "nbx.tmp"},
         "block      offset  kind        data size  image size    ratio\n"
         "    0           8  compressed      36353       65536   55.47%\n"
         "    1       36368  compressed      12716       22464   56.61%\n"
         "nbx.tmp: well-formed block container of 49092 bytes: every record decoded (not compared with an image)\n"
         "  image   88000 bytes in 2 blocks (2 compressed, 0 stored)\n" +
             sample_sha256 + "  stream  49092 bytes, 55.79% of the image, gain 44.21%\n"},
        {"a stored block",
         dir.path(),
         {"-v", "stored.tmp"},
         "block      offset  kind        data size  image size    ratio\n"
         "    0           8  stored              5           5  100.00%\n"
         "stored.tmp: well-formed block container of 21 bytes: every record decoded (not compared with an image)\n"
         "  image   5 bytes in 1 block (0 compressed, 1 stored)\n" +
             hello_sha256 + "  stream  21 bytes, 420.00% of the image, gain -320.00%\n"},
        {"an empty image",
         dir.path(),
         {"-v", "empty.tmp"},
         "block      offset  kind        data size  image size    ratio\n"
         "empty.tmp: well-formed block container of 8 bytes: every record decoded (not compared with an image)\n"
         "  image   0 bytes in 0 blocks (0 compressed, 0 stored)\n" +
             empty_sha256 + "  stream  8 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // run_check runs the program with c.args in c.cwd and collects its standard output,
        // standard error and exit status.
        const ProgramResult result = run_check(c.args, c.cwd);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, c.out);
        // Status 0 is success; the damage cases below expect 1 for a faulty file, and the usage
        // cases expect 2.
        EXPECT_EQ(result.status, 0);
    }
}

// Offset of the first match token in block 0: the items before it are
// literals of one byte each, all in the first group.
size_t first_match_token(const Bytes& image) {
    // This reads the first flag word of block 0. Each of its 32 bits, from the top down, says
    // whether the matching item is a match (1) or a literal (0).
    const std::uint32_t flags = load_le32(image, block0_data);
    // Only the first group is searched. If no match occurs among its 32 items, the failure below
    // is reported.
    for (size_t item = 0; item < 32; ++item) {
        // Every earlier item is a one-byte literal, so item n sits n bytes after the flag word.
        // For example, if item 3 is the first match, its token is at 28 + 4 + 3 = 35.
        if ((flags >> (31 - item)) & 1) return block0_data + 4 + item;
    }
    // ADD_FAILURE is not fatal, so 0 is still returned. Offsets built from it in the caller are
    // then meaningless, but the test is already failed.
    ADD_FAILURE() << "no match in the first group of block 0";
    return 0;
}

TEST(CheckDamage, EachFaultIsNamedWithItsOffset) {
    const Bytes good_image = sample_file("nk.nbx");
    const Bytes good_container = sample_file("nbx.tmp");
    // This is computed once from the intact image. The match-token case captures it by reference,
    // both to damage that byte and to build the offset in its message.
    const size_t token_at = first_match_token(good_image);

    struct Case {
        const char* name;
        bool container;  // damage nbx.tmp instead of nk.nbx
        std::function<void(Bytes&)> damage;
        std::string err;
    };
    const std::string image = "romfold-check: nk.nbx: ";
    const std::string container = "romfold-check: nbx.tmp: ";
    // Header-size messages use 16 + stream + splash. Flipping 0x04 in byte 8 turns a stream of
    // 49092 into 49088, so the sum is 55260. In the container case, byte 6 is bits 16 to 23 of
    // 88000 (0x157C0), and flipping 0x10 makes the total 0x117C0 = 1136576, which needs
    // ceil(1136576 / 65536) = 18 blocks. The size-bit case shrinks block 0's data size from 36353
    // (0x8E01) to 3585 (0x0E01), so its data now ends at 28 + 3585 = 3613. Setting the flag word's
    // top bit makes item 0 a match at offset 32, where nothing precedes it in the block.
    const Case cases[] = {
        {"packed image cut by one byte", false, [](Bytes& b) { b.pop_back(); },
         image + "offset 8: header sizes add up to 55264 bytes, but the file has 55263\n"},
        {"container cut inside block 1", true, [](Bytes& b) { b.resize(40000); },
         container + "offset 36376: block 1: data cut off\n"},
        {"too short for a magic", false, [](Bytes& b) { b.resize(3); },
         image + "offset 0: file of 3 bytes is too short to hold a magic\n"},
        {"flipped bit in the magic", false, [](Bytes& b) { b[0] ^= 0x02; },
         image + "offset 0: unknown magic 4B 4F 52 57: neither a packed image (IORW) nor a block "
                 "container (XPRS)\n"},
        {"flipped bit in the header size", false, [](Bytes& b) { b[4] ^= 0x01; },
         image + "offset 4: header size 17 is not 16\n"},
        {"flipped bit in the stream size", false, [](Bytes& b) { b[8] ^= 0x04; },
         image + "offset 8: header sizes add up to 55260 bytes, but the file has 55264\n"},
        {"flipped bit in the container's total size", true, [](Bytes& b) { b[6] ^= 0x10; },
         container + "offset 36368: block 1: marked last, but the total size needs 18 blocks\n"},
        {"flipped stored bit in a block word", false, [](Bytes& b) { b[block0_word + 3] ^= 0x80; },
         image + "offset 24: block 0: stored data size 36353 does not fit a block of 65536 bytes\n"},
        {"flipped last bit in a block word", false, [](Bytes& b) { b[block0_word + 3] ^= 0x40; },
         image + "offset 24: block 0: marked last, but the total size needs 2 blocks\n"},
        {"flipped size bit in a block word", false, [](Bytes& b) { b[block0_word + 1] ^= 0x80; },
         image + "offset 3611: block 0: flag word cut off\n"},
        {"flipped bit in a flag word", false, [](Bytes& b) { b[block0_data + 3] ^= 0x80; },
         image + "offset 32: block 0: match offset before start of block\n"},
        {"flipped bit in a match token", false, [&](Bytes& b) { b[token_at + 1] ^= 0x80; },
         image + "offset " + std::to_string(token_at) + ": block 0: match offset before start of block\n"},
        {"padding not zero", false, [](Bytes& b) { b[block0_padding + 1] = 0x01; },
         image + "offset 36382: block 0: padding not zero\n"},
        {"last block not marked last", false, [](Bytes& b) { b[block1_word + 3] ^= 0x40; },
         image + "offset 36384: block 1: last block not marked last\n"},
        {"missing last block", false,
         [](Bytes& b) {
             // Cutting out block 1 and everything after it also removes the splash, so the file
             // ends where block 1's word should be.
             b.erase(b.begin() + block1_word, b.begin() + splash_at);
             // The stream size becomes 36368, so 16 + 36368 + 6156 still matches the file length.
             // The header checks then pass, and the fault is found inside the container instead.
             store_le32(b, 8, std::uint32_t(block1_word - 16));
         },
         image + "offset 36384: block 1: block word cut off\n"},
        {"data after the last block", true, [](Bytes& b) { b.insert(b.end(), 4, 0); },
         container + "offset 49092: data after the last block (4 bytes)\n"},
        {"splash width does not match the block size", false, [](Bytes& b) { store_le32(b, splash_at + 4, 65); },
         image + "offset 12: splash block size 6156 does not match 65x48 pixels\n"},
        {"splash block longer than its pixels", false,
         [](Bytes& b) {
             // The two extra bytes at the end lengthen the splash block. Only the splash size
             // field is raised to match, so the width and height still say 64x48.
             b.insert(b.end(), 2, 0);
             // Raising the splash size to 6158 keeps the header's sum equal to the new file
             // length. That way the checker gets past the header and reports that the size does
             // not fit the pixels.
             store_le32(b, 12, 6158);
         },
         image + "offset 12: splash block size 6158 does not match 64x48 pixels\n"},
        {"bad splash marker", false, [](Bytes& b) { b[splash_at + 3] ^= 0x01; },
         image + "offset 49108: bad splash marker\n"},
        {"negative splash height", false, [](Bytes& b) { store_le32(b, splash_at + 8, std::uint32_t(-48)); },
         image + "offset 49112: splash screen of 64x-48 pixels has a negative dimension\n"},
        {"splash too wide", false, [](Bytes& b) { store_le32(b, splash_at + 4, 1921); },
         image + "offset 49112: splash screen of 1921x48 pixels is too big\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory, so no damaged file from one case is visible to the
        // next.
        ScratchDir dir;
        const std::string name = c.container ? "nbx.tmp" : "nk.nbx";
        // This is a copy of the intact file; the case's damage function changes only the copy.
        Bytes damaged = c.container ? good_container : good_image;
        c.damage(damaged);
        dir.write(name, damaged);
        const ProgramResult result = run_check({name}, dir.path());
        // A faulty file gives nothing on standard output: no summary and, without -v, no table.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 1);
    }
}

// With -v, rows are printed as each block is checked. Block 0's row appears, then block 1's fault
// stops the table before its row and before any summary.
TEST(CheckDamage, BlockTableStopsAtTheFault) {
    ScratchDir dir;
    Bytes damaged = sample_file("nk.nbx");
    // This clears the last flag on the final block, so the container seems to go on past it.
    damaged[block1_word + 3] ^= 0x40;
    dir.write("nk.nbx", damaged);
    const ProgramResult result = run_check({"-v", "nk.nbx"}, dir.path());
    EXPECT_EQ(result.out,
              "block      offset  kind        data size  image size    ratio\n"
              "    0          24  compressed      36353       65536   55.47%\n");
    EXPECT_EQ(result.err, "romfold-check: nk.nbx: offset 36384: block 1: last block not marked last\n");
    EXPECT_EQ(result.status, 1);
}

std::string hex_byte(std::uint8_t byte) {
    // Eight bytes hold "0xFF" and its terminating NUL with room to spare.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

TEST(CheckCompare, FindsTheFirstDifference) {
    // The reference is the decoded sample image, 88000 bytes. Offset 70000 lies in block 1, which
    // starts at 65536 in the image.
    const Bytes reference = sample_file("nk.tmp");
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        int status;
        std::string out;
        std::string err;
    };
    // In the messages, "here" is copy.tmp's byte and "decoded" is the image's. When lengths
    // differ, the offset is where the shorter of the two ends: 87999 or 100 for a short file,
    // 88000 for a long one.
    const Case cases[] = {
        {"identical", [](Bytes&) {}, 0, summary_with_splash(", and its image equals copy.tmp"), ""},
        {"one byte in block 1 differs", [](Bytes& b) { b[70000] ^= 0x01; }, 1, "",
         "romfold-check: copy.tmp: offset 70000: differs from the decoded image: " + hex_byte(reference[70000] ^ 0x01) +
             " here, " + hex_byte(reference[70000]) + " decoded\n"},
        {"first byte differs", [](Bytes& b) { b[0] ^= 0x80; }, 1, "",
         "romfold-check: copy.tmp: offset 0: differs from the decoded image: " + hex_byte(reference[0] ^ 0x80) +
             " here, " + hex_byte(reference[0]) + " decoded\n"},
        {"one byte short", [](Bytes& b) { b.pop_back(); }, 1, "",
         "romfold-check: copy.tmp: offset 87999: file of 87999 bytes ends here, but the decoded "
         "image has 88000 bytes\n"},
        {"ends inside block 0", [](Bytes& b) { b.resize(100); }, 1, "",
         "romfold-check: copy.tmp: offset 100: file of 100 bytes ends here, but the decoded image "
         "has 88000 bytes\n"},
        {"one byte longer", [](Bytes& b) { b.push_back(0); }, 1, "",
         "romfold-check: copy.tmp: offset 88000: the decoded image ends here, but the file has "
         "88001 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Bytes changed = reference;
        c.change(changed);
        dir.write("copy.tmp", changed);
        // Each case's fresh directory gets its own copy of the packed image beside copy.tmp,
        // because the checker runs there with relative names.
        std::filesystem::copy_file(sample().with_splash + "/nk.nbx", dir.file("nk.nbx"));
        const ProgramResult result = run_check({"--compare", "copy.tmp", "nk.nbx"}, dir.path());
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.status);
    }
}

// This checks the order of reports: the fault in block 0 is found before the checker reaches
// offset 70000 in block 1.
TEST(CheckCompare, ADamagedImageIsReportedBeforeAnyDifferenceAfterIt) {
    ScratchDir dir;
    Bytes damaged = sample_file("nk.nbx");
    // Offset 36381 is block 0's first padding byte, so block 0's record fails before block 1 is
    // decoded.
    damaged[block0_padding] = 0x01;
    dir.write("nk.nbx", damaged);
    Bytes reference = sample_file("nk.tmp");
    // This is a real difference in block 1, and the expected error never mentions it.
    reference[70000] ^= 0x01;
    dir.write("nk.tmp", reference);
    const ProgramResult result = run_check({"-c", "nk.tmp", "nk.nbx"}, dir.path());
    EXPECT_EQ(result.err, "romfold-check: nk.nbx: offset 36381: block 0: padding not zero\n");
    EXPECT_EQ(result.status, 1);
}

// -c with a SHA-256 in place of the image: as 64 hex digits, or as a file
// that sha256sum wrote; anything else is still an image file.
TEST(CheckCompare, DigestInPlaceOfAnImage) {
    const Bytes reference = sample_file("nk.tmp");
    const std::string digest = sha256_hex(reference);
    std::string upper = digest;
    // The cast to unsigned char keeps std::toupper defined for every char value.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    Bytes other = reference;
    other[70000] ^= 0x01;
    const std::string other_digest = sha256_hex(other);
    const std::string summary_given = summary_with_splash(", and its image's SHA-256 matches the one given");
    auto summary_from = [](const std::string& file) {
        return summary_with_splash(", and its image's SHA-256 matches " + file);
    };
    // %s is a placeholder that mismatch_as replaces with "as given" or "as in FILE", depending on
    // how the digest was supplied.
    const std::string mismatch = "romfold-check: nk.nbx: the decoded image's SHA-256 is " + digest + ", not " +
                                 other_digest + " %s (a digest cannot tell at which offset the images differ)\n";
    auto mismatch_as = [&](const std::string& given) {
        std::string text = mismatch;
        // replace edits the local copy and returns a reference to it, which is copied into the
        // return value.
        return text.replace(text.find("%s"), 2, given);
    };

    struct Case {
        const char* name;
        std::map<std::string, std::string> files;  // written beside nk.nbx
        std::string value;                         // of -c
        int status;
        std::string out;
        std::string err;
    };
    // A digest file is accepted in sha256sum's text form, its binary form with a '*' and a CRLF,
    // or with the escape backslash that sha256sum puts before the digest. Anything else falls back
    // to being read as an image file: 63 digits is looked up as a file name (status 2), and a line
    // without its end, or two lines, is compared byte by byte. That makes offset 0 differ, setting
    // the digest's first character against the image's first byte. The "./" prefix forces a
    // 64-digit name to be taken as a file.
    const Case cases[] = {
        {"64 hex digits", {}, digest, 0, summary_given, ""},
        {"64 hex digits in capitals", {}, upper, 0, summary_given, ""},
        {"sha256sum's line", {{"nk.sha256", digest + "  nk.tmp\n"}}, "nk.sha256", 0, summary_from("nk.sha256"), ""},
        {"sha256sum's binary mark and a Windows line end",
         {{"nk.sha256", upper + " *C:\\build\\nk.tmp\r\n"}},
         "nk.sha256",
         0,
         summary_from("nk.sha256"),
         ""},
        {"sha256sum's escaped name",
         {{"nk.sha256", "\\" + digest + "  a\\\\b\n"}},
         "nk.sha256",
         0,
         summary_from("nk.sha256"),
         ""},
        {"another digest", {}, other_digest, 1, "", mismatch_as("as given")},
        {"another digest in a file",
         {{"nk.sha256", other_digest + "  nk.tmp\n"}},
         "nk.sha256",
         1,
         "",
         mismatch_as("as in nk.sha256")},
        {"an image file named by 64 hex digits, as ./NAME",
         {{digest, std::string(reference.begin(), reference.end())}},
         "./" + digest,
         0,
         summary_with_splash(", and its image equals ./" + digest),
         ""},
        // Not a digest: taken as an image file, as before.
        {"63 hex digits",
         {},
         digest.substr(1),
         2,
         "",
         "romfold-check: " + digest.substr(1) + ": cannot open: No such file or directory\n"},
        {"sha256sum's line without its line end",
         {{"nk.sha256", digest + "  nk.tmp"}},
         "nk.sha256",
         1,
         "",
         "romfold-check: nk.sha256: offset 0: differs from the decoded image: " + hex_byte(digest[0]) + " here, " +
             hex_byte(reference[0]) + " decoded\n"},
        {"two sha256sum lines",
         {{"nk.sha256", digest + "  nk.tmp\n" + digest + "  nk.tmp\n"}},
         "nk.sha256",
         1,
         "",
         "romfold-check: nk.sha256: offset 0: differs from the decoded image: " + hex_byte(digest[0]) + " here, " +
             hex_byte(reference[0]) + " decoded\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::filesystem::copy_file(sample().with_splash + "/nk.nbx", dir.file("nk.nbx"));
        // Each entry is written to a file named by its key, beside the copy of nk.nbx.
        for (const auto& [name, text] : c.files) dir.write(name, text);
        const ProgramResult result = run_check({"-c", c.value, "nk.nbx"}, dir.path());
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.status);
    }
}

// A changed byte of compressed data often decodes to another well-formed
// image: the summary says that nothing was compared, and gives another
// digest; only a comparison, with the image or its digest, fails.
TEST(CheckCompare, AChangedLiteralIsFoundOnlyByAComparison) {
    const Bytes good = sample_file("nk.nbx");
    // The first item of block 0 starts right after its 4-byte flag word.
    const size_t literal_at = block0_data + 4;
    // The ASSERT checks that item 0 is a literal: the first match must come later, or changing
    // this byte would not be changing a literal.
    ASSERT_LT(literal_at, first_match_token(good)) << "the first item of block 0 is no literal";
    Bytes changed = good;
    // XOR with 0x55 changes the literal to another byte value while leaving the container's
    // structure intact.
    changed[literal_at] ^= 0x55;
    Bytes changed_image = sample_file("nk.tmp");
    changed_image[0] ^= 0x55;  // the literal is the image's first byte
    const std::string changed_digest = sha256_hex(changed_image);

    ScratchDir dir;
    dir.write("nk.nbx", changed);
    std::filesystem::copy_file(sample().with_splash + "/nk.tmp", dir.file("nk.tmp"));

    ProgramResult result = run_check({"nk.nbx"}, dir.path());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    // rfind from position 0 tests for a prefix: the summary must start with this line.
    EXPECT_EQ(result.out.rfind("nk.nbx: well-formed packed image of 55264 bytes: every record decoded (not compared "
                               "with an image)\n",
                               0),
              0u)
        << result.out;
    // The summary's digest is the changed image's, which is how the change shows without a
    // comparison.
    EXPECT_NE(result.out.find("  sha256  " + changed_digest + " (of the image)\n"), std::string::npos) << result.out;

    result = run_check({"-c", "nk.tmp", "nk.nbx"}, dir.path());
    EXPECT_EQ(result.out, "");
    // Here nk.tmp holds the original byte, reported as "here", and the changed image decodes to
    // the altered byte.
    EXPECT_EQ(result.err,
              "romfold-check: nk.tmp: offset 0: differs from the decoded image: " + hex_byte(sample_file("nk.tmp")[0]) +
                  " here, " + hex_byte(changed_image[0]) + " decoded\n");
    EXPECT_EQ(result.status, 1);

    // The comparison uses the intact sample's digest, and the message reports the changed one
    // against it.
    result = run_check({"-c", sample_image_sha256, "nk.nbx"}, dir.path());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "romfold-check: nk.nbx: the decoded image's SHA-256 is " + changed_digest + ", not " +
                              sample_image_sha256 +
                              " as given (a digest cannot tell at which offset the images differ)\n");
    EXPECT_EQ(result.status, 1);
}

// Two packings of one image are different files with one image: the same
// digest, which -c accepts for both.
TEST(CheckCompare, TwoPackingsOfOneImageHaveOneDigest) {
    ScratchDir dir;
    // stored_container packs the same image into stored blocks, so this file differs from the
    // compressed nbx.tmp.
    dir.write("stored.tmp", stored_container(sample_file("nk.tmp")));
    std::filesystem::copy_file(sample().with_splash + "/nbx.tmp", dir.file("nbx.tmp"));
    // This makes sure the two files really differ, so that a matching digest line means something.
    ASSERT_NE(read_file(dir.file("stored.tmp")), read_file(dir.file("nbx.tmp")));
    const std::string line = std::string("  sha256  ") + sample_image_sha256 + " (of the image)\n";
    for (const char* file : {"stored.tmp", "nbx.tmp"}) {
        SCOPED_TRACE(file);
        ProgramResult result = run_check({file}, dir.path());
        EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
        EXPECT_EQ(result.status, 0);
        // Both packings must pass the check against the single digest of the intact image.
        result = run_check({"--compare", sample_image_sha256, file}, dir.path());
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

TEST(CheckUsage, ErrorsAndInformation) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool usage_on_stdout;
        std::string out;
        std::string err;
    };
    // Every usage error ends with this hint. Status 2 covers usage errors and files that cannot be
    // opened.
    const std::string try_help = "Try 'romfold-check --help' for more information.\n";
    // ROMFOLD_VERSION is supplied at build time, so the expected line follows whichever version is
    // built.
    const std::string version = std::string("romfold-check ") + ROMFOLD_VERSION + "\n";
    // In "-vz", combined short options are read letter by letter: -v is accepted and the error
    // names '-z'. "--compare=" with an empty value is rejected just as a repeated -c is. Help goes
    // to standard output with status 0, even when a FILE follows it.
    const Case cases[] = {
        {{}, 2, false, "", "romfold-check: missing FILE\n" + try_help},
        {{"nk.nbx", "nbx.tmp"}, 2, false, "", "romfold-check: unexpected argument 'nbx.tmp'\n" + try_help},
        {{"--bogus", "nk.nbx"}, 2, false, "", "romfold-check: unknown option '--bogus'\n" + try_help},
        {{"-vz", "nk.nbx"}, 2, false, "", "romfold-check: unknown option '-z'\n" + try_help},
        {{"nk.nbx", "-c"}, 2, false, "", "romfold-check: option '-c' needs an argument\n" + try_help},
        {{"nk.nbx", "--extract"}, 2, false, "", "romfold-check: option '--extract' needs an argument\n" + try_help},
        {{"--verbose=yes", "nk.nbx"}, 2, false, "", "romfold-check: option '--verbose' takes no argument\n" + try_help},
        {{"-c", "a", "--compare=b", "nk.nbx"},
         2,
         false,
         "",
         "romfold-check: option '--compare' given more than once\n" + try_help},
        {{"--compare=", "nk.nbx"},
         2,
         false,
         "",
         "romfold-check: option '--compare' needs a non-empty argument\n" + try_help},
        {{"--help"}, 0, true, "", ""},
        {{"/?"}, 0, true, "", ""},
        {{"-h", "nk.nbx"}, 0, true, "", ""},
        {{"--version"}, 0, false, version, ""},
        {{"-V"}, 0, false, version, ""},
        {{"no_such.nbx"}, 2, false, "", "romfold-check: no_such.nbx: cannot open: No such file or directory\n"},
        {{"."}, 2, false, "", "romfold-check: .: is a directory\n"},
        {{"-c", "no_such.tmp", "nk.nbx"},
         2,
         false,
         "",
         "romfold-check: no_such.tmp: cannot open: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) joined += " " + arg;
        SCOPED_TRACE("romfold-check" + joined);
        // Every case runs in the with_splash directory, where nk.nbx exists; "." names that
        // directory.
        const ProgramResult result = run_check(c.args, sample().with_splash);
        if (c.usage_on_stdout) {
            // The help text is checked only by its first line and its -x entry, not by its full
            // wording.
            EXPECT_EQ(result.out.rfind("Usage: romfold-check [OPTION]... FILE\n", 0), 0u);
            EXPECT_NE(result.out.find("  -x, --extract DIR"), std::string::npos);
        } else {
            EXPECT_EQ(result.out, c.out);
        }
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.status);
    }
}

}  // namespace
}  // namespace romfold::test
