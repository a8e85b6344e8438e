// The hand-off of blocks between the one thread that owns the files and the
// workers, shared by romfold's compression and romfold-check's decoding.
//
// The owner fills the ring's slots in order, hands each out, and takes each
// back in the same order once it is done. A worker takes the oldest slot
// nobody has started and processes it. The owner is one of the workers:
// while the slot it waits for is not done, it processes the oldest slot
// nobody has started rather than wait, so n workers are the owner and n - 1
// other threads, and a machine's CPUs are never oversubscribed. Nobody is
// woken without need: a finished slot wakes the owner only when it waits,
// and a new slot wakes the others only when one of them is idle. A sleep and
// a wake cost tens of microseconds, a fair share of a fast block's time.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/worker_threads.h"

namespace romfold {

class BlockRing {
public:
    // Processes slot `slot`; `worker` is 0 on the owner's thread and 1 to
    // n - 1 on the others, so that each worker can keep its own tools.
    using Work = void (*)(void* context, unsigned worker, unsigned slot);

    // A ring of `slots` slots and `workers` workers: the owner and up to
    // workers - 1 threads (the system may give fewer; the owner then does
    // more of the work, and every slot is still processed).
    BlockRing(unsigned slots, unsigned workers, Work work, void* context);
    // Waits for the other workers to finish the slots they hold, and stops them.
    ~BlockRing();
    BlockRing(const BlockRing&) = delete;
    BlockRing& operator=(const BlockRing&) = delete;

    // Slots handed out so far; the next one to fill is handed_out() % slots.
    // Owner only.
    std::uint64_t handed_out() const { return handed_out_; }

    // Hands out the next slot, which the owner has filled. At most `slots`
    // may be out at once: a slot is free again once the owner is done with
    // what wait_done() gave back.
    void hand_out();

    // Returns once the slot handed out as number `n` (n < handed_out()) is
    // done; until then the owner processes slots nobody has started.
    void wait_done(std::uint64_t n);

    // What the owner's producer did with the free slot it was offered.
    enum class Produced {
        slot,       // filled it: hand it out, and offer the next
        last_slot,  // filled it, and no slot follows
        nothing,    // filled nothing yet: offer the same slot again
        end,        // no slot follows; those out are still delivered
        stop,       // stop at once; nothing more is delivered
    };

    // The owner's whole side of the ring, in order: while a slot is free it
    // is offered to produce(slot), which fills it and says what it did; then
    // the oldest slot out is waited for (the owner working meanwhile) and
    // passed to deliver(slot), and so on, in hand-out order, until every
    // slot handed out is delivered. Returns false when produce said stop or
    // deliver returned false, which stops at once; the slots still out are
    // dropped.
    template <class Produce, class Deliver>
    bool run_in_order(Produce&& produce, Deliver&& deliver);

private:
    static void run_worker(void* ring, unsigned index);

    Work work_;
    void* context_;
    WorkerLock lock_;
    std::vector<char> done_;        // per slot; under the lock
    std::uint64_t handed_out_ = 0;  // written by the owner under the lock
    std::uint64_t taken_ = 0;       // slots a worker has started; under the lock
    unsigned idle_ = 0;             // workers waiting for a slot; under the lock
    bool owner_waits_ = false;      // under the lock
    bool stop_ = false;             // under the lock
    WorkerGroup group_;
};

template <class Produce, class Deliver>
bool BlockRing::run_in_order(Produce&& produce, Deliver&& deliver) {
    const std::uint64_t slots = done_.size();
    std::uint64_t delivered = 0;
    bool producing = true;
    for (;;) {
        while (producing && handed_out_ - delivered < slots) {
            switch (produce(static_cast<unsigned>(handed_out_ % slots))) {
                case Produced::slot: hand_out(); break;
                case Produced::last_slot:
                    hand_out();
                    producing = false;
                    break;
                case Produced::nothing: break;
                case Produced::end: producing = false; break;
                case Produced::stop: return false;
            }
        }
        if (delivered == handed_out_) return true;
        wait_done(delivered);
        if (!deliver(static_cast<unsigned>(delivered % slots))) return false;
        ++delivered;
    }
}

}  // namespace romfold
