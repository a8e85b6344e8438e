// The record loop with several workers.
//
// This thread stays the only one that touches the files: it reads the blocks
// in order into a ring of slots, hands each to the workers (BlockRing; this
// thread is one of them), and writes the records in order as they are done.
// A worker compresses a block with its own handle. The ring bounds the
// blocks in flight, so memory grows with the workers and never with the
// image.
//
// Failures keep the serial loop's order: a read that fails at block k stops
// the reading and is reported only once blocks 0 to k-1 are written; a write
// or an encoder failure at block k stops the run before any later record is
// written. Blocks read ahead of a failure are simply dropped.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/block_container_writer.h"
#include "container/block_records.h"
#include "platform/block_ring.h"

namespace romfold {
namespace {

struct Slot {
    std::uint8_t* input;
    std::uint8_t* output;
    std::uint32_t size = 0;   // input bytes
    std::int32_t result = 0;  // what FoldEncode returned
    bool last = false;
};

struct Blocks {
    Slot* slots;
    EncoderHandle* const* handles;  // one per worker
};

void encode(void* context, unsigned worker, unsigned index) {
    const Blocks& blocks = *static_cast<const Blocks*>(context);
    Slot& slot = blocks.slots[index];
    slot.result =
        FoldEncode(blocks.handles[worker], slot.output, static_cast<std::int32_t>(FOLD_ENCODER_MAX_BLOCK_SIZE),
                   slot.input, static_cast<std::int32_t>(slot.size));
}

}  // namespace

RecordStatus write_records_parallel(const RecordStreams& streams, EncoderHandle* const* handles, unsigned workers,
                                    std::uint8_t* memory, unsigned in_flight) {
    std::vector<Slot> slots(in_flight);
    for (unsigned i = 0; i < in_flight; ++i) {
        slots[i].input = memory + std::size_t{i} * block_in_flight_size;
        slots[i].output = slots[i].input + FOLD_ENCODER_MAX_BLOCK_SIZE;
    }
    Blocks blocks{slots.data(), handles};
    BlockRing ring(in_flight, workers, encode, &blocks);

    std::uint32_t read = 0;
    RecordStatus read_status = records_written;
    RecordStatus write_status = records_written;
    const bool written = ring.run_in_order(
        [&](unsigned index) {
            Slot& slot = slots[index];
            const std::uint32_t due = streams.total - read;
            std::uint32_t n = 0;
            read_status = fill_block(streams.source, slot.input,
                                     due < FOLD_ENCODER_MAX_BLOCK_SIZE ? due : FOLD_ENCODER_MAX_BLOCK_SIZE, &n);
            if (read_status.status != fold_ok) return BlockRing::Produced::end;
            read += n;
            slot.size = n;
            slot.last = read == streams.total;
            // An empty block ends the run at the encoder; nothing after it is needed.
            return slot.last || n == 0 ? BlockRing::Produced::last_slot : BlockRing::Produced::slot;
        },
        [&](unsigned index) {
            const Slot& slot = slots[index];
            write_status = write_record(streams, slot.input, slot.size, slot.output, slot.result, slot.last);
            return write_status.status == fold_ok;
        });
    // Every block read is written: done, or the read failure.
    return written ? read_status : write_status;
}

}  // namespace romfold
