/*
 * Tests a tool that folds a release directory (nk.bin, segments nk.nb0, nk.nb1, … and an optional
 * splash.tss) into nk.nbx, end to end. The builders here make input files and the expected console
 * text. Marker byte strings stand for links, directories, files with any content and files checked
 * by decoding. check_run fills a scratch directory from a case, runs the program, substitutes
 * {dir}, {statistics} and {reason} in the expected text, and then compares standard output,
 * standard error, exit status and every file left in the directory. A case that names a fault runs
 * the fault build, whose call log must report no open streams at exit.
 */
#include "tests/e2e/pipeline_cases.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <utility>

#include "tests/support/decoded_file.h"
#include "tests/support/run_program.h"

namespace romfold::test {

// populate turns any content that starts with "-> " into a symbolic link to the rest of the
// string.
Bytes link_to(const std::string& target) { return bytes_of("-> " + target); }
// Sentinel contents: populate makes a directory for this one. check_run uses the next two only
// among expected files, where any_bytes skips the byte comparison.
const Bytes a_directory = bytes_of("<dir>");
const Bytes decodes_to_image = bytes_of("<decodes to nk.tmp>");
const Bytes any_bytes = bytes_of("<any bytes>");

// On Windows the file is left out of the input, the named fault is injected and the file only has
// to exist afterwards. Elsewhere the file becomes a link to /dev/full, so writing it fails with a
// system reason and the run must report it.
Case on_full_disk(Case row, const std::string& name, const std::string& fault) {
#ifdef _WIN32
    row.before.erase(name);
    row.fault = fault;
    row.created[name] = any_bytes;
#else
    // The system says why: the device is full.
    (void)fault;
    row.before[name] = link_to("/dev/full");
    row.err = reason_for(name);
#endif
    return row;
}
// check_run replaces this with statistics() of the sizes of nk.tmp and nbx.tmp found after the
// run.
const std::string run_statistics = "{statistics}";

// {dir} is replaced by the scratch path; matches_with_reasons accepts any text for {reason}.
std::string reason_for(const std::string& file) { return "romfold: {dir}/" + file + ": {reason}\n"; }

// The pattern is split at each {reason}, the literal pieces must appear in order, and the whole
// text must be used up. For example, "a: {reason}\n" against "a: No space\n": "a: " matches and at
// becomes 3; the next literal "\n" is found at 11, which is neither at nor past the line end; then
// at becomes 12, equal to the size, so the result is true. "a: \n" fails because the newline is
// found at 3, leaving an empty reason.
bool matches_with_reasons(const std::string& text, const std::string& pattern) {
    const std::string marker = "{reason}";
    std::size_t at = 0;    // in text
    std::size_t from = 0;  // in pattern
    bool after_reason = false;
    for (;;) {
        const std::size_t next = pattern.find(marker, from);
        const std::string literal = pattern.substr(from, next == std::string::npos ? std::string::npos : next - from);
        if (after_reason) {
            // The reason ends where the rest of its line begins: at least one
            // character, no line end.
            const std::size_t line_end = text.find('\n', at);
            // The search starts one past at so the reason covers at least one character. With no
            // literal after it, the reason runs to the line end.
            const std::size_t found = literal.empty() ? line_end : text.find(literal, at + 1);
            if (found == std::string::npos || found == at || (line_end != std::string::npos && found > line_end)) {
                return false;
            }
            at = found;
        }
        if (text.compare(at, literal.size(), literal) != 0) return false;
        at += literal.size();
        if (next == std::string::npos) return at == text.size();
        from = next + marker.size();
        after_reason = true;
    }
}

const std::string usage = "Usage:\r\nromfold <path>\r\npath: flat release directory containing nk.bin\r\n";
const std::string fopen_failed = "OpenForReading: fopen() failed\n";
// A non-empty value that selects the fault build (so the call log is checked) while setting no
// ROMFOLD_FAULT.
const std::string no_fault = "-";

// The header is the signature, then base and length as little-endian 32-bit words, then three
// records. Record n has address base + n * 0x1000, length 16 and a checksum, followed by 16 bytes
// seeded with 100 + n. The length field is written as given and does not have to match the bytes
// that follow.
Bytes kernel_image(std::uint32_t length, std::uint32_t base, const std::string& signature) {
    Bytes bytes = bytes_of(signature);
    append_le32(bytes, base);
    append_le32(bytes, length);
    for (std::uint32_t record = 0; record < 3; ++record) {
        append_le32(bytes, base + record * 0x1000u);  // address
        append_le32(bytes, 16);                       // length
        append_le32(bytes, 0x5A5A0000u + record);     // checksum
        const Bytes data = random_bytes(16, 100 + record);
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    return bytes;
}

// resize also pads with zero bytes when size is larger.
Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// The seed is number + 1, so each segment has its own content.
Bytes segment(int number, std::size_t size) { return random_bytes(size, static_cast<std::uint32_t>(number) + 1); }

std::string segment_name(int number) { return "nk.nb" + std::to_string(number); }

Files release(std::uint32_t length, const std::vector<std::size_t>& sizes) {
    Files files{{"nk.bin", kernel_image(length)}};
    for (std::size_t n = 0; n < sizes.size(); ++n) {
        files[segment_name(static_cast<int>(n))] = segment(static_cast<int>(n), sizes[n]);
    }
    return files;
}

// Segments are appended in number order until length is reached or one is missing, and the result
// is then trimmed. For example, segments of 10 and 10 with length 15 take both (20 bytes) and keep
// 15. A missing nk.nb1 leaves only 10.
Bytes merged(const Files& files, std::size_t length) {
    Bytes bytes;
    for (int n = 0; bytes.size() < length; ++n) {
        const auto found = files.find(segment_name(n));
        if (found == files.end()) {
            break;
        }
        bytes.insert(bytes.end(), found->second.begin(), found->second.end());
    }
    if (bytes.size() > length) {
        bytes.resize(length);
    }
    return bytes;
}

// Pixel data is 2 bytes per pixel plus extra trailing bytes. For example, 4x3 with extra 0 gives
// 24 bytes.
Bytes splash_file(std::int32_t width, std::int32_t height, std::size_t extra) {
    SplashFields fields;
    fields.width = width;
    fields.height = height;
    return splash_file(
        fields, random_bytes(2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + extra, 77));
}

// Gain is (1 - out/in) * 100 with two decimals: in 200 and out 50 give "75.00%". When the input is
// empty the text is "0.00", without a percent sign.
std::string statistics(std::uint32_t input_size, std::uint32_t output_size) {
    const auto in = static_cast<std::int32_t>(input_size);
    const auto out = static_cast<std::int32_t>(output_size);
    std::string gain = "0.00";
    if (in != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f%%", (1.0 - static_cast<double>(out) / in) * 100.0);
        gain = text;
    }
    return "\nInput file size : " + std::to_string(in) + " bytes\nOutput file size: " + std::to_string(out) +
           " bytes\nGain            : " + gain + "\n";
}

std::string image_line(std::int32_t length, const std::string& dir) {
    return "Image in " + dir + "/nk.bin is " + std::to_string(length) + "bytes\r\n";
}

std::string merging(int number, const std::string& dir) {
    return "Merging " + dir + "/" + segment_name(number) + ".\r\n";
}

std::string merging_up_to(int last, const std::string& dir) {
    std::string text;
    for (int n = 0; n <= last; ++n) {
        text += merging(n, dir);
    }
    return text;
}

std::string no_splash(const std::string& dir) { return "Splash screen " + dir + "/splash.tss not available.\r\n"; }

// The size is the pixel bytes plus 12, so 4x3 reports 36 bytes.
std::string splash_line(std::int32_t width, std::int32_t height, const std::string& dir) {
    return "Splash screen " + dir + "/splash.tss is " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels, " + std::to_string(2 * width * height + 12) + " bytes.\r\n";
}

// No line ending is appended.
std::string success(const std::string& dir) { return "Image file " + dir + "/nk.nbx generated successfully"; }

// gtest prints only the case name in failure messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Searching resumes after the inserted text, so a replacement that contains the marker is not
// expanded again.
std::string replace_all(std::string text, const std::string& marker, const std::string& by) {
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + by.size())) {
        text.replace(at, marker.size(), by);
    }
    return text;
}

namespace {

void populate(const ScratchDir& dir, const Files& files) {
    for (const auto& [name, bytes] : files) {
        const std::string text(bytes.begin(), bytes.end());
        if (text.rfind("-> ", 0) == 0) {
            dir.symlink(name, text.substr(3));
        } else if (bytes == a_directory) {
            dir.make_directory(name);
        } else {
            dir.write(name, bytes);
        }
    }
}

// Reads nk.nbx back and compares it with the run's nk.tmp, nbx.tmp and, when
// the run reported one, the splash screen it was given.
void check_packed_image(const ScratchDir& dir, const Files& after, const Files& before, bool splash_reported) {
    // ASSERT stops here when decoding fails, because the fields below would be meaningless.
    const romfold::test::DecodedFile image = romfold::test::decode_packed_image_file(dir.file("nk.nbx"));
    ASSERT_TRUE(image.ok) << "nk.nbx: " << image.message;
    EXPECT_TRUE(image.image == after.at("nk.tmp")) << "nk.nbx does not unpack to nk.tmp";
    EXPECT_TRUE(image.stream == after.at("nbx.tmp")) << "nk.nbx does not hold nbx.tmp";
    // If the output reported no splash screen, the image must not carry one.
    if (!splash_reported) {
        EXPECT_FALSE(image.has_splash);
        return;
    }
    const Bytes& screen = before.at("splash.tss");
    ASSERT_TRUE(image.has_splash);
    // Width and height are little-endian 32-bit values at offsets 18 and 22, and the pixels start
    // at offset 138.
    const auto width = static_cast<std::int32_t>(load_le32(screen, 18));
    const auto height = static_cast<std::int32_t>(load_le32(screen, 22));
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    const std::size_t count = 2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Checked before slicing so a short file fails the test instead of reading past its end.
    ASSERT_GE(screen.size(), 138 + count);
    EXPECT_TRUE(image.pixels == Bytes(screen.begin() + 138, screen.begin() + static_cast<std::ptrdiff_t>(138 + count)))
        << "the splash block is not the splash screen's pixels";
}

}  // namespace

// A line starting "open at exit: " sets the count, and a later such line overrides an earlier one.
// Every other line is kept as a call. An empty file gives an empty count and no calls.
FaultLog read_fault_log(const std::string& path) {
    const Bytes bytes = read_file(path);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    FaultLog log;
    const std::string count = "open at exit: ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(count, 0) == 0) {
            log.open_at_exit = line.substr(count.size());
        } else {
            log.calls.push_back(line);
        }
    }
    return log;
}

void check_run(const Case& c) {
    ScratchDir dir;
    populate(dir, c.before);
    // Taken from disk after populating, so files that are expected unchanged are compared with
    // what was actually written.
    const Files before = dir.entries();

    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(replace_all(native(arg), "{dir}", dir.path()));
    }
    const ScratchDir logs;  // outside the release directory, which must hold only the run's files
    std::vector<std::string> env{"ROMFOLD_FAULT_LOG=" + logs.file("calls")};
    if (!c.fault.empty() && c.fault != no_fault) {
        env.push_back("ROMFOLD_FAULT=" + c.fault);
    }
    // A case without a fault runs the normal build.
    const ProgramResult result = run_program(c.fault.empty() ? ROMFOLD_BIN : ROMFOLD_FAULT_BIN, args, dir.path(), env);
    const Files after = dir.entries();
    if (!c.fault.empty()) {
        // The fault build writes the count of streams still open, and "0" means every stream was
        // closed.
        EXPECT_EQ(read_fault_log(logs.file("calls")).open_at_exit, "0") << "streams left open";
    }

    std::string out = replace_all(native(c.out), "{dir}", dir.path());
    if (out.find(run_statistics) != std::string::npos) {
        // Both temporary files must exist before their sizes can fill in the statistics.
        ASSERT_TRUE(after.count("nk.tmp") == 1 && after.count("nbx.tmp") == 1);
        out = replace_all(out, run_statistics,
                          statistics(static_cast<std::uint32_t>(after.at("nk.tmp").size()),
                                     static_cast<std::uint32_t>(after.at("nbx.tmp").size())));
    }
    EXPECT_EQ(result.out, out);
    const std::string err = replace_all(native(c.err), "{dir}", dir.path());
    EXPECT_TRUE(matches_with_reasons(result.err, err)) << "standard error: " << result.err << "expected: " << err;
    EXPECT_EQ(result.status, c.status);

    // Every file not named in created must be left byte for byte as it was before the run.
    Files expected = before;
    for (const auto& [name, bytes] : c.created) {
        expected[name] = bytes;
    }
    // Compared name by name, so that a mismatch names the file.
    for (const auto& [name, bytes] : expected) {
        const auto found = after.find(name);
        ASSERT_NE(found, after.end()) << name << " is missing";
        if (bytes == any_bytes) continue;
        // Here nk.nbx is not decoded as a container; a successful run checks it below through
        // check_packed_image.
        if (bytes == decodes_to_image && name == "nk.nbx") {
            EXPECT_EQ(result.status, 0) << "nk.nbx is only unpacked after a successful run";
            continue;
        }
        if (bytes == decodes_to_image) {
            const romfold::test::DecodedFile decoded = romfold::test::decode_container_file(dir.file(name));
            ASSERT_TRUE(decoded.ok) << name << ": " << decoded.message;
            EXPECT_TRUE(decoded.image == after.at("nk.tmp")) << name << " does not decode to nk.tmp";
            continue;
        }
        EXPECT_TRUE(found->second == bytes)
            << name << " differs: " << found->second.size() << " bytes, expected " << bytes.size();
    }
    // Any file the run left that was neither an input nor expected fails the case.
    for (const auto& entry : after) {
        EXPECT_TRUE(expected.count(entry.first) == 1) << entry.first << " was not expected";
    }
    if (result.status == 0 && after.count("nk.nbx") == 1) {  // a success that packed (not --help)
        // Whether a splash was given is judged by the output line that reports its size.
        check_packed_image(dir, after, before,
                           out.find("Splash screen " + dir.path() + native("/splash.tss is ")) != std::string::npos);
    }
}

}  // namespace romfold::test
