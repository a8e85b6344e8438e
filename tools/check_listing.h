// What romfold-check prints about a valid file: the block table of -v,
// printed row by row as the blocks are checked, and the summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/check_verify.h"

namespace romfold::check {

// Prints the table header when the check begins and one row per block.
class BlockTable : public CheckObserver {
public:
    explicit BlockTable(std::FILE* out) : out_(out) {}
    bool begin(const CheckSummary& summary, CheckError& error) override;
    bool block(const ContainerBlock& block, CheckError& error) override;

private:
    std::FILE* out_;
};

// part as a percentage of whole with two decimals ("55.79%"); "-" when whole
// is 0.
std::string percentage(std::uint64_t part, std::uint64_t whole);

// What the decoded image was compared with.
enum class Compared {
    nothing,       // only checked and decoded
    image,         // equal to the image file `reference`
    digest,        // its SHA-256 equal to the one in the file `reference`
    given_digest,  // its SHA-256 equal to the one given on the command line
};

// The summary of a file found well-formed, one line per fact, each ending in
// "\n". Its first line says what was proved: every record is well-formed and
// decoded, and whether the image was compared with the one meant, so that
// it is never read as "this is the right image" when it was not compared.
// image_sha256: the decoded image's digest in lowercase hex.
std::string format_summary(const std::string& path, const CheckSummary& summary, const std::string& image_sha256,
                           Compared compared = Compared::nothing, const std::string& reference = {});

}  // namespace romfold::check
