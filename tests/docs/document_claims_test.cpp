// The documents' claims that can drift from the code unnoticed, checked
// against the tools themselves: the runs the pages quote, the splash header's
// fields as the manual page gives them, what a failed run leaves, and the
// links between the pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/decoded_file.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace romfold::test {
namespace {

namespace fs = std::filesystem;

const std::string source_tree = ROMFOLD_SOURCE_DIR;

std::string read_text(const std::string& path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The Markdown pages a reader follows: the README, doc/ and the benchmark
// pages, as paths relative to the source tree.
std::vector<std::string> markdown_pages() {
    std::vector<std::string> pages;
    for (const char* folder : {"", "doc", "bench"}) {
        const fs::path path = utf8_path(source_tree + "/" + folder);
        if (!fs::is_directory(path)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
            if (entry.path().extension() == ".md") {
                pages.push_back((fs::path(folder) / entry.path().filename()).generic_string());
            }
        }
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

// A block of a page that a comment "<!-- checked: the output of PROGRAM
// ARGUMENTS [in DIRECTORY] -->" right before its fence says is a run's output.
struct QuotedRun {
    std::string page;
    std::size_t line = 0;  // of the comment
    std::string program;   // "romfold" or "romfold-check"
    std::vector<std::string> arguments;
    std::string directory;  // where it runs, relative to the scratch tree; "" for its top
    std::string output;     // the block's lines but those of the commands ("$ ..."), each ended in "\n"
};

std::vector<QuotedRun> quoted_runs() {
    const std::string marker = "<!-- checked: the output of ";
    std::vector<QuotedRun> runs;
    for (const std::string& page : markdown_pages()) {
        const std::vector<std::string> lines = lines_of(read_text(source_tree + "/" + page));
        for (std::size_t n = 0; n < lines.size(); ++n) {
            if (lines[n].rfind(marker, 0) != 0) continue;
            QuotedRun run;
            run.page = page;
            run.line = n + 1;
            std::string command = lines[n].substr(marker.size());
            command = command.substr(0, command.find(" -->"));
            const std::size_t in = command.find(" in ");
            if (in != std::string::npos) {
                run.directory = command.substr(in + 4);
                command.resize(in);
            }
            std::istringstream words(command);
            words >> run.program;
            for (std::string word; words >> word;) run.arguments.push_back(word);
            for (std::size_t k = n + 2; k < lines.size() && lines[k] != "```"; ++k) {
                if (lines[k].rfind("$ ", 0) != 0) run.output += lines[k] + "\n";
            }
            runs.push_back(run);
        }
    }
    return runs;
}

// A copy of the sample at build/demo/release, where scripts/demo.sh puts it.
std::string copy_sample(const ScratchDir& dir) {
    dir.make_directory("build");
    dir.make_directory("build/demo");
    fs::copy(ROMFOLD_SAMPLE_DIR, utf8_path(dir.file("build/demo/release")));
    return dir.file("build/demo/release");
}

// The README's run, the smallest mode's, romfold-check's: each page that
// quotes what a tool prints on the sample shows exactly that, but for the
// line ends that a page cannot show (and on Windows the separator the tool
// puts between the directory and a file name).
TEST(QuotedOutput, IsWhatTheToolPrintsOnTheSample) {
    const std::vector<QuotedRun> runs = quoted_runs();
    ASSERT_FALSE(runs.empty()) << "no page quotes a run";
    for (const QuotedRun& run : runs) {
        SCOPED_TRACE(run.page + ":" + std::to_string(run.line));
        ScratchDir dir;
        const std::string release = copy_sample(dir);
        std::string expected = run.output;
        ProgramResult result;
        if (run.program == "romfold") {
            result = run_program(ROMFOLD_BIN, run.arguments, dir.path());
            // "build/demo/release/nk.bin": the argument as typed, then the
            // platform's separator.
            for (std::size_t at = 0; (at = expected.find("release/", at)) != std::string::npos; ++at) {
                expected.replace(at, 8, native("release/"));
            }
        } else if (run.program == "romfold-check") {
            // After scripts/demo.sh, which packs the sample first.
            ASSERT_EQ(run_program(ROMFOLD_BIN, {release}, dir.path()).status, 0);
            result = run_program(ROMFOLD_CHECK_BIN, run.arguments, dir.file(run.directory));
        } else {
            FAIL() << "no such tool: " << run.program;
        }
        EXPECT_EQ(result.status, 0) << result.err;
        std::string shown = result.out;
        shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
        if (!shown.empty() && shown.back() != '\n') shown += '\n';
        EXPECT_EQ(shown, expected);
    }
}

// The table of the splash header's fields in man/romfold.1, as rows of
// offset, size and "field: value".
struct HeaderField {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::string value;  // the text after the field's name and ": "
};

std::map<std::string, HeaderField> splash_fields_in_manual_page() {
    const std::vector<std::string> lines = lines_of(read_text(source_tree + "/man/romfold.1"));
    std::map<std::string, HeaderField> fields;
    auto heading = std::find(lines.begin(), lines.end(), "offset  size  field");
    if (heading == lines.end()) return fields;
    for (auto line = heading + 1; line != lines.end() && *line != ".fi"; ++line) {
        std::istringstream words(*line);
        HeaderField field;
        std::string size;
        if (!(words >> field.offset >> size)) continue;
        field.size = static_cast<std::uint32_t>(std::strtoul(size.c_str(), nullptr, 10));
        std::string rest;
        std::getline(words >> std::ws, rest);
        const std::size_t colon = rest.find(": ");
        if (colon == std::string::npos) continue;
        field.value = rest.substr(colon + 2);
        fields[rest.substr(0, colon)] = field;
    }
    return fields;
}

// A splash screen written from the manual page alone, field by field at the
// offsets it gives, is one that romfold takes: a user need not copy the
// sample's header.
TEST(ManualPage, SplashHeaderFieldsAreWhereRomfoldReadsThem) {
    const std::map<std::string, HeaderField> fields = splash_fields_in_manual_page();
    struct Wanted {
        const char* name;
        std::uint32_t size;
        std::uint32_t value;  // what the test writes there
        const char* documented;
    };
    const std::int32_t width = 8, height = 4;
    const Wanted wanted[] = {
        {"type, first byte", 1, 'T', "T"},
        {"type, second byte", 1, 'D', "D"},
        {"pixel data offset, unsigned", 4, 138, "138"},
        {"width W, signed", 4, width, "0 to 1920"},
        {"height H, signed", 4, height, "0 to 1080"},
        {"bits per pixel, unsigned", 2, 16, "16"},
        {"compression, unsigned", 4, 3, "3 (bit fields)"},
        {"the pixels", 0, 0, "H rows of W, the bottom row first"},
    };
    Bytes splash(138, 0);
    std::uint32_t pixels_at = 0;
    for (const Wanted& field : wanted) {
        SCOPED_TRACE(field.name);
        const auto found = fields.find(field.name);
        ASSERT_NE(found, fields.end()) << "man/romfold.1 does not give this field's offset";
        EXPECT_EQ(found->second.value, field.documented);
        if (field.size == 0) {
            pixels_at = found->second.offset;
            continue;
        }
        ASSERT_EQ(found->second.size, field.size);
        ASSERT_LE(found->second.offset + field.size, splash.size());
        for (std::uint32_t k = 0; k < field.size; ++k) {
            splash[found->second.offset + k] = static_cast<std::uint8_t>(field.value >> (8 * k));
        }
    }
    ASSERT_EQ(pixels_at, splash.size());
    Bytes pixels;
    for (int k = 0; k < 2 * width * height; ++k) pixels.push_back(static_cast<std::uint8_t>(k * 7));
    splash.insert(splash.end(), pixels.begin(), pixels.end());

    ScratchDir dir;
    const std::string release = copy_sample(dir);
    write_file(release + "/splash.tss", splash);
    const ProgramResult result = run_program(ROMFOLD_BIN, {release}, dir.path());
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("splash.tss is 8x4 pixels, 76 bytes."), std::string::npos) << result.out;
    const DecodedFile packed = decode_packed_image_file(release + "/nk.nbx");
    ASSERT_TRUE(packed.ok) << packed.message;
    EXPECT_TRUE(packed.pixels == pixels);
}

// A page's text with its markup taken out and every run of white space one
// space: Markdown's emphasis and code marks, and roff's font macros at the
// start of a line.
std::string plain_text(const std::string& page) {
    std::string text;
    for (std::string line : lines_of(read_text(source_tree + "/" + page))) {
        if (line.rfind(".", 0) == 0) {
            const std::size_t space = line.find(' ');
            line = space == std::string::npos ? "" : line.substr(space + 1);
        }
        text += line + " ";
    }
    std::string plain;
    for (const char c : text) {
        if (c == '*' || c == '`') continue;
        if (std::isspace(static_cast<unsigned char>(c)) && !plain.empty() && plain.back() == ' ') continue;
        plain += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    }
    return plain;
}

// A run that fails leaves the nk.nbx of an earlier run, whole and valid, so
// that only the status tells whether this run wrote it; the README, the
// manual page and the Windows readme say so.
TEST(FailedRerun, LeavesTheEarlierImageAndTheDocumentsSaySo) {
    ScratchDir dir;
    const std::string release = copy_sample(dir);
    ASSERT_EQ(run_program(ROMFOLD_BIN, {release}, dir.path()).status, 0);
    const Bytes earlier = read_file(release + "/nk.nbx");

    fs::remove(utf8_path(release + "/nk.nb1"));
    const ProgramResult rerun = run_program(ROMFOLD_BIN, {release}, dir.path());
    EXPECT_EQ(rerun.status, 255);
    EXPECT_TRUE(read_file(release + "/nk.nbx") == earlier);
    EXPECT_TRUE(decode_packed_image_file(release + "/nk.nbx").ok);

    for (const char* page : {"README.md", "man/romfold.1", "packaging/README-windows.txt"}) {
        EXPECT_NE(plain_text(page).find("Only status 0 means that this run wrote nk.nbx"), std::string::npos)
            << page << " does not say that only status 0 means that this run wrote nk.nbx";
    }
}

// The anchor a heading gets on the page: lower case, spaces as hyphens, and
// no punctuation but hyphens and underscores.
std::string heading_anchor(const std::string& heading) {
    std::string anchor;
    for (const char c : heading) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || byte >= 0x80) {
            anchor += static_cast<char>(std::tolower(byte));
        } else if (c == ' ') {
            anchor += '-';
        }
    }
    return anchor;
}

std::set<std::string> anchors_of(const std::string& path) {
    std::set<std::string> anchors;
    for (const std::string& line : lines_of(read_text(path))) {
        const std::size_t hashes = line.find_first_not_of('#');
        if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') continue;
        anchors.insert(heading_anchor(line.substr(hashes + 1)));
    }
    return anchors;
}

// Every relative link of every page leads to a file of the tree, and to a
// heading of it where it names one.
TEST(Markdown, RelativeLinksLeadToFilesAndHeadings) {
    for (const std::string& page : markdown_pages()) {
        const std::string text = read_text(source_tree + "/" + page);
        const fs::path folder = fs::path(page).parent_path();
        for (std::size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
            const std::size_t end = text.find(')', at);
            ASSERT_NE(end, std::string::npos);
            const std::string link = text.substr(at + 2, end - at - 2);
            if (link.find("://") != std::string::npos || link.rfind("mailto:", 0) == 0) continue;
            SCOPED_TRACE(page + ": (" + link + ")");
            const std::size_t hash = link.find('#');
            const std::string file = link.substr(0, hash);
            const std::string target = file.empty() ? page : (folder / file).lexically_normal().generic_string();
            ASSERT_TRUE(fs::exists(utf8_path(source_tree + "/" + target))) << "no such file: " << target;
            if (hash != std::string::npos) {
                EXPECT_EQ(anchors_of(source_tree + "/" + target).count(link.substr(hash + 1)), 1u)
                    << "no such heading in " << target;
            }
        }
    }
}

}  // namespace
}  // namespace romfold::test
