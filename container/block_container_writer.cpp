// The block container writer: the source read one 64 KB block at a time,
// each block compressed with its own encoder call and written as one record,
// so memory stays the same whatever the file's size. With one worker the
// blocks go through transfer_buffer and compress_buffer on this thread; with
// several, the parallel loop holds a few blocks in flight.
#include "container/block_container_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "container/block_records.h"
#include "container/file_access.h"
#include "container/owned_stream.h"
#include "container/stream_ops.h"
#include "container/transfer_buffer.h"
#include "encoder/fold_encoder.h"
#include "platform/gain_percent.h"
#include "platform/system_error.h"

namespace romfold {
namespace {

constexpr std::uint32_t last_block_bit = 0x40000000;
constexpr std::uint32_t stored_block_bit = 0x80000000;

// Receives each compressed block of the one-worker loop; used by nothing else.
std::uint8_t compress_buffer[FOLD_ENCODER_MAX_BLOCK_SIZE];

void* heap_allocate(void*, std::uint32_t size) { return std::malloc(size); }

void heap_release(void*, void* memory) { std::free(memory); }

const char write_failed[] = "\nFoldEncodeFile: fwrite() failed\n";

// The encoder handles of a run, one per worker, released by their owner.
class EncoderHandles {
public:
    explicit EncoderHandles(Compression compression) : compression_(compression) {}
    EncoderHandles(const EncoderHandles&) = delete;
    EncoderHandles& operator=(const EncoderHandles&) = delete;
    ~EncoderHandles() { release(); }

    // Creates one more handle; false when the heap has no room for it.
    bool add() {
        EncoderHandle* const handle =
            compression_ == Compression::smallest
                ? FoldEncodeCreateSmallest(FOLD_ENCODER_MAX_BLOCK_SIZE, nullptr, heap_allocate)
                : FoldEncodeCreate(FOLD_ENCODER_MAX_BLOCK_SIZE, nullptr, heap_allocate);
        if (handle == nullptr) return false;
        handles_.push_back(handle);
        return true;
    }

    void release() {
        for (EncoderHandle* handle : handles_) FoldEncodeClose(handle, nullptr, heap_release);
        handles_.clear();
    }

    EncoderHandle* const* data() const { return handles_.data(); }
    unsigned count() const { return static_cast<unsigned>(handles_.size()); }

private:
    Compression compression_;
    std::vector<EncoderHandle*> handles_;
};

// What a run holds. Members are released last first: on a failure, after its
// message, the handles, then the source, then the destination.
struct RunResources {
    OwnedStream destination;
    OwnedStream source;
    EncoderHandles handles;
};

int fail(int status, const char* message) {
    if (message != nullptr) std::printf("%s", message);
    return status;
}

// A failure of the record loops or of a call on a file: the message, if the
// failure has one, then the system's reason, if it gave one.
int fail(const RecordStatus& failure, const char* source, const char* destination) {
    fail(failure.status, failure.message);
    if (failure.file != RecordFile::none) {
        report_reason(failure.file == RecordFile::source ? source : destination, failure.reason);
    }
    return failure.status;
}

}  // namespace

RecordStatus failed_on(RecordFile file, int status, const char* message) {
    RecordStatus failure{status, message, file, system_error_text()};
    return failure;
}

RecordStatus fill_block(std::FILE* source, std::uint8_t* block, std::uint32_t want, std::uint32_t* got) {
    std::uint32_t n = 0;
    while (n < want) {
        const std::size_t part = stream_read(block + n, want - n, source);
        if (stream_error(source) != 0) {
            return failed_on(RecordFile::source, fold_read_failed, "\nFoldEncodeFile: fread() failed\n");
        }
        if (part == 0) break;
        n += static_cast<std::uint32_t>(part);
    }
    *got = n;
    return records_written;
}

RecordStatus write_record(const RecordStreams& streams, const std::uint8_t* input, std::uint32_t n,
                          const std::uint8_t* output, std::int32_t c, bool last) {
    if (c == 0)
        return RecordStatus{fold_encode_failed, "\nFoldEncodeFile: FoldEncode() failed\n", RecordFile::none, {}};
    auto header_failed = [] { return failed_on(RecordFile::destination, fold_write_failed, write_failed); };
    auto data_failed = [] { return failed_on(RecordFile::destination, fold_write_failed, nullptr); };
    const bool stored = static_cast<std::uint32_t>(c) >= n;
    const std::uint32_t data_size = stored ? n : static_cast<std::uint32_t>(c);
    const std::uint32_t word = data_size | (stored ? stored_block_bit : 0) | (last ? last_block_bit : 0);

    if (!stream_write_le32(streams.destination, word)) return header_failed();
    *streams.written += 4;
    if (last) {
        if (!stream_write_le32(streams.destination, n)) return header_failed();
        *streams.written += 4;
    }
    const std::uint8_t* data = stored ? input : output;
    if (stream_write(data, data_size, streams.destination) != data_size) return data_failed();
    std::uint32_t padding = 0;
    if (!stored && data_size % 4 != 0) {
        static const std::uint8_t zeros[4] = {0, 0, 0, 0};
        padding = 4 - data_size % 4;
        if (stream_write(zeros, padding, streams.destination) != padding) return data_failed();
    }
    *streams.written += data_size + padding;
    streams.progress->advance(n);
    return records_written;
}

RecordStatus write_records_serial(const RecordStreams& streams, EncoderHandle* handle, std::uint8_t* block,
                                  std::uint8_t* compressed) {
    std::uint32_t read = 0;
    while (read < streams.total) {
        // Never ask for more than is still due: a source that grows while it
        // is read cannot make the records disagree with the header.
        const std::uint32_t due = streams.total - read;
        std::uint32_t n = 0;
        if (const RecordStatus filled = fill_block(
                streams.source, block, due < FOLD_ENCODER_MAX_BLOCK_SIZE ? due : FOLD_ENCODER_MAX_BLOCK_SIZE, &n);
            filled.status != fold_ok) {
            return filled;
        }
        read += n;
        const std::int32_t c = FoldEncode(handle, compressed, static_cast<std::int32_t>(FOLD_ENCODER_MAX_BLOCK_SIZE),
                                          block, static_cast<std::int32_t>(n));
        if (const RecordStatus status = write_record(streams, block, n, compressed, c, read == streams.total);
            status.status != fold_ok) {
            return status;
        }
    }
    return records_written;
}

void print_statistics(std::uint32_t input_size, std::uint32_t output_size) {
    const std::int32_t in = static_cast<std::int32_t>(input_size);
    const std::int32_t out = static_cast<std::int32_t>(output_size);
    std::printf("\nInput file size : %d bytes\n", in);
    std::printf("Output file size: %d bytes\n", out);
    if (in != 0) {
        std::printf("Gain            : %.2f%%\n", gain_percent(in, out));
    } else {
        std::printf("Gain            : 0.00\n");
    }
}

int FoldEncodeFile(const char* source, const char* destination, unsigned workers, Compression compression) {
    if (source == nullptr || destination == nullptr) {
        return fail(fold_bad_arguments_or_source, "\nFoldEncodeFile: bad arguments\n");
    }
    RunResources run{{}, {}, EncoderHandles(compression)};
    if (!run.handles.add()) return fail(fold_create_failed, "\nFoldEncodeFile: FoldEncodeCreate() failed\n");
    std::FILE* opened = nullptr;
    std::uint32_t total = 0;
    if (OpenForReading(source, &opened, &total) != open_ok) {
        return fail(fold_bad_arguments_or_source, "\nFoldEncodeFile: OpenForReading() failed\n");
    }
    run.source = OwnedStream(opened);
    if (OpenForWriting(destination, &opened) != open_ok) {
        return fail(fold_destination_failed, "\nFoldEncodeFile: OpenForWriting() failed\n");
    }
    run.destination = OwnedStream(opened);

    // The header: the magic and the total size.
    if (stream_write("XPRS", 4, run.destination.get()) != 4 || !stream_write_le32(run.destination.get(), total)) {
        return fail(failed_on(RecordFile::destination, fold_write_failed, write_failed), source, destination);
    }
    std::uint32_t written = 8;

    // At most one worker per block. A handle the heap cannot give only means
    // fewer workers: the output does not depend on their number.
    const std::uint32_t blocks =
        total / FOLD_ENCODER_MAX_BLOCK_SIZE + (total % FOLD_ENCODER_MAX_BLOCK_SIZE != 0 ? 1 : 0);
    const unsigned wanted = workers < blocks ? workers : blocks;
    while (run.handles.count() < wanted) {
        if (!run.handles.add()) break;
    }
    const unsigned parallel = run.handles.count();
    const unsigned in_flight = parallel * blocks_in_flight_per_worker;
    std::unique_ptr<std::uint8_t[]> memory;
    if (parallel > 1) memory.reset(new (std::nothrow) std::uint8_t[std::size_t{in_flight} * block_in_flight_size]);
    // The long stage: on a terminal, its progress on standard error, gone
    // before the statistics or a failure's message.
    ProgressLine progress("romfold: compressing", total);
    const RecordStreams streams{run.source.get(), run.destination.get(), total, &written, &progress};
    const RecordStatus records =
        memory != nullptr ? write_records_parallel(streams, run.handles.data(), parallel, memory.get(), in_flight)
                          : write_records_serial(streams, run.handles.data()[0], transfer_buffer, compress_buffer);
    progress.erase();
    if (records.status != fold_ok) return fail(records, source, destination);

    run.handles.release();
    run.source.close();
    // A full disk may only show when the buffered bytes are written out.
    if (run.destination.close() != 0) {
        return fail(failed_on(RecordFile::destination, fold_write_failed, write_failed), source, destination);
    }
    print_statistics(total, written);
    return fold_ok;
}

}  // namespace romfold
