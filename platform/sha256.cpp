#include "platform/sha256.h"

#ifdef _WIN32
#include "platform/utf8_paths.h"  // windows.h, which bcrypt.h needs first
// After windows.h.
#include <bcrypt.h>
#else
#include <nettle/sha2.h>

#include <new>
#endif

namespace romfold {

#ifdef _WIN32

// The hash object's memory is left to CNG (a null buffer), which every
// version since Windows 7 accepts. CNG takes a length as a ULONG, so longer
// runs go in pieces.
Sha256::Sha256() {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return;
    algorithm_ = algorithm;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) return;
    hash_ = hash;
    ok_ = true;
}

Sha256::~Sha256() {
    if (hash_ != nullptr) ::BCryptDestroyHash(hash_);
    if (algorithm_ != nullptr) ::BCryptCloseAlgorithmProvider(algorithm_, 0);
}

void Sha256::update(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t largest_piece = 1u << 30;
    while (ok_ && size != 0) {
        const std::size_t piece = size < largest_piece ? size : largest_piece;
        // CNG takes the input through a non-const pointer but does not write it.
        ok_ = BCRYPT_SUCCESS(::BCryptHashData(hash_, const_cast<PUCHAR>(bytes), static_cast<ULONG>(piece), 0));
        bytes += piece;
        size -= piece;
    }
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    if (ok_) ok_ = BCRYPT_SUCCESS(::BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0));
    return digest;
}

#else

namespace {

sha256_ctx* context(unsigned char* bytes) { return std::launder(reinterpret_cast<sha256_ctx*>(bytes)); }

}  // namespace

Sha256::Sha256() {
    static_assert(sizeof(sha256_ctx) <= context_size && alignof(sha256_ctx) <= context_alignment,
                  "nettle's sha256_ctx no longer fits the bytes that Sha256 keeps for it");
    ::new (static_cast<void*>(context_)) sha256_ctx;
    sha256_init(context(context_));
    ok_ = true;
}

Sha256::~Sha256() = default;

void Sha256::update(const std::uint8_t* bytes, std::size_t size) { sha256_update(context(context_), size, bytes); }

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    sha256_digest(context(context_), digest.size(), digest.data());
    return digest;
}

#endif

std::string sha256_hex(const Sha256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

}  // namespace romfold
