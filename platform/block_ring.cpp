/*
 * Runs numbered blocks of work on a pool of threads that the owner thread joins. hand_out queues
 * the next block in slot handed_out_ % slots. Workers and wait_done take blocks in hand-out order
 * under one lock, run work_ with the lock released, and set the slot's done flag. The owner counts
 * as worker 0, so only workers - 1 threads are started, and none when workers is 1.
 */
#include "platform/block_ring.h"

namespace romfold {

BlockRing::BlockRing(unsigned slots, unsigned workers, Work work, void* context)
    : work_(work), context_(context), done_(slots, 0) {
    if (workers > 1) group_.start(workers - 1, run_worker, this);
}

BlockRing::~BlockRing() {
    {
        const HeldLock held(lock_);
        stop_ = true;
        lock_.wake_all();
    }
    group_.join();
}

void BlockRing::hand_out() {
    const HeldLock held(lock_);
    // Clearing the flag before counting the block lets wait_done see it as unfinished, since block
    // n reuses the flag of slot n % slots.
    done_[handed_out_ % done_.size()] = 0;
    ++handed_out_;
    if (idle_ != 0) lock_.wake_all();
}

void BlockRing::wait_done(std::uint64_t n) {
    const HeldLock held(lock_);
    while (done_[n % done_.size()] == 0) {
        // Rather than sleep, the owner runs any untaken block itself as worker 0, and sleeps only
        // when none is left.
        if (taken_ != handed_out_) {
            const unsigned slot = static_cast<unsigned>(taken_++ % done_.size());
            lock_.unlock();
            work_(context_, 0, slot);
            lock_.lock();
            done_[slot] = 1;
        } else {
            owner_waits_ = true;
            lock_.wait();
            owner_waits_ = false;
        }
    }
}

void BlockRing::run_worker(void* context, unsigned index) {
    BlockRing& ring = *static_cast<BlockRing*>(context);
    const HeldLock held(ring.lock_);
    for (;;) {
        while (!ring.stop_ && ring.taken_ == ring.handed_out_) {
            ++ring.idle_;
            ring.lock_.wait();
            --ring.idle_;
        }
        if (ring.stop_) break;
        const unsigned slot = static_cast<unsigned>(ring.taken_++ % ring.done_.size());
        ring.lock_.unlock();
        ring.work_(ring.context_, index + 1, slot);
        ring.lock_.lock();
        ring.done_[slot] = 1;
        // Idle workers do not wait on a finished block, so the owner is woken only when it waits.
        if (ring.owner_waits_) ring.lock_.wake_all();
    }
}

}  // namespace romfold
