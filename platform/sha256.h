// SHA-256 from a maintained implementation rather than one of the project's
// own: on Windows the system's CNG (bcrypt.dll), so that the programs keep
// importing only system DLLs; elsewhere nettle's. One interface for both,
// fed piece by piece, so that a digest of a whole image never needs the
// image in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace romfold {

inline constexpr std::size_t sha256_size = 32;
using Sha256Digest = std::array<std::uint8_t, sha256_size>;

// One running digest. Construct it, check ok(), then update() with the bytes
// in order and finish() once.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False when the system gave no SHA-256 (only the Windows provider can
    // refuse); update() and finish() then do nothing.
    bool ok() const { return ok_; }

    void update(const std::uint8_t* bytes, std::size_t size);

    // The digest of every byte given; no update() may follow.
    Sha256Digest finish();

private:
    bool ok_ = false;
#ifdef _WIN32
    void* algorithm_ = nullptr;  // a BCRYPT_ALG_HANDLE
    void* hash_ = nullptr;       // a BCRYPT_HASH_HANDLE, whose memory CNG keeps itself
#else
    // nettle's struct sha256_ctx, which its header declares; kept here as
    // bytes so that users of this header need no nettle header. Its size and
    // alignment are checked against the real type where it is used.
    static constexpr std::size_t context_size = 112;
    static constexpr std::size_t context_alignment = 8;
    alignas(context_alignment) unsigned char context_[context_size];
#endif
};

// The digest in lowercase hexadecimal, as sha256sum prints it.
std::string sha256_hex(const Sha256Digest& digest);

}  // namespace romfold
