// SHA-256 from the system's library: the standard's test vectors, and any
// bytes fed in any pieces give what the tests' own SHA-256 gives for them
// whole.
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/sha256.h"

namespace romfold {
namespace {

// Feeds the bytes to a fresh Sha256 in pieces of `piece` bytes, with the last piece taking what is
// left (10 bytes in pieces of 4 go as 4, 4, 2), and returns the digest as hex. Empty input makes
// no update call at all.
std::string digest_of(const test::Bytes& bytes, size_t piece) {
    Sha256 sha256;
    EXPECT_TRUE(sha256.ok());
    for (size_t at = 0; at < bytes.size(); at += piece) {
        sha256.update(bytes.data() + at, at + piece < bytes.size() ? piece : bytes.size() - at);
    }
    const Sha256Digest digest = sha256.finish();
    EXPECT_TRUE(sha256.ok());
    return sha256_hex(digest);
}

TEST(Sha256, StandardVectors) {
    struct Case {
        const char* name;
        test::Bytes bytes;
        const char* digest;
    };
    const Case cases[] = {
        {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", test::bytes_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", test::bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", test::Bytes(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A piece one byte longer than the input sends it in a single update, or in none when it
        // is empty, so these vectors test the whole-input path.
        EXPECT_EQ(digest_of(c.bytes, c.bytes.size() + 1), c.digest);
    }
}

TEST(Sha256, PiecesMakeNoDifference) {
    // The expected digest comes from the tests' own SHA-256. Pieces of 63, 64 and 65 fall on
    // either side of a 64-byte SHA-256 block, and 1 and 65536 are the extremes.
    const test::Bytes bytes = test::random_bytes(200000, 7);
    const std::string whole = test::sha256_hex(bytes);
    for (const size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{4096}, size_t{65536}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        EXPECT_EQ(digest_of(bytes, piece), whole);
    }
}

}  // namespace
}  // namespace romfold
