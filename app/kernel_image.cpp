#include "app/kernel_image.h"

#include <cstdio>
#include <cstring>

#include "app/release_paths.h"
#include "container/file_access.h"
#include "container/owned_stream.h"
#include "container/stream_ops.h"
#include "encoder/byte_order.h"
#include "platform/system_error.h"

namespace romfold {
namespace {

constexpr std::size_t signature_size = sizeof(kernel_signature) - 1;

// Reads one little-endian 32-bit field; false when fewer than 4 bytes arrive.
bool read_le32(std::FILE* stream, std::uint32_t* value) {
    std::uint8_t bytes[4];
    if (stream_read(bytes, sizeof bytes, stream) != sizeof bytes) {
        return false;
    }
    *value = load_le32(bytes);
    return true;
}

}  // namespace

int check_kernel_image(const std::string& kernel_image_path, std::uint32_t* image_length) {
    const char* path = kernel_image_path.c_str();
    std::FILE* opened = nullptr;
    std::uint32_t file_size = 0;  // only the header is read; the size is not needed
    if (OpenForReading(path, &opened, &file_size) != open_ok) {
        std::printf("Error opening %s.\r\n", path);
        return -1;
    }
    OwnedStream stream(opened);

    std::uint8_t signature[signature_size];
    if (stream_read(signature, signature_size, stream.get()) != signature_size) {
        return fail_on_file("Error reading %s signature.\r\n", path);
    }
    if (std::memcmp(signature, kernel_signature, signature_size) != 0) {
        std::printf("%s has an invalid signature.\r\n", path);
        return -1;
    }

    std::uint32_t base_address = 0;
    std::uint32_t length = 0;
    if (!read_le32(stream.get(), &base_address) || !read_le32(stream.get(), &length)) {
        return fail_on_file("Error reading from %s.\r\n", path);
    }
    // The header is all we need; the file is closed before the address is
    // judged. A file that was only read has nothing to lose at its close.
    stream.close();

    if (base_address != kernel_base_address) {
        std::printf("Only base address 0x80200000 is supported. File %s has base address %08x.\r\n", path,
                    static_cast<unsigned>(base_address));
        return -1;
    }

    // The length is reported as a signed number, so 2 GB and more shows negative.
    std::printf("Image in %s is %dbytes\r\n", path, static_cast<int>(length));
    *image_length = length;
    return 0;
}

int merge_segments(const std::string& directory, const std::string& merged_image_path, std::uint32_t image_length) {
    // Owners are destroyed last first: a failure closes, after its message,
    // nk.tmp and then the segment.
    struct {
        OwnedStream segment;
        OwnedStream merged;
    } streams;
    const char* merged_path = merged_image_path.c_str();
    std::FILE* opened = nullptr;
    if (OpenForWriting(merged_path, &opened) != open_ok) {
        std::printf("Error creating %s.\r\n", merged_path);
        return -1;
    }
    streams.merged = OwnedStream(opened);

    std::uint32_t merged_bytes = 0;
    for (int number = 0; merged_bytes < image_length; ++number) {
        const std::string segment_name = segment_path(directory, number);
        const char* segment_path_text = segment_name.c_str();
        std::printf("Merging %s.\r\n", segment_path_text);

        std::uint32_t remaining = 0;
        if (OpenForReading(segment_path_text, &opened, &remaining) != open_ok) {
            std::printf("Error opening %s.\r\n", segment_path_text);
            return -1;
        }
        streams.segment = OwnedStream(opened);

        // The segment's bytes up to the image length; the rest is not needed.
        const std::uint32_t needed = image_length - merged_bytes;
        const std::uint32_t take = remaining < needed ? remaining : needed;
        switch (stream_copy(streams.segment.get(), streams.merged.get(), take)) {
            case CopyResult::read_short: return fail_on_file("Error reading from %s.\r\n", segment_path_text);
            case CopyResult::write_short: return fail_on_file("Error writing to %s.\r\n", merged_path);
            case CopyResult::ok: break;
        }
        merged_bytes += take;
        streams.segment.close();
    }

    // Buffered bytes may only meet a full disk here, so the flush and the close
    // are both checked: a merge that did not reach the disk is not a success.
    if (stream_flush(streams.merged.get()) != 0) {
        const std::string reason = system_error_text();
        streams.merged.close();
        std::printf("Error writing to %s.\r\n", merged_path);
        report_reason(merged_path, reason);
        return -1;
    }
    if (streams.merged.close() != 0) return fail_on_file("Error writing to %s.\r\n", merged_path);
    return 0;
}

}  // namespace romfold
