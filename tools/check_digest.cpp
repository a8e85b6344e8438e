/*
 * Parses SHA-256 digests written as 64 hex digits or as one sha256sum line, decides what a
 * --compare value names, and hashes the decoded image as its blocks arrive. compare_target first
 * tries the value as digits, then as a small regular file holding one sha256sum line, and
 * otherwise leaves it as an image path. ImageDigest works as a CheckObserver: begin checks that a
 * hash is available, block feeds each block's bytes, and end finishes the hash, keeps its hex and
 * compares it with the digest given to expect, which has to be called before end to count.
 */
#include "tools/check_digest.h"

#include <utility>

#include "platform/file_system.h"
#include "tools/input_file.h"

namespace romfold::check {

namespace {

// The largest file that is read to see whether it is a sha256sum line: the
// digest, its separator, a name as long as a path may be, and a line end.
constexpr std::uint64_t largest_digest_file = 64 + 2 + 4096 + 2;

// Gives 0 to 15 for one hex digit of either case, and -1 for any other character, which the caller
// takes as a failed parse.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool parse_sha256(std::string_view text, Sha256Digest& digest) {
    // The text must be exactly twice the digest's byte count, so a longer or shorter value is
    // refused before any digit is read.
    if (text.size() != 2 * digest.size()) return false;
    // Digits are decoded into a local copy so that digest stays unchanged when a later digit turns
    // out bad.
    Sha256Digest parsed{};
    for (size_t i = 0; i < parsed.size(); ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // The first digit is the high nibble: "a7" gives 10 << 4 | 7, the byte 0xA7.
        parsed[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    digest = parsed;
    return true;
}

bool parse_sha256sum_line(std::string_view text, Sha256Digest& digest) {
    if (!text.empty() && text.front() == '\\') text.remove_prefix(1);
    // The line end, and nothing after it.
    if (text.empty() || text.back() != '\n') return false;
    text.remove_suffix(1);
    // A "\r" before the final "\n" is dropped so that a CRLF file parses; any newline still left
    // means more than one line, which is refused.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.find('\n') != std::string_view::npos) return false;
    // "<64 hex>", a space, " " (text) or "*" (binary), and a name.
    constexpr size_t name_at = 64 + 2;
    // The size must exceed 66, so "<64 hex>  " with an empty name fails as well as a wrong
    // separator.
    if (text.size() <= name_at || text[64] != ' ' || (text[65] != ' ' && text[65] != '*')) return false;
    return parse_sha256(text.substr(0, 64), digest);
}

CompareTarget compare_target(const std::string& value) {
    CompareTarget target;
    if (parse_sha256(value, target.digest)) {
        target.is_digest = true;
        return target;
    }
    // The path is set before the file is read, so every early return below leaves the value to be
    // treated as an image.
    target.image_path = value;
    InputFile file;
    // A value that is not a regular file, cannot be opened, or is larger than one sha256sum line
    // can be is kept as an image path without being read.
    if (path_kind(value) != PathKind::regular || !file.open(value) || file.size() > largest_digest_file) return target;
    std::string text(size_t(file.size()), '\0');
    std::string message;
    if (!read_exactly(file.get(), reinterpret_cast<std::uint8_t*>(text.data()), text.size(), 0, message)) {
        return target;  // read again, and reported, as an image
    }
    if (parse_sha256sum_line(text, target.digest)) {
        target.is_digest = true;
        target.digest_file = value;
        // The path is cleared so that only the digest fields describe a target that turned out to
        // be a digest.
        target.image_path.clear();
    }
    return target;
}

void ImageDigest::expect(const Sha256Digest& digest, std::string from) {
    expecting_ = true;
    expected_ = digest;
    expected_from_ = std::move(from);
}

bool ImageDigest::begin(const CheckSummary&, CheckError& error) {
    // The check fails here, before any block is hashed, when the hash reports that it cannot run.
    if (sha256_.ok()) return true;
    error = CheckError{status_error, file_, std::nullopt, "cannot compute a SHA-256: the system offers none"};
    return false;
}

bool ImageDigest::block(const ContainerBlock& block, CheckError&) {
    sha256_.update(block.bytes, block.size);
    return true;
}

bool ImageDigest::end(const CheckSummary&, CheckError& error) {
    const Sha256Digest digest = sha256_.finish();
    if (!sha256_.ok()) {
        error = CheckError{status_error, file_, std::nullopt, "cannot compute a SHA-256: the system's hash failed"};
        return false;
    }
    // The hex is kept before the comparison, so hex() gives the digest even when the comparison
    // fails.
    hex_ = sha256_hex(digest);
    // With nothing expected, any digest passes.
    if (!expecting_ || digest == expected_) return true;
    const std::string given = expected_from_.empty() ? "as given" : "as in " + expected_from_;
    error = CheckError{status_invalid, file_, std::nullopt,
                       "the decoded image's SHA-256 is " + hex_ + ", not " + sha256_hex(expected_) + " " + given +
                           " (a digest cannot tell at which offset the images differ)"};
    return false;
}

}  // namespace romfold::check
