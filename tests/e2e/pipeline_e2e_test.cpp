// End-to-end runs of the built romfold over scratch release directories:
// the argument check, the kernel image check, the segment merge and the file
// names. Every run that gets past the merge goes on to pack the image; the
// rows here have no splash screen and images that do not compress, so every
// file they leave is stated byte for byte. The table's harness is in
// pipeline_cases.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/pipeline_cases.h"

namespace romfold::test {
namespace {

// The files a run leaves after a merged image of these bytes was packed.
Files finished(const Bytes& image) {
    // The rows here never reach a splash screen and their images do not compress, so the container
    // is the stored form of the merged image. nk.nbx is that container wrapped with no splash
    // block, and all three files can be stated byte for byte.
    const Bytes container = stored_container(image);
    return {{"nk.tmp", image}, {"nbx.tmp", container}, {"nk.nbx", packed_image(container)}};
}

// The console lines after the merge of such a run.
std::string finish(const Bytes& image, const std::string& dir = "{dir}") {
    // The input size is the merged image's length and the output size is its stored container's
    // length. The lines for no splash screen and for success follow, each naming `dir` as the row
    // passes it.
    return statistics(static_cast<std::uint32_t>(image.size()),
                      static_cast<std::uint32_t>(stored_container(image).size())) +
           no_splash(dir) + success(dir);
}

// romfold --help, as a user reads it: the usage text, then the options.
const std::string help =
    "Usage:\r\n"
    "romfold <path>\r\n"
    "path: flat release directory containing nk.bin\r\n"
    "\r\n"
    "Packs nk.bin's image, joined from nk.nb0, nk.nb1, ..., and the optional\r\n"
    "splash.tss of the directory into nk.nbx, leaving nk.tmp and nbx.tmp beside it.\r\n"
    "\r\n"
    "  romfold --smallest <path>  the smallest nk.nbx the format allows, for an\r\n"
    "                             image that must fit its flash or load with fewer\r\n"
    "                             reads; every loader that reads the default image\r\n"
    "                             reads it; it takes several times as long to make\r\n"
    "  romfold --help, -h         show this help\r\n"
    "  romfold --version          show the version\r\n"
    "\r\n"
    "ROMFOLD_THREADS=N compresses on N workers (1 to 1024; 0 or unset: one per CPU).\r\n"
    "\r\n"
    "Exit status: 0 when this run wrote nk.nbx, 255 on any failure.\r\n";

// Rows for the command line. Wrong usage, --help and --version must leave the release untouched
// and create nothing, and only the two packing rows create files.
std::vector<Case> argument_cases() {
    // A valid release: length 100 with one 100-byte segment. Every usage failure is therefore due
    // to the arguments alone.
    const Files ok = release(100, {100});
    // Text that compresses, so that the smallest mode's container differs
    // from level 9's.
    Files text = release(20000, {});
    // The words come from a linear congruential sequence. Each step takes seven characters of a
    // 39-character phrase, starting at an offset of 0 to 32, so every piece is whole. Example: n =
    // 1 gives offset 0 and "kernel ". The next n, 1103527590, gives (n >> 16) % 33 = 16838 % 33 =
    // 8, which is "oader s".
    Bytes words;
    for (std::uint32_t n = 1; words.size() < 20000; n = n * 1103515245u + 12345u) {
        const std::string word = std::string("kernel loader segment table boot image ").substr((n >> 16) % 33, 7);
        words.insert(words.end(), word.begin(), word.end());
    }
    // The last piece can overshoot 20000 by up to six bytes, so the segment is cut to exactly the
    // length nk.bin declares.
    words.resize(20000);
    // release(20000, {}) made no segment, so this one 20000-byte nk.nb0 holds the whole image.
    text["nk.nb0"] = words;
    // The compressed bytes of either mode cannot be written down in advance. Both packing rows
    // therefore share these expectations and are checked only for decoding back to the words.
    const Files packed{{"nk.tmp", words}, {"nbx.tmp", decodes_to_image}, {"nk.nbx", decodes_to_image}};
    // run_statistics stands for the statistics lines, whose output size differs between --smallest
    // and the default. One expected output can then serve both rows.
    const std::string packing = image_line(20000) + merging(0) + run_statistics + no_splash() + success();
    return {
        {.name = "NoArgumentPrintsUsage", .before = ok, .args = {}, .out = usage},
        {.name = "TwoArgumentsPrintUsage", .before = ok, .args = {"{dir}", "{dir}"}, .out = usage},
        {.name = "ThreeArgumentsPrintUsage", .before = ok, .args = {"{dir}", "a", "b"}, .out = usage},
        // The options: --help and --version alone, --smallest before the
        // directory; any other use of them is wrong usage, as before.
        {.name = "HelpPrintsUsageAndOptions", .before = ok, .args = {"--help"}, .out = help, .status = 0},
        {.name = "ShortHelpPrintsUsageAndOptions", .before = ok, .args = {"-h"}, .out = help, .status = 0},
        {.name = "VersionPrintsVersion",
         .before = ok,
         .args = {"--version"},
         .out = std::string("romfold ") + ROMFOLD_VERSION + "\r\n",
         .status = 0},
        {.name = "SmallestPacksTheDirectory",
         .before = text,
         .args = {"--smallest", "{dir}"},
         .out = packing,
         .status = 0,
         .created = packed},
        {.name = "DefaultPacksTheSameDirectory", .before = text, .out = packing, .status = 0, .created = packed},
        {.name = "SmallestAfterTheDirectoryPrintsUsage", .before = ok, .args = {"{dir}", "--smallest"}, .out = usage},
        {.name = "HelpBeforeTheDirectoryPrintsUsage", .before = ok, .args = {"--help", "{dir}"}, .out = usage},
        {.name = "SmallestTwicePrintsUsage", .before = ok, .args = {"--smallest", "--smallest", "{dir}"}, .out = usage},
    };
}

// Rows for the checks on nk.bin: opening it, its seven-byte signature "B000FF\n", its header and
// its base address. Each row keeps a 64-byte nk.nb0, so any failure comes from nk.bin alone.
std::vector<Case> kernel_image_cases() {
    const std::string read_error = "Error reading from {dir}/nk.bin.\r\n";
    const std::string signature_error = "Error reading {dir}/nk.bin signature.\r\n";
    const std::string invalid = "{dir}/nk.bin has an invalid signature.\r\n";
    const Files seg{{"nk.nb0", segment(0, 64)}};
    // Copies the shared segment and adds the given nk.bin, so each row varies only the kernel
    // image.
    auto with = [&](Bytes nk_bin) {
        Files files = seg;
        files["nk.bin"] = std::move(nk_bin);
        return files;
    };
    // Files shorter than the signature fail the signature read. The 10- and 13-byte cuts pass the
    // signature but fail the header read, and a 15-byte cut is enough to pack. The base address is
    // printed as eight hex digits without the 0x.
    return {
        {.name = "MissingKernelImage",
         .before = seg,
         .out = fopen_failed + "Error opening {dir}/nk.bin.\r\n",
         .err = reason_for("nk.bin")},
        // A directory is no file, on every system, and the reason says so
        // (Linux would open it and measure it as larger than 4 GB, or fail
        // to seek in it).
        {.name = "KernelImageIsADirectory",
         .before = with(a_directory),
         .out = fopen_failed + "Error opening {dir}/nk.bin.\r\n",
         .err = "romfold: {dir}/nk.bin: Is a directory\n"},
        {.name = "EmptyKernelImage", .before = with({}), .out = signature_error},
        {.name = "FiveByteKernelImage", .before = with(bytes_of("B000F")), .out = signature_error},
        {.name = "SixSignatureBytes", .before = with(bytes_of("B000FF")), .out = signature_error},
        {.name = "FirstSignatureByteWrong", .before = with(kernel_image(64, 0x80200000u, "b000FF\n")), .out = invalid},
        {.name = "LastSignatureByteWrong", .before = with(kernel_image(64, 0x80200000u, "B000FF\r")), .out = invalid},
        {.name = "TenByteKernelImage", .before = with(cut(kernel_image(64), 10)), .out = read_error},
        {.name = "ThirteenByteKernelImage", .before = with(cut(kernel_image(64), 13)), .out = read_error},
        {.name = "BaseAddress80000000",
         .before = with(kernel_image(64, 0x80000000u)),
         .out = "Only base address 0x80200000 is supported. File {dir}/nk.bin has base address 80000000.\r\n"},
        {.name = "BaseAddressPrintedWithLeadingZeros",
         .before = with(kernel_image(64, 0x00200000u)),
         .out = "Only base address 0x80200000 is supported. File {dir}/nk.bin has base address 00200000.\r\n"},
        // The header alone is enough: nothing after byte 15 is needed.
        {.name = "HeaderOnlyKernelImage",
         .before = with(cut(kernel_image(64), 15)),
         .out = image_line(64) + merging(0) + finish(segment(0, 64)),
         .status = 0,
         .created = finished(segment(0, 64))},
    };
}

// Rows for merging segments into nk.tmp. nk.tmp is created before the first segment is opened, so
// a segment failure leaves an nk.tmp holding only what was merged up to that point.
std::vector<Case> merge_cases() {
    std::vector<Case> cases;
    {
        Files files = release(100, {});
        // With a directory where nk.tmp belongs, creating the merged image fails right after the
        // image line, before any merging line.
        files["nk.tmp"] = a_directory;
        cases.push_back({.name = "MergedImageCannotBeCreated",
                         .before = files,
                         .out = image_line(100) + "OpenForWriting: fopen() failed\nError creating {dir}/nk.tmp.\r\n",
                         .err = reason_for("nk.tmp")});
    }
    {
        Files files = release(100, {});
        // The segment cannot be opened, but nk.tmp was already created, so it is left empty.
        files["nk.nb0"] = a_directory;
        cases.push_back({.name = "SegmentIsADirectory",
                         .before = files,
                         .out = image_line(100) + merging(0) + fopen_failed + "Error opening {dir}/nk.nb0.\r\n",
                         .err = "romfold: {dir}/nk.nb0: Is a directory\n",
                         .created = {{"nk.tmp", {}}}});
    }
    cases.push_back({.name = "MissingFirstSegment",
                     .before = release(100, {}),
                     .out = image_line(100) + merging(0) + fopen_failed + "Error opening {dir}/nk.nb0.\r\n",
                     .err = reason_for("nk.nb0"),
                     .created = {{"nk.tmp", {}}}});
    // The image of 100 bytes fits the stream's buffer and gets "flush:nk.tmp:1". The images of
    // 65536 and 200000 bytes get "write:nk.tmp:1", the first write.
    for (const std::size_t size : {std::size_t{100}, std::size_t{65536}, std::size_t{200000}}) {
        // A small image only meets the full disk when nk.tmp is closed; a large
        // one already at a write.
        cases.push_back(on_full_disk(
            {.name = "DiskFullWith" + std::to_string(size) + "ByteImage",
             .before = release(static_cast<std::uint32_t>(size), {size}),
             .out = image_line(static_cast<std::int32_t>(size)) + merging(0) + "Error writing to {dir}/nk.tmp.\r\n"},
            "nk.tmp", size < 4096 ? "flush:nk.tmp:1" : "write:nk.tmp:1"));
    }
    // Length zero prints no merging line and opens no segment. The run packs an empty image.
    cases.push_back({.name = "ImageLengthZeroNeedsNoSegment",
                     .before = release(0, {}),
                     .out = image_line(0) + finish({}),
                     .status = 0,
                     .created = finished({})});
    {
        // Only the first 1000 bytes of the 5000-byte nk.nb0 are taken. Only merging(0) is printed,
        // so nk.nb1 is never opened.
        const Files files = release(1000, {5000, 300});
        cases.push_back({.name = "LengthBelowFirstSegment",
                         .before = files,
                         .out = image_line(1000) + merging(0) + finish(merged(files, 1000)),
                         .status = 0,
                         .created = finished(merged(files, 1000))});
    }
    {
        // The boundary case one byte below the end of the first segment: 100 of its 101 bytes.
        const Files files = release(100, {101, 5});
        cases.push_back({.name = "LengthOneByteBelowFirstSegment",
                         .before = files,
                         .out = image_line(100) + merging(0) + finish(merged(files, 100)),
                         .status = 0,
                         .created = finished(merged(files, 100))});
    }
    {
        // 5000 + 300 ends exactly at the end of nk.nb1, and the output stops at merging nk.nb1.
        // The 77-byte nk.nb2 is never merged.
        const Files files = release(5000 + 300, {5000, 300, 77});
        cases.push_back({.name = "LengthIsExactlyTwoSegments",
                         .before = files,
                         .out = image_line(5300) + merging_up_to(1) + finish(merged(files, 5300)),
                         .status = 0,
                         .created = finished(merged(files, 5300))});
    }
    {
        // One byte more than a 65536-byte chunk, so the segment is read in two parts (see
        // SegmentShrinksAfterFirstChunk).
        const Files files = release(65537, {65537});
        cases.push_back({.name = "SegmentOf65537Bytes",
                         .before = files,
                         .out = image_line(65537) + merging(0) + finish(merged(files, 65537)),
                         .status = 0,
                         .created = finished(merged(files, 65537))});
    }
    {
        // 65536 + 70000 = 135536 bytes come from the first two segments. The remaining 14464 bytes
        // are taken from the third.
        const Files files = release(150000, {65536, 70000, 65537});
        cases.push_back({.name = "LengthEndsInsideThirdSegment",
                         .before = files,
                         .out = image_line(150000) + merging_up_to(2) + finish(merged(files, 150000)),
                         .status = 0,
                         .created = finished(merged(files, 150000))});
    }
    {
        // The zero-byte nk.nb1 still gets its merging line. The 25 bytes are 10 from nk.nb0 and 15
        // from nk.nb2.
        const Files files = release(25, {10, 0, 20});
        cases.push_back({.name = "EmptySegmentIsOpenedAndSkipped",
                         .before = files,
                         .out = image_line(25) + merging_up_to(2) + finish(merged(files, 25)),
                         .status = 0,
                         .created = finished(merged(files, 25))});
    }
    {
        // Eleven 3-byte segments make 33 bytes. The last is named nk.nb10, so the segment number
        // is written in decimal.
        const Files files = release(33, std::vector<std::size_t>(11, 3));
        cases.push_back({.name = "ElevenSegmentsNumberedInDecimal",
                         .before = files,
                         .out = image_line(33) + merging_up_to(10) + finish(merged(files, 33)),
                         .status = 0,
                         .created = finished(merged(files, 33))});
    }
    {
        // The two segments hold 150 of the 200 bytes. The run tries nk.nb2, fails, and leaves
        // those 150 bytes in nk.tmp.
        const Files files = release(200, {100, 50});
        cases.push_back({.name = "LengthPastTheLastSegment",
                         .before = files,
                         .out = image_line(200) + merging_up_to(2) + fopen_failed + "Error opening {dir}/nk.nb2.\r\n",
                         .err = reason_for("nk.nb2"),
                         .created = {{"nk.tmp", merged(files, 150)}}});
    }
    {
        // nk.nb1 is missing while nk.nb2 exists. Merging stops at the gap with nk.nb0's 100 bytes
        // and never reaches nk.nb2.
        Files files = release(200, {100});
        files["nk.nb2"] = segment(2, 100);
        cases.push_back({.name = "GapInSegmentNumbers",
                         .before = files,
                         .out = image_line(200) + merging_up_to(1) + fopen_failed + "Error opening {dir}/nk.nb1.\r\n",
                         .err = reason_for("nk.nb1"),
                         .created = {{"nk.tmp", merged(files, 100)}}});
    }
    {
        // The length 0x80000000 is printed as a signed 32-bit number, -2147483648. It is written
        // as -2147483647 - 1 because 2147483648 does not fit in an int literal.
        const Files files = release(0x80000000u, {});
        cases.push_back(
            {.name = "LengthOf2GBPrintsNegative",
             .before = files,
             .out = image_line(-2147483647 - 1) + merging(0) + fopen_failed + "Error opening {dir}/nk.nb0.\r\n",
             .err = reason_for("nk.nb0"),
             .created = {{"nk.tmp", {}}}});
    }
    {
        // 0xFFFFFFFF prints as -1. The one 10-byte segment is merged before nk.nb1 is found
        // missing.
        const Files files = release(0xFFFFFFFFu, {10});
        cases.push_back({.name = "LargestLengthPrintsMinusOne",
                         .before = files,
                         .out = image_line(-1) + merging_up_to(1) + fopen_failed + "Error opening {dir}/nk.nb1.\r\n",
                         .err = reason_for("nk.nb1"),
                         .created = {{"nk.tmp", merged(files, 10)}}});
    }
    return cases;
}

// Rows for how the directory argument is used. It is joined to each file name with "/" as given,
// so the console lines repeat it verbatim.
std::vector<Case> path_cases() {
    const Files files = release(30, {30});
    const Bytes image = merged(files, 30);
    const Files made = finished(image);
    // One path component of 5000 characters, which no system shown accepts. The reason's wording
    // varies, so the row matches it with "{reason}".
    const std::string long_dir = "{dir}/" + std::string(5000, 'x');
    // "{dir}/" yields paths like "{dir}//nk.bin". The percent-sign row has no files, and its
    // argument must appear as literal text in both output and error.
    return {
        {.name = "ArgumentEndingInSlashDoublesIt",
         .before = files,
         .args = {"{dir}/"},
         .out = image_line(30, "{dir}/") + merging(0, "{dir}/") + finish(image, "{dir}/"),
         .status = 0,
         .created = made},
        {.name = "RelativeArgumentUsedAsGiven",
         .before = files,
         .args = {"."},
         .out = image_line(30, ".") + merging(0, ".") + finish(image, "."),
         .status = 0,
         .created = made},
        {.name = "OverLongPathFailsToOpen",
         .before = files,
         .args = {long_dir},
         .out = fopen_failed + "Error opening " + long_dir + "/nk.bin.\r\n",
         .err = "romfold: " + long_dir + "/nk.bin: {reason}\n"},
        {.name = "PercentSignsInPathArePrintedAsText",
         .args = {"{dir}/%s%d%n"},
         .out = fopen_failed + "Error opening {dir}/%s%d%n/nk.bin.\r\n",
         .err = reason_for("%s%d%n/nk.bin")},
    };
}

// Rows run through romfold_fault. A fault names a stream call, a file and that call's ordinal, and
// an optional last number sets how many bytes the call returns.
std::vector<Case> fault_cases() {
    std::vector<Case> cases;
    // Length 150, merged from a 100-byte and a 50-byte segment. Most fault rows share this
    // release.
    const Files two = release(150, {100, 50});
    // The fault layer alone must not change anything: output, status and files must equal a plain
    // run.
    cases.push_back({.name = "FaultLayerWithoutFaultRunsNormally",
                     .before = two,
                     .fault = no_fault,
                     .out = image_line(150) + merging_up_to(1) + finish(merged(two, 150)),
                     .status = 0,
                     .created = finished(merged(two, 150))});
    {
        const Files files = release(100, {100});
        // A short first read of nk.nb0 ends the run. None of the 40 bytes it returned reach
        // nk.tmp, which is left empty.
        cases.push_back({.name = "SegmentShrinksBeforeItIsRead",
                         .before = files,
                         .fault = "read:nk.nb0:1:40",
                         .out = image_line(100) + merging(0) + "Error reading from {dir}/nk.nb0.\r\n",
                         .created = {{"nk.tmp", {}}}});
    }
    {
        const Files files = release(65537, {65537});
        // The first 65536-byte chunk is already in nk.tmp when the second read of nk.nb0 fails.
        cases.push_back({.name = "SegmentShrinksAfterFirstChunk",
                         .before = files,
                         .fault = "read:nk.nb0:2",
                         .out = image_line(65537) + merging(0) + "Error reading from {dir}/nk.nb0.\r\n",
                         .created = {{"nk.tmp", merged(files, 65536)}}});
    }
    // Close is the last step, so every merged byte is already in nk.tmp and only the message
    // changes.
    cases.push_back({.name = "MergedImageCloseFails",
                     .before = two,
                     .fault = "close:nk.tmp:1",
                     .out = image_line(150) + merging_up_to(1) + "Error writing to {dir}/nk.tmp.\r\n",
                     .created = {{"nk.tmp", merged(two, 150)}}});
    // The first write puts nk.nb0's 100 bytes in place. The second write returns only 7 of
    // nk.nb1's 50 bytes, leaving 100 + 7 = 107.
    cases.push_back({.name = "MergedImageShortWrite",
                     .before = two,
                     .fault = "write:nk.tmp:2:7",
                     .out = image_line(150) + merging_up_to(1) + "Error writing to {dir}/nk.tmp.\r\n",
                     .created = {{"nk.tmp", merged(two, 107)}}});
    // Opening nk.bin seeks twice. This row fails the first seek and the next fails the second, and
    // both report fseek().
    cases.push_back({.name = "KernelImageSeekFails",
                     .before = two,
                     .fault = "seek:nk.bin:1",
                     .out = "OpenForReading: fseek() failed\nError opening {dir}/nk.bin.\r\n"});
    cases.push_back({.name = "KernelImageRewindFails",
                     .before = two,
                     .fault = "seek:nk.bin:2",
                     .out = "OpenForReading: fseek() failed\nError opening {dir}/nk.bin.\r\n"});
    cases.push_back({.name = "KernelImagePositionQueryFails",
                     .before = two,
                     .fault = "tell:nk.bin:1",
                     .out = "OpenForReading: fgetpos() failed\nError opening {dir}/nk.bin.\r\n"});
    // The first read returns 6 of the signature's 7 bytes, which reads as a failed signature read.
    cases.push_back({.name = "KernelImageReadFails",
                     .before = two,
                     .fault = "read:nk.bin:1:6",
                     .out = "Error reading {dir}/nk.bin signature.\r\n"});
    // Unlike the other planted faults, a failed create is followed by a reason line, as with a
    // real failure to create nk.tmp.
    cases.push_back({.name = "MergedImageCreateFails",
                     .before = two,
                     .fault = "open:nk.tmp:1",
                     .out = image_line(150) + "OpenForWriting: fopen() failed\nError creating {dir}/nk.tmp.\r\n",
                     .err = reason_for("nk.tmp")});
    cases.push_back(
        {.name = "SegmentSeekFails",
         .before = two,
         .fault = "seek:nk.nb0:1",
         .out = image_line(150) + merging(0) + "OpenForReading: fseek() failed\nError opening {dir}/nk.nb0.\r\n",
         .created = {{"nk.tmp", {}}}});
    // A flush failure leaves the same 150 bytes as a close failure, with the same message.
    cases.push_back({.name = "MergedImageFlushFails",
                     .before = two,
                     .fault = "flush:nk.tmp:1",
                     .out = image_line(150) + merging_up_to(1) + "Error writing to {dir}/nk.tmp.\r\n",
                     .created = {{"nk.tmp", merged(two, 150)}}});
    // The position query fails on nk.nb1 after nk.nb0's 100 bytes were merged.
    cases.push_back({.name = "SegmentPositionQueryFails",
                     .before = two,
                     .fault = "tell:nk.nb1:1",
                     .out = image_line(150) + merging_up_to(1) +
                            "OpenForReading: fgetpos() failed\nError opening {dir}/nk.nb1.\r\n",
                     .created = {{"nk.tmp", merged(two, 100)}}});
    return cases;
}

// Gathers every group's rows in a fixed order. Each row's name becomes its test name, so names
// must be unique across all groups.
std::vector<Case> all_cases() {
    std::vector<Case> cases;
    // Each group function builds fresh rows, which are moved rather than copied into the table.
    for (auto group : {argument_cases, kernel_image_cases, merge_cases, path_cases, fault_cases}) {
        for (Case& c : group()) {
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

class PipelineRun : public ::testing::TestWithParam<Case> {};

TEST_P(PipelineRun, OutputStatusAndFiles) { check_run(GetParam()); }

// The name generator uses Case::name as the test name, so each name may contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, PipelineRun, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace romfold::test
