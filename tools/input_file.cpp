/*
 * Opens a file and measures its size by seeking to its end, and gives seek and read helpers that
 * turn a failed seek or a short read into a message naming the offset.
 */
#include "tools/input_file.h"

#include "platform/file_streams.h"

namespace romfold::check {

InputFile::~InputFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool InputFile::open(const std::string& path) {
    file_ = open_file(path.c_str(), "rb");
    // When a later step fails, file_ stays open, and the destructor closes it.
    if (file_ == nullptr || seek_file(file_, 0, SEEK_END) != 0) return false;
    const std::int64_t end = tell_file(file_);
    if (end < 0) return false;
    size_ = std::uint64_t(end);
    // Rewinds so that the first read starts at offset 0.
    return seek_file(file_, 0, SEEK_SET) == 0;
}

bool seek_to(std::FILE* file, std::uint64_t offset, std::string& message) {
    if (seek_file(file, static_cast<std::int64_t>(offset), SEEK_SET) != 0) {
        message = "cannot seek to offset " + std::to_string(offset);
        return false;
    }
    return true;
}

bool read_exactly(std::FILE* file, std::uint8_t* dst, size_t size, std::uint64_t offset, std::string& message) {
    // A zero size skips fread, so an empty read always succeeds.
    if (size != 0 && std::fread(dst, 1, size, file) != size) {
        message = "read failed at offset " + std::to_string(offset);
        return false;
    }
    return true;
}

}  // namespace romfold::check
