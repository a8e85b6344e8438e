// The exact reference for the smallest encoding of a block: a shortest path
// over every parse that the block format allows under the encoder's
// structural rules, written plainly and slowly, so that a fast encoder can be
// held to it. See reference_parse.cpp for the method and the accounting.
//
// Uses nothing but the standard library, so that a program outside the tests
// (bench/reference_sizes) can build it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tests/support/bytes.h"

namespace romfold::test {

// The structural rules that every parse keeps. The defaults are the
// encoder's; the tests of the reference relax them to reach small cases.
struct ParseRules {
    std::uint32_t window = 8191;     // a match's source lies 1..window bytes back
    std::uint32_t literal_tail = 8;  // no match starts in the block's last literal_tail bytes
};

// One item of a parse, at input position `position`: a literal (length 1,
// offset 0) or a match of `length` bytes (3 or more) copied from `offset`
// bytes back.
struct ParseItem {
    std::uint32_t position = 0;
    std::uint32_t length = 1;
    std::uint32_t offset = 0;

    bool is_match() const { return offset != 0; }
    friend bool operator==(const ParseItem&, const ParseItem&) = default;
};

// The cost of items in bits. A literal: its byte and its flag bit. A match:
// its 16-bit token and its flag bit; from length 10 on the half-byte, which
// costs a whole byte when none is pending (the byte is appended and becomes
// pending) and nothing when one is (it fills that byte, none is pending
// after); from length 25 on the byte E; from 280 on two more bytes.
inline constexpr std::uint32_t literal_bits = 9;

struct MatchBits {
    std::uint32_t bits;
    bool pending_after;  // whether a half-byte byte is pending after the match
};

MatchBits match_bits(std::uint32_t length, bool pending_before);

// The longest match at every position of `block` (length 0 where none of 1
// byte or more exists): the largest length at which the bytes from the
// position equal those `offset` bytes back, for an offset of 1..window,
// running at most to the block's end; of equal lengths, the nearest source.
// Lengths below 3 are reported too; no match of them is ever written.
struct LongestMatch {
    std::uint32_t length = 0;
    std::uint32_t offset = 0;
};
std::vector<LongestMatch> longest_matches(std::span<const std::uint8_t> block, std::uint32_t window);

// The shortest parse of a block: its cost in bits (one flag bit per item,
// half-bytes counted exactly; the rounding of the last flag word is not
// counted), the items of one parse of that cost, and those items written as
// a compressed block.
struct ReferenceParse {
    std::uint32_t bits = 0;
    std::vector<ParseItem> items;
    Bytes block;
};
ReferenceParse reference_parse(std::span<const std::uint8_t> block, const ParseRules& rules = {});

// Writes `items` (which must cover `input` in order) as a compressed block:
// flag words of 32 items, literal bytes, match tokens, shared half-byte
// bytes and long-length bytes. Checks nothing: a wrong item list gives a
// wrong block.
Bytes write_block(std::span<const std::uint8_t> input, const std::vector<ParseItem>& items);

// The stored rule of every compression call: the capacity is lowered to
// in_len - 1 when it is in_len or more, and a block is compressed only when
// that capacity is at least 32 and its encoding is smaller than it.
bool is_compressed(std::uint32_t in_len, std::uint32_t encoded_size, std::uint32_t capacity = 65536);

// The size of a block container, record by record as the container stores
// them: the 8-byte header; for each block its block word, the last block's
// size word, then its compressed data padded with zeros to a multiple of 4,
// or its input bytes unpadded when it is stored.
struct ContainerTally {
    std::uint64_t bytes = 8;
    std::uint64_t blocks = 0;
    std::uint64_t stored_blocks = 0;

    // A block of `in_len` bytes whose encoding takes `encoded_size` bytes;
    // stored when the stored rule (capacity 65536) says so.
    void add_block(std::uint32_t in_len, std::uint32_t encoded_size, bool is_last);
};

// The container of `image` cut into 65536-byte blocks, the encoding of each
// taking encoded_size(block) bytes (the block's length or more when it does
// not compress). `progress`, when given, is called before each block with
// the block's number and the number of blocks.
using EncodedSize = std::function<std::uint32_t(std::span<const std::uint8_t> block)>;
using BlockProgress = std::function<void(std::size_t block, std::size_t blocks)>;
ContainerTally tally_container(std::span<const std::uint8_t> image, const EncodedSize& encoded_size,
                               const BlockProgress& progress = {});

// The container of `image` with every block encoded by the reference parse.
ContainerTally reference_container(std::span<const std::uint8_t> image, const BlockProgress& progress = {});

}  // namespace romfold::test
