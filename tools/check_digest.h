// The decoded image's SHA-256: the summary gives it, and --compare checks it
// against a digest given in place of an image, so that a station without
// the image itself can still check that this is the image meant. Computed as
// the blocks come, in one pass; the image is never held whole.
#pragma once

#include <string>
#include <string_view>

#include "platform/sha256.h"
#include "tools/check_verify.h"

namespace romfold::check {

// Exactly 64 hexadecimal digits, of either case, into digest.
bool parse_sha256(std::string_view text, Sha256Digest& digest);

// One line as sha256sum writes it, the digest of a file named NAME:
// "<64 hex>  NAME" or "<64 hex> *NAME", perhaps after a "\" (sha256sum's
// mark for an escaped name), ending in "\n" or "\r\n". NAME is not checked:
// the image had another name, or another place, where the line was made.
bool parse_sha256sum_line(std::string_view text, Sha256Digest& digest);

// What the value of --compare names.
struct CompareTarget {
    bool is_digest = false;
    std::string image_path;   // the image file, when it is not a digest
    Sha256Digest digest{};    // the digest, when it is one
    std::string digest_file;  // the file that gave the digest; empty when it was given as digits
};

// A value of exactly 64 hex digits is a digest; a regular file whose whole
// content is one sha256sum line gives its digest; anything else is an image
// file, which the comparer opens (and reports when it cannot). An image file
// named by 64 hex digits is reached as "./NAME".
CompareTarget compare_target(const std::string& value);

// Digests the blocks as they come and, when a digest is expected, fails the
// check at its end if the decoded image has another.
class ImageDigest : public CheckObserver {
public:
    explicit ImageDigest(std::string file) : file_(std::move(file)) {}

    // The digest the image must have; from: the file that gave it, or empty
    // when it was given as digits.
    void expect(const Sha256Digest& digest, std::string from);

    bool begin(const CheckSummary& summary, CheckError& error) override;
    bool block(const ContainerBlock& block, CheckError& error) override;
    bool end(const CheckSummary& summary, CheckError& error) override;

    // The decoded image's digest in lowercase hex, once the check has ended.
    const std::string& hex() const { return hex_; }

private:
    std::string file_;  // the file checked, which the messages name
    Sha256 sha256_;
    bool expecting_ = false;
    Sha256Digest expected_{};
    std::string expected_from_;
    std::string hex_;
};

}  // namespace romfold::check
