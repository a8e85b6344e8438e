/*
 * Shared encoder-test helpers. `encode` runs FoldEncode into a heap buffer of the given capacity.
 * Three generators build inputs from a small xorshift `Rng` seeded with the caller's seed plus a
 * constant of their own. `list_items` walks a block's flag words and tokens to recover its items,
 * which `item_at` and `expect_match_at` then search. `hash_colliders` finds triples by brute force
 * over all three-byte values.
 */
#include "encoder_test_support.h"

#include <cstring>

#include "encoder/byte_hash_tables.h"

namespace romfold::test {

Encoded encode(EncoderHandle* handle, const Bytes& input, std::int32_t capacity) {
    // A negative capacity means "the input's own size".
    if (capacity < 0) capacity = static_cast<std::int32_t>(input.size());
    // Allocates at least one byte, so a zero capacity still passes a valid pointer.
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity > 0 ? capacity : 1]);
    Encoded encoded;
    encoded.result = FoldEncode(handle, out.get(), capacity, input.data(), static_cast<std::int32_t>(input.size()));
    // Only a positive result below the input length fills `block`; zero, negative or not-smaller
    // results leave it empty.
    if (encoded.result > 0 && encoded.result < static_cast<std::int32_t>(input.size())) {
        encoded.block.assign(out.get(), out.get() + encoded.result);
    }
    return encoded;
}

Encoded encode_at(std::int32_t level, const Bytes& input, std::int32_t capacity) {
    Encoder encoder(level);
    return encode(encoder.handle(), input, capacity);
}

Bytes repeat(const std::string& unit, std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

namespace {

// Xorshift with shifts 13, 17 and 5: a zero state would stay zero forever, so each generator adds
// a constant to its seed.
struct Rng {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

}  // namespace

Bytes text_like(std::size_t size, std::uint32_t seed) {
    static const char* const words[] = {"the ",   "kernel ", "image ",  "segment ", "boot ",  "loader ",
                                        "reads ", "flash ",  "block ",  "of ",      "and ",   "device ",
                                        "a ",     "splash ", "screen ", "build\n",  "size: ", "0x8020 "};
    Rng rng{seed + 77};
    Bytes out;
    while (out.size() < size) {
        const char* w = words[rng.next() % (sizeof words / sizeof words[0])];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    // The last word may run past `size`; the excess is cut off.
    out.resize(size);
    return out;
}

Bytes code_like(std::size_t size, std::uint32_t seed) {
    // 32-bit instruction words from a few opcode patterns with varying
    // register and immediate fields, with pointer tables in between.
    static const std::uint32_t opcodes[] = {0xE59F0000, 0xE1A00000, 0xEB000000, 0xE3A00000, 0xE5900000, 0xE12FFF1E};
    Rng rng{seed + 1234};
    Bytes out;
    while (out.size() < size) {
        std::uint32_t word;
        const std::uint32_t kind = rng.next() % 16;
        if (kind < 12) {
            // An opcode pattern with a 0–3 field at bits 12–13 and a 0–63 field in the low six
            // bits.
            word = opcodes[rng.next() % 6] | ((rng.next() % 4) << 12) | (rng.next() % 64);
        } else if (kind < 15) {
            // Pointer-like words: 0x80200000 plus a multiple of 4 below 16384.
            word = 0x80200000u + (rng.next() % 4096) * 4;
        } else {
            word = 0;
        }
        append_le32(out, word);
    }
    out.resize(size);
    return out;
}

Bytes runs(std::size_t size, std::uint32_t seed) {
    Rng rng{seed + 99};
    Bytes out;
    while (out.size() < size) {
        // About one run in three is zeros; otherwise the value is the low byte of a fresh draw.
        const std::uint8_t value = static_cast<std::uint8_t>(rng.next() % 3 == 0 ? 0 : rng.next());
        const std::size_t length = 1 + rng.next() % 300;
        out.insert(out.end(), length, value);
    }
    out.resize(size);
    return out;
}

std::vector<Item> list_items(const Bytes& block, std::uint32_t in_len) {
    std::vector<Item> items;
    std::size_t at = 0;
    std::uint32_t produced = 0;
    std::int64_t held_nibble = -1;
    // Stops once `in_len` bytes are produced or no whole flag word is left.
    while (produced < in_len && at + 4 <= block.size()) {
        const std::uint32_t flags = load_le32(block, at);
        at += 4;
        // Bits are taken from 31 down, and the loop may stop mid-word at the end of the input. For
        // example, flag word 0x0FFFFFFF gives four literals and then a match.
        for (int bit = 31; bit >= 0 && produced < in_len; --bit) {
            Item item{produced, ((flags >> bit) & 1) != 0, 0, 0, 0};
            if (!item.is_match) {
                item.literal = block.at(at++);
                produced += 1;
            } else {
                const std::uint32_t token = load_le16(block, at);
                at += 2;
                // Offset is the upper 13 bits plus 1 (1 to 8192); length is the low 3 bits plus 3.
                // Token 0x0012 is offset 3, length 5.
                item.offset = (token >> 3) + 1;
                item.length = (token & 7) + 3;
                // Length code 7 means the length continues in a half-byte.
                if ((token & 7) == 7) {
                    std::uint32_t nibble;
                    // The first long match opens a new byte and uses its low half; `held_nibble`
                    // remembers that byte so the next long match uses its high half.
                    if (held_nibble < 0) {
                        held_nibble = static_cast<std::int64_t>(at);
                        nibble = block.at(at++) & 15;
                    } else {
                        nibble = block.at(static_cast<std::size_t>(held_nibble)) >> 4;
                        held_nibble = -1;
                    }
                    item.length = nibble + 10;
                    // Nibble 15 escapes to an extra byte (25–279), and byte 255 escapes to a
                    // 16-bit length plus 3. For example, token 17 00, nibble 0F, extra FF and D9
                    // 01 give offset 3, length 476.
                    if (nibble == 15) {
                        const std::uint32_t extra = block.at(at++);
                        item.length = extra + 25;
                        if (extra == 255) {
                            item.length = load_le16(block, at) + 3;
                            at += 2;
                        }
                    }
                }
                produced += item.length;
            }
            items.push_back(item);
        }
    }
    return items;
}

// A linear search; null when `position` falls inside a match.
const Item* item_at(const std::vector<Item>& items, std::uint32_t position) {
    for (const Item& item : items) {
        if (item.position == position) return &item;
    }
    return nullptr;
}

void expect_match_at(const std::vector<Item>& items, std::uint32_t position, std::uint32_t offset,
                     std::uint32_t length) {
    SCOPED_TRACE("the item at " + std::to_string(position));
    const Item* item = item_at(items, position);
    // On failure, ASSERT_NE returns from this function before `item` is dereferenced.
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->is_match);
    EXPECT_EQ(item->offset, offset);
    EXPECT_EQ(item->length, length);
}

std::string level_name(std::int32_t level) {
    // Negative levels are spelled out with "Minus" because gtest test names allow only letters,
    // digits and underscores.
    return level < 0 ? "LevelMinus" + std::to_string(-level) : "Level" + std::to_string(level);
}

std::string level_param_name(const ::testing::TestParamInfo<std::int32_t>& info) { return level_name(info.param); }

std::vector<Bytes> hash_colliders(const Bytes& triple, std::size_t count) {
    using encoder::three_byte_hash;
    const std::uint32_t wanted = three_byte_hash(triple.data());
    std::vector<Bytes> found;
    // Tries every triple in ascending order, first byte most significant, and stops after `count`
    // finds. It may return fewer if the hash has fewer colliders.
    for (std::uint32_t v = 0; v < (1u << 24) && found.size() < count; ++v) {
        const Bytes candidate{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                              static_cast<std::uint8_t>(v)};
        if (candidate != triple && three_byte_hash(candidate.data()) == wanted) found.push_back(candidate);
    }
    return found;
}

}  // namespace romfold::test
