/*
 * Checks a compressed block against the format's structural rules by reading it once, front to
 * back, and recording each item it reads. BlockReader reads a 32-bit flag word and then, for each
 * bit from the most significant down, reads a literal (one byte) or a match (a 16-bit token with
 * optional length bytes), advancing a byte cursor and the count of bytes produced. The first
 * broken rule stops the reading, and the report returns with that fault, its offset and the items
 * read before it. Two long matches share one half-byte length byte, so the reader remembers where
 * an unpaired one lies. fault_name turns each fault into text for test messages.
 */
#include "tests/support/block_rules.h"

namespace romfold::test {

std::string fault_name(BlockFault fault) {
    switch (fault) {
        case BlockFault::none: return "none";
        case BlockFault::cut_off: return "cut off";
        case BlockFault::offset_beyond_window: return "offset beyond the window";
        case BlockFault::before_block_start: return "source before the block's start";
        case BlockFault::match_in_last_bytes: return "match starts in the last bytes";
        case BlockFault::past_block_end: return "match runs past the block's end";
        case BlockFault::long_length_not_shortest: return "long length not in its shortest form";
        case BlockFault::filler_bit_zero: return "filler bit 0";
        case BlockFault::missing_closing_word: return "no closing word";
        case BlockFault::trailing_bytes: return "bytes after the block's end";
        case BlockFault::unpaired_half_byte_set: return "upper half of an unpaired half-byte byte set";
    }
    // Reached only for a value outside the enum's named cases.
    return "unknown";
}

namespace {

// Reads the block front to back; the first fault ends the reading.
class BlockReader {
public:
    BlockReader(std::span<const std::uint8_t> block, std::uint32_t in_len, const ParseRules& rules)
        : block_(block), in_len_(in_len), rules_(rules) {}

    BlockReport read() {
        bool closed = false;  // the uncompressed length was reached inside a flag word
        while (!closed) {
            const std::size_t word_at = at_;
            std::uint32_t flags = 0;
            // Every group of up to 32 items starts with a 4-byte little-endian flag word. If the
            // block ends before a whole word, it is cut off at that word's offset.
            if (!take(4, flags)) return fail(BlockFault::cut_off, word_at);
            report_.flag_words += 1;
            for (int bit = 31; bit >= 0; --bit) {
                const bool is_match = ((flags >> bit) & 1) != 0;
                // Once produced reaches in_len, every remaining bit of the current word is filler
                // and must be 1. The loop then stops after this word.
                if (produced_ == in_len_) {
                    closed = true;
                    if (!is_match) return fail(BlockFault::filler_bit_zero, word_at);
                    continue;
                }
                const std::size_t item_at = at_;
                const BlockFault fault = is_match ? read_match() : read_literal();
                if (fault != BlockFault::none) return fail(fault, item_at);
                // Cost is 8 bits per byte the item added plus its flag bit: 9 for a literal, 17
                // for a short match. A match that fills a pending half-byte byte adds no byte for
                // it.
                report_.bits += static_cast<std::uint32_t>(8 * (at_ - item_at) + 1);
            }
            // Items that end exactly with their group are followed by a word
            // of filler bits only, which the next turn reads.
            if (!closed && produced_ == in_len_ && at_ == block_.size()) {
                return fail(BlockFault::missing_closing_word, at_);
            }
        }
        // After the closing word the cursor must sit exactly at the block's end.
        if (at_ != block_.size()) return fail(BlockFault::trailing_bytes, at_);
        // No match writes the upper four bits of a half-byte byte left unpaired at the end, so
        // they must be 0.
        if (has_pending_ && (block_[half_byte_at_] >> 4) != 0) {
            return fail(BlockFault::unpaired_half_byte_set, half_byte_at_);
        }
        return report_;
    }

private:
    // Reads `count` bytes (1, 2 or 4) as a little-endian value.
    bool take(std::size_t count, std::uint32_t& value) {
        // Subtracting cannot wrap, because at_ only advances after this check and so never passes
        // the block's size.
        if (block_.size() - at_ < count) return false;
        value = 0;
        for (std::size_t i = 0; i < count; ++i) value |= static_cast<std::uint32_t>(block_[at_ + i]) << (8 * i);
        at_ += count;
        return true;
    }

    BlockFault read_literal() {
        std::uint32_t byte = 0;
        if (!take(1, byte)) return BlockFault::cut_off;
        report_.items.push_back({produced_, 1, 0});
        produced_ += 1;
        return BlockFault::none;
    }

    BlockFault read_match() {
        std::uint32_t token = 0;
        if (!take(2, token)) return BlockFault::cut_off;
        // The token's upper 13 bits hold offset - 1 and its lower 3 bits the length code. For
        // example, 0x0015 gives offset 3 and code 5, which is length 8. Code 7 means the length
        // continues.
        const std::uint32_t offset = (token >> 3) + 1;
        std::uint32_t length = (token & 7) + 3;
        if ((token & 7) == 7) {
            std::uint32_t half_byte = 0;
            // The first of two long matches writes the low four bits of a new byte. The second
            // reads the high four bits of that same byte and adds no byte.
            if (has_pending_) {
                half_byte = block_[half_byte_at_] >> 4;
                has_pending_ = false;
            } else {
                half_byte_at_ = at_;
                if (!take(1, half_byte)) return BlockFault::cut_off;
                half_byte &= 15;
                has_pending_ = true;
            }
            // Half-byte values 0 to 14 give lengths 10 to 24. A value of 15 reads one more byte
            // for 25 to 279. If that byte is 255, a 16-bit value follows holding length - 3, so
            // 277 means 280, the smallest length allowed in that form.
            length = half_byte + 10;
            if (half_byte == 15) {
                std::uint32_t extra = 0;
                if (!take(1, extra)) return BlockFault::cut_off;
                length = extra + 25;
                if (extra == 255) {
                    std::uint32_t long_length = 0;
                    if (!take(2, long_length)) return BlockFault::cut_off;
                    length = long_length + 3;
                    if (length < 280) return BlockFault::long_length_not_shortest;
                }
            }
        }
        // The checks run in this order, so a match that breaks several rules reports only the
        // first of them.
        if (offset > rules_.window) return BlockFault::offset_beyond_window;
        if (offset > produced_) return BlockFault::before_block_start;
        // A match may not start in the last literal_tail bytes. With in_len 100 and literal_tail
        // 8, any produced count of 92 or more fails.
        if (std::uint64_t{produced_} + rules_.literal_tail >= in_len_) return BlockFault::match_in_last_bytes;
        if (std::uint64_t{produced_} + length > in_len_) return BlockFault::past_block_end;
        report_.items.push_back({produced_, length, offset});
        produced_ += length;
        return BlockFault::none;
    }

    // Keeps the items read so far, so a test can see where the reading stopped.
    BlockReport fail(BlockFault fault, std::size_t at) {
        report_.fault = fault;
        report_.fault_at = at;
        return report_;
    }

    std::span<const std::uint8_t> block_;
    std::uint32_t in_len_;
    ParseRules rules_;
    BlockReport report_;
    std::size_t at_ = 0;
    std::uint32_t produced_ = 0;
    std::size_t half_byte_at_ = 0;
    bool has_pending_ = false;
};

}  // namespace

BlockReport check_block_rules(std::span<const std::uint8_t> block, std::uint32_t in_len, const ParseRules& rules) {
    return BlockReader(block, in_len, rules).read();
}

}  // namespace romfold::test
