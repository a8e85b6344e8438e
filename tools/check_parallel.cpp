// The container walk with several workers.
//
// This thread stays the only one that reads the file and talks to the
// observers. It walks the records without decoding them (FOLD_RECORDS_ONLY),
// copies each record's data into a free slot of a ring and hands the slot to
// the workers (BlockRing; this thread is one of them), which decode its block
// with FoldDecodeRecord. This thread then passes the decoded blocks to the
// observers in record order, each as soon as it is done. The ring holds two
// blocks per worker, so memory grows with the workers and never with the
// file.
//
// The ring's memory is asked for without throwing: when the heap cannot give
// it for so many workers, half as many decode, and half again, down to the
// serial walk, as romfold does when its workers' memory cannot be had. Their
// number changes nothing but the time.
//
// The first fault in file order is the one reported, as in the serial walk.
// The walk finds a record's own faults (its words, sizes, a cut-off) before
// it hands the record out, and FoldDecodeRecord finds those of its block and
// padding, which come right after. So a fault the walk meets at record m, or
// a read that fails there, waits until records 0 to m-1 are decoded and
// delivered: any of them that fails to decode, or that an observer objects
// to, is reported instead. Records walked ahead of the fault are dropped.
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "platform/block_ring.h"
#include "tools/check_walk.h"

namespace romfold::check {
namespace {

struct Slot {
    FoldBlock record{};     // as the walk handed it out; bytes points at data
    std::uint8_t* data;     // the record's data and padding
    std::uint8_t* decoded;  // the block
    FoldError result = FOLD_OK;
    FoldFault fault{};
};

void decode(void* context, unsigned, unsigned index) {
    Slot& slot = static_cast<Slot*>(context)[index];
    slot.result = FoldDecodeRecord(&slot.record, FOLD_CONTAINER, slot.decoded, FOLD_BLOCK_SIZE, &slot.fault);
}

// The ring's memory for `workers` workers: per slot a record's data (at most
// one block's bytes) and its block, two slots per worker, then the walker's
// work memory.
size_t ring_memory_size(unsigned workers) { return size_t{2} * workers * 2 * FOLD_BLOCK_SIZE + FOLD_WALK_WORK_SIZE; }

}  // namespace

bool walk_parallel(ContainerCheck& check, const std::uint8_t* next, size_t left, unsigned workers,
                   WorkerMemorySource memory) {
    std::unique_ptr<std::uint8_t[]> ring_memory;
    std::unique_ptr<Slot[]> slots;
    for (; workers > 1; workers /= 2) {
        ring_memory.reset(memory(ring_memory_size(workers)));
        if (ring_memory != nullptr) slots.reset(new (std::nothrow) Slot[2 * workers]);
        if (slots != nullptr) break;
    }
    if (workers < 2) return walk_serial(check, next, left);

    const unsigned slot_count = 2 * workers;
    for (unsigned i = 0; i < slot_count; ++i) {
        slots[i].data = ring_memory.get() + size_t{i} * 2 * FOLD_BLOCK_SIZE;
        slots[i].decoded = slots[i].data + FOLD_BLOCK_SIZE;
    }
    std::uint8_t* const work = ring_memory.get() + size_t{slot_count} * 2 * FOLD_BLOCK_SIZE;
    FoldWalker walker;
    FoldWalkBegin(&walker, FOLD_CONTAINER | FOLD_RECORDS_ONLY, size_t(check.stream_size()), nullptr, 0, work,
                  FOLD_WALK_WORK_SIZE);

    BlockRing ring(slot_count, workers, decode, slots.get());

    // Where the walk stopped short (a fault, a failed read): reported once
    // every record handed out before it is delivered.
    std::optional<CheckError> walk_error;
    const bool delivered = ring.run_in_order(
        [&](unsigned index) {
            switch (FoldWalk(&walker, &next, &left)) {
                case FOLD_NEED_INPUT:
                    if (check.read_piece(&next, &left)) return BlockRing::Produced::nothing;
                    walk_error = check.error();
                    return BlockRing::Produced::end;
                case FOLD_HEADER:
                    // Nothing is in flight yet: the observers begin at once.
                    return check.header(walker) ? BlockRing::Produced::nothing : BlockRing::Produced::stop;
                case FOLD_BLOCK: {
                    Slot& slot = slots[index];
                    std::memcpy(slot.data, walker.block.bytes, walker.block.padded_size);
                    slot.record = walker.block;
                    slot.record.bytes = slot.data;
                    return BlockRing::Produced::slot;
                }
                case FOLD_FAULT:
                    check.fault(walker.fault, walker.info);
                    walk_error = check.error();
                    return BlockRing::Produced::end;
                case FOLD_DONE: return BlockRing::Produced::end;
                default: return BlockRing::Produced::nothing;
            }
        },
        [&](unsigned index) {
            const Slot& slot = slots[index];
            return slot.result == FOLD_OK ? check.block(slot.record, slot.decoded)
                                          : check.fault(slot.fault, walker.info);
        });
    if (!delivered) return false;
    // Every record handed out is delivered: the walk ended, or its own fault
    // is next.
    if (walk_error) {
        check.error() = *walk_error;
        return false;
    }
    return true;
}

}  // namespace romfold::check
