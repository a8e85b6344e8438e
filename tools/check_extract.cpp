/*
 * Writes the decoded image and the splash screen into a directory while the check runs, under
 * temporary names that are given their final names only on commit. begin creates the directory
 * when it is missing, then opens image.bin and, when there is a splash, splash.bmp (with its
 * header written at once) and splash.raw; block appends image bytes and splash_row appends each
 * pixel row. end flushes and closes every open stream, and commit renames each active file and
 * records it in outputs. The calls follow that order, and the destructor removes each file that
 * was never committed, and the directory as well when this run created it and committed nothing.
 */
#include "tools/check_extract.h"

#include <cerrno>
#include <cstring>

#include "encoder/byte_order.h"
#include "platform/file_system.h"
#include "platform/interrupt_cleanup.h"

namespace romfold::check {

namespace {

// Reads errno through strerror, so it has to be called right after the failing call, before
// anything else can change errno.
std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

// Two bytes per pixel, rounded up to a multiple of 4: width 3 gives 6 + 3 = 9, and 9 & ~3 = 8.
std::uint32_t bitmap_row_stride(std::int32_t width) { return (2u * std::uint32_t(width) + 3u) & ~3u; }

std::array<std::uint8_t, bitmap_header_size> bitmap_header(std::int32_t width, std::int32_t height) {
    // Width 3 and height 2 give 8 × 2 = 16 pixel bytes and a file size of 66 + 16 = 82.
    const std::uint32_t pixel_bytes = bitmap_row_stride(width) * std::uint32_t(height);
    std::array<std::uint8_t, bitmap_header_size> h{};
    // File header.
    h[0] = 'B';
    h[1] = 'M';
    store_le32(&h[2], bitmap_header_size + pixel_bytes);  // file size
    store_le32(&h[10], bitmap_header_size);               // pixel data offset
    // Information header; a positive height means bottom-up rows.
    store_le32(&h[14], 40);
    store_le32(&h[18], std::uint32_t(width));
    store_le32(&h[22], std::uint32_t(height));
    store_le16(&h[26], 1);   // planes
    store_le16(&h[28], 16);  // bits per pixel
    store_le32(&h[30], 3);   // bit fields: the masks below give the layout of a pixel
    store_le32(&h[34], pixel_bytes);
    store_le32(&h[38], 2835);  // 72 dots per inch, as pixels per metre
    store_le32(&h[42], 2835);
    // Colour masks: red, green, blue of a 5-6-5 pixel.
    store_le32(&h[54], 0xF800);
    store_le32(&h[58], 0x07E0);
    store_le32(&h[62], 0x001F);
    return h;
}

Extractor::~Extractor() {
    const InterruptHold hold;
    // The three files are handled alike: an open stream is closed, a temporary that is still
    // active is deleted, and its interrupt slot is forgotten.
    for (Pending* file : {&image_, &bitmap_, &raw_}) {
        if (file->stream != nullptr) close_remembered_file(file->interrupt_slot, file->stream);
        if (file->active) remove_file(file->temporary_path);
        forget_for_interrupt(file->interrupt_slot);
    }
    // A directory this run made is kept once any file in it was committed.
    if (created_dir_ && committed_.empty()) remove_directory(dir_);
    forget_for_interrupt(dir_interrupt_slot_);
}

std::string Extractor::path_of(const char* name) const { return join_path(dir_, name); }

bool Extractor::create(Pending& file, const char* name, CheckError& error) {
    file.final_path = path_of(name);
    // The error is filled with the final path in advance, so each failure below only has to set
    // its message.
    error = CheckError{status_error, file.final_path, std::nullopt, {}};
    const PathKind kind = path_kind(file.final_path, false);
    if (kind == PathKind::directory) {
        error.message = "is a directory";
        return false;
    }
    // An existing non-directory path is refused unless force_ is set; with it, the file is
    // replaced only at commit.
    if (kind != PathKind::missing && !force_) {
        error.message = "already exists (use --force to replace it)";
        return false;
    }
    // Written under a hidden name beside the final one, renamed at commit.
    const InterruptHold hold;
    file.stream = create_unique_file(path_of(".") + name, file.temporary_path);
    if (file.stream != nullptr) {
        file.interrupt_slot = remember_for_interrupt(file.temporary_path, CleanupKind::file, file.stream);
    }
    if (file.stream == nullptr) {
        error.message = system_error("cannot create");
        return false;
    }
    // An active file is deleted by the destructor and renamed by commit.
    file.active = true;
    return true;
}

bool Extractor::write(Pending& file, const std::uint8_t* bytes, size_t size, CheckError& error) {
    // A zero size skips fwrite, which happens for a bitmap row whose padding is 0.
    if (size != 0 && std::fwrite(bytes, 1, size, file.stream) != size) {
        error = CheckError{status_error, file.final_path, std::nullopt, system_error("write failed")};
        return false;
    }
    // The size counts every byte written, the bitmap header included, and is what outputs()
    // reports.
    file.size += size;
    return true;
}

bool Extractor::begin(const CheckSummary& summary, CheckError& error) {
    const PathKind kind = path_kind(dir_);
    if (kind == PathKind::missing) {
        const InterruptHold hold;
        // The directory is made only when errno holds ENOENT; any other errno, or a failed
        // make_directory, is reported.
        if (errno != ENOENT || !make_directory(dir_)) {
            error = CheckError{status_error, dir_, std::nullopt, system_error("cannot create directory")};
            return false;
        }
        created_dir_ = true;
        dir_interrupt_slot_ = remember_for_interrupt(dir_, CleanupKind::directory);
    } else if (kind != PathKind::directory) {
        error = CheckError{status_error, dir_, std::nullopt, "is not a directory"};
        return false;
    }

    if (!create(image_, image_file_name, error)) return false;
    // Without a splash, bitmap_ and raw_ keep null streams and stay inactive, so end, commit and
    // the destructor pass over them.
    if (!summary.has_splash) return true;
    // An empty splash gets no bitmap, but splash.raw is still created below.
    splash_empty_ = summary.width == 0 || summary.height == 0;
    if (!splash_empty_) {
        if (!create(bitmap_, bitmap_file_name, error)) return false;
        const auto header = bitmap_header(summary.width, summary.height);
        if (!write(bitmap_, header.data(), header.size(), error)) return false;
        // Because 2 × width is always even, the padding is 0 or 2: width 3 gives 8 − 6 = 2.
        row_padding_ = bitmap_row_stride(summary.width) - 2u * std::uint32_t(summary.width);
    }
    return create(raw_, raw_pixels_file_name, error);
}

bool Extractor::block(const ContainerBlock& block, CheckError& error) {
    return write(image_, block.bytes, block.size, error);
}

bool Extractor::splash_row(const std::uint8_t* row, std::uint32_t size, CheckError& error) {
    // The stored rows come bottom row first, which is the order of a bitmap
    // with a positive height, so each row goes out as it comes.
    static constexpr std::uint8_t padding[3] = {0, 0, 0};
    // The && chain writes the raw row, the bitmap row and its padding in that order and stops at
    // the first failed write.
    return write(raw_, row, size, error) && write(bitmap_, row, size, error) &&
           write(bitmap_, padding, row_padding_, error);
}

bool Extractor::end(const CheckSummary&, CheckError& error) {
    for (Pending* file : {&image_, &bitmap_, &raw_}) {
        if (file->stream == nullptr) continue;
        // errno is saved right after the flush, because closing may overwrite it; it is put back
        // only when the flush failed, so the message names the flush's cause.
        const bool flushed = flush_to_disk(file->stream);
        const int saved_errno = errno;
        const bool closed = close_remembered_file(file->interrupt_slot, file->stream) == 0;
        // The stream is set to null even on failure, so the destructor does not close it a second
        // time, while active still marks the temporary for removal.
        file->stream = nullptr;
        if (!flushed || !closed) {
            if (!flushed) errno = saved_errno;
            error = CheckError{status_error, file->final_path, std::nullopt, system_error("write failed")};
            return false;
        }
    }
    return true;
}

bool Extractor::commit(CheckError& error) {
    // Files are renamed in the order image, bitmap, raw; if a rename fails, the files before it
    // stay committed and the rest are left active for the destructor to delete.
    for (Pending* file : {&image_, &bitmap_, &raw_}) {
        if (!file->active) continue;
        const InterruptHold hold;
        if (!replace_file(file->temporary_path, file->final_path)) {
            error = CheckError{status_error, file->final_path, std::nullopt, system_error("cannot rename")};
            return false;
        }
        file->active = false;
        forget_for_interrupt(file->interrupt_slot);
        // Reset to -1, the value held before anything was remembered.
        file->interrupt_slot = -1;
        committed_.push_back({file->final_path, file->size});
    }
    return true;
}

}  // namespace romfold::check
