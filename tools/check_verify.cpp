/*
 * Checks a packed image or bare container end to end. It opens the file, tells the two apart by
 * their magic, and checks the image and splash headers before trusting any size. A ContainerCheck
 * then walks the container serially or with workers, the splash rows are read, and each observer's
 * end is called last. ContainerCheck holds the shared state: the byte count read from the stream,
 * a piece buffer refilled by read_piece, and references to the caller's summary and error. Its
 * header, block and fault methods update that state and forward to the observers. Every failure
 * fills error, with status_invalid for bad data or status_error for I/O, and returns false.
 */
#include "tools/check_verify.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "encoder/byte_order.h"
#include "platform/file_system.h"
#include "tools/check_walk.h"

namespace romfold::check {

namespace {

// Prints uppercase hex separated by spaces: {0x12, 0xAB} gives "12 AB". digits fits a space, two
// digits and the terminator.
std::string hex_bytes(const std::uint8_t* bytes, size_t size) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%s%02X", i == 0 ? "" : " ", bytes[i]);
        text += digits;
    }
    return text;
}

}  // namespace

// The defaults accept everything, so an observer overrides only the calls it cares about.
bool CheckObserver::begin(const CheckSummary&, CheckError&) { return true; }
bool CheckObserver::block(const ContainerBlock&, CheckError&) { return true; }
bool CheckObserver::splash_row(const std::uint8_t*, std::uint32_t, CheckError&) { return true; }
bool CheckObserver::end(const CheckSummary&, CheckError&) { return true; }

// Gives "romfold-check: f.nbx: offset 12: message\n", or the same line without the offset part
// when error.offset is empty.
std::string format_error(const CheckError& error) {
    std::string line = "romfold-check: " + error.file + ": ";
    if (error.offset) line += "offset " + std::to_string(*error.offset) + ": ";
    return line + error.message + "\n";
}

bool open_regular_file(const std::string& path, InputFile& file, CheckError& error) {
    // Presetting status_error and the path means each early return below only has to set the
    // message.
    error = CheckError{status_error, path, std::nullopt, {}};
    const PathKind kind = path_kind(path);
    if (kind == PathKind::missing) {
        error.message = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    if (kind != PathKind::regular) {
        error.message = kind == PathKind::directory ? "is a directory" : "is not a regular file";
        return false;
    }
    if (!file.open(path)) {
        error.message = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// nothrow new returns null instead of throwing. walk_parallel relies on that null to halve the
// workers and retry.
std::uint8_t* memory_from_heap(size_t size) { return new (std::nothrow) std::uint8_t[size]; }

bool check_file(const std::string& path, const std::vector<CheckObserver*>& observers, CheckSummary& summary,
                CheckError& error, unsigned workers, WorkerMemorySource memory) {
    // Resetting the summary keeps fields from an earlier call from leaking into this one.
    summary = CheckSummary{};
    InputFile file;
    if (!open_regular_file(path, file, error)) return false;
    summary.file_size = file.size();

    // Returns false, so a check can fail with a single "return invalid(...)".
    auto invalid = [&](std::uint64_t offset, std::string message) {
        error = CheckError{status_invalid, path, offset, std::move(message)};
        return false;
    };
    // A read that fails although the bytes lie inside the file; the message
    // names the offset itself.
    std::string io_message;
    auto failed = [&]() {
        error = CheckError{status_error, path, std::nullopt, io_message};
        return false;
    };

    std::uint8_t magic[4];
    // Fewer than 4 bytes cannot even be told apart by magic, so this is reported at offset 0
    // before any read.
    if (file.size() < sizeof magic) {
        return invalid(0, "file of " + byte_count(file.size()) + " is too short to hold a magic");
    }
    if (!read_exactly(file.get(), magic, sizeof magic, 0, io_message)) return failed();

    // The header and the splash header are checked before the container, so
    // that no size is taken on trust.
    FoldImageInfo layout{};
    FoldFault fault{};
    std::uint64_t stream_at = 0;
    if (std::memcmp(magic, FOLD_IMAGE_SIGNATURE, 4) == 0) {
        summary.kind = FileKind::packed_image;
        std::uint8_t header[16] = {};
        // A file shorter than the 16-byte header is read only as far as it goes; the rest stays
        // zero. The real file size is passed on to the header check.
        const size_t header_bytes = file.size() < sizeof header ? size_t(file.size()) : sizeof header;
        if (!seek_to(file.get(), 0, io_message) || !read_exactly(file.get(), header, header_bytes, 0, io_message)) {
            return failed();
        }
        if (FoldReadImageHeader(header, size_t(file.size()), &layout, &fault) != FOLD_OK) {
            return invalid(fault.offset, describe_image_fault(fault, layout, file.size()));
        }
        if (layout.splash_size != 0) {
            // The splash header sits right after the stream. For example, stream_at 16 and
            // stream_size 1000 put it at offset 1016.
            const std::uint64_t splash_at = layout.stream_at + layout.stream_size;
            std::uint8_t splash[12];
            if (!seek_to(file.get(), splash_at, io_message) ||
                !read_exactly(file.get(), splash, sizeof splash, splash_at, io_message)) {
                return failed();
            }
            if (FoldReadSplashHeader(splash, &layout, &fault) != FOLD_OK) {
                return invalid(fault.offset, describe_image_fault(fault, layout, file.size()));
            }
        }
        stream_at = layout.stream_at;
        summary.stream_size = layout.stream_size;
        summary.has_splash = layout.splash_size != 0;
        summary.width = layout.width;
        summary.height = layout.height;
        summary.splash_size = layout.splash_size;
    } else if (std::memcmp(magic, FOLD_CONTAINER_SIGNATURE, 4) == 0) {
        summary.kind = FileKind::container;
        // A bare container is the stream itself, so it starts at 0 and spans the whole file.
        summary.stream_size = file.size();
    } else {
        return invalid(
            0, "unknown magic " + hex_bytes(magic, 4) + ": neither a packed image (IORW) nor a block container (XPRS)");
    }

    // The container: its first piece tells how many records it holds, so
    // how many workers can have a block to decode.
    ContainerCheck check(path, file, stream_at, observers, summary, error);
    const std::uint8_t* next = nullptr;
    size_t left = 0;
    if (!check.start(&next, &left)) return false;
    const std::uint32_t blocks = check.announced_blocks();
    // The workers are capped at one per announced block. For example, 8 workers and 3 blocks give
    // 3, while 0 or 1 block, or 0 or 1 worker, give the serial walk.
    const unsigned used = workers < blocks ? workers : unsigned(blocks);
    if (!(used > 1 ? walk_parallel(check, next, left, used, memory) : walk_serial(check, next, left))) return false;

    if (summary.has_splash) {
        // The pixels follow the splash block's 12-byte header.
        if (!seek_to(file.get(), layout.pixels_at, io_message)) return failed();
        // Two bytes per pixel, so a width of 320 gives 640-byte rows. A zero width skips the loop
        // through row_size != 0.
        const std::uint32_t row_size = 2u * std::uint32_t(layout.width);
        std::vector<std::uint8_t> row(row_size);
        std::uint64_t row_at = layout.pixels_at;
        for (std::int32_t y = 0; y < layout.height && row_size != 0; ++y) {
            if (!read_exactly(file.get(), row.data(), row_size, row_at, io_message)) return failed();
            for (CheckObserver* observer : observers) {
                if (!observer->splash_row(row.data(), row_size, error)) return false;
            }
            row_at += row_size;
        }
    }

    // end is called only after every block and splash row has passed, so it marks a file found
    // valid.
    for (CheckObserver* observer : observers) {
        if (!observer->end(summary, error)) return false;
    }
    return true;
}

ContainerCheck::ContainerCheck(const std::string& path, InputFile& file, std::uint64_t stream_at,
                               const std::vector<CheckObserver*>& observers, CheckSummary& summary, CheckError& error)
    : path_(path),
      file_(file),
      stream_at_(stream_at),
      observers_(observers),
      summary_(summary),
      error_(error),
      piece_(new std::uint8_t[piece_size]) {}

// Seeks to the stream and reads the first piece so announced_blocks can read its size word. A
// stream under 8 bytes is left unread, so the walker reports it without asking for a byte.
bool ContainerCheck::start(const std::uint8_t** next, size_t* left) {
    std::string io_message;
    if (!seek_to(file_.get(), stream_at_, io_message)) {
        error_ = CheckError{status_error, path_, std::nullopt, io_message};
        return false;
    }
    *next = nullptr;
    *left = 0;
    // A shorter container is refused before the walker asks for a byte.
    return summary_.stream_size < 8 || read_piece(next, left);
}

std::uint32_t ContainerCheck::announced_blocks() const {
    // With fewer than 8 bytes read there is no size word, so 0 blocks are announced and check_file
    // walks serially.
    if (read_ < 8) return 0;
    const std::uint64_t size = load_le32(piece_.get() + 4);
    // Rounds up to whole blocks: a size one byte larger than FOLD_BLOCK_SIZE announces 2 blocks,
    // and a size of 0 announces 0.
    return std::uint32_t((size + FOLD_BLOCK_SIZE - 1) / FOLD_BLOCK_SIZE);
}

bool ContainerCheck::read_piece(const std::uint8_t** next, size_t* left) {
    const std::uint64_t rest = summary_.stream_size - read_;
    // Each read takes at most piece_size bytes and never goes past stream_size, so the last piece
    // may be shorter.
    const size_t take = rest < piece_size ? size_t(rest) : piece_size;
    std::string io_message;
    if (!read_exactly(file_.get(), piece_.get(), take, stream_at_ + read_, io_message)) {
        error_ = CheckError{status_error, path_, std::nullopt, io_message};
        return false;
    }
    read_ += take;
    *next = piece_.get();
    *left = take;
    return true;
}

bool ContainerCheck::header(const FoldWalker& walker) {
    summary_.image_size = walker.info.image_size;
    for (CheckObserver* observer : observers_) {
        if (!observer->begin(summary_, error_)) return false;
    }
    return true;
}

bool ContainerCheck::block(const FoldBlock& block, const std::uint8_t* bytes) {
    // The walker's record offset is relative to the stream. Adding stream_at_ makes it a file
    // offset, as ContainerBlock promises.
    const ContainerBlock checked{
        block.index, stream_at_ + block.record_offset, block.image_offset, block.stored != 0, block.data_size, bytes,
        block.size};
    ++summary_.blocks;
    // Exactly one of the two counters grows, so stored plus compressed always equals blocks.
    ++(checked.stored ? summary_.stored_blocks : summary_.compressed_blocks);
    for (CheckObserver* observer : observers_) {
        if (!observer->block(checked, error_)) return false;
    }
    return true;
}

bool ContainerCheck::fault(const FoldFault& fault, const FoldImageInfo& info) {
    // The fault offset is stream-relative, so stream_at_ is added to report where it lies in the
    // file.
    error_ = CheckError{status_invalid, path_, stream_at_ + fault.offset, describe_container_fault(fault, info)};
    return false;
}

bool walk_serial(ContainerCheck& check, const std::uint8_t* next, size_t left) {
    // FOLD_BLOCK_OUTPUT has the walker decode each block into this buffer. walker.block.bytes then
    // points at the decoded bytes passed to the observers.
    const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[FOLD_BLOCK_SIZE]);
    const std::unique_ptr<std::uint8_t[]> work(new std::uint8_t[FOLD_WALK_WORK_SIZE]);
    FoldWalker walker;
    FoldWalkBegin(&walker, FOLD_CONTAINER | FOLD_BLOCK_OUTPUT, size_t(check.stream_size()), block.get(),
                  FOLD_BLOCK_SIZE, work.get(), FOLD_WALK_WORK_SIZE);
    for (;;) {
        switch (FoldWalk(&walker, &next, &left)) {
            case FOLD_DONE: return true;
            case FOLD_FAULT: return check.fault(walker.fault, walker.info);
            case FOLD_NEED_INPUT:
                if (!check.read_piece(&next, &left)) return false;
                break;
            case FOLD_HEADER:
                if (!check.header(walker)) return false;
                break;
            case FOLD_BLOCK:
                if (!check.block(walker.block, walker.block.bytes)) return false;
                break;
            // Any other event is ignored and the walk continues.
            default: break;  // a bare container has no splash events
        }
    }
}

}  // namespace romfold::check
