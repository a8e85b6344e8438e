// The ring that hands blocks to the workers: every slot handed out is
// processed exactly once and is done when wait_done returns, each worker
// index runs on one thread at a time (it names that worker's own encoder or
// buffers), and a ring dropped with slots still out stops without hanging.
#include "platform/block_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace romfold {
namespace {

struct Item {
    std::uint64_t number = 0;     // the hand-out number the owner wrote into the slot
    std::uint64_t processed = 0;  // number + 1 once processed
    unsigned times = 0;           // how often this filling was processed
    unsigned worker = 0;          // who processed it
};

struct Job {
    std::vector<Item> slots;
    std::vector<std::atomic<int>> busy;  // per worker index: running now
    std::atomic<bool> overlap{false};    // one worker index ran on two threads at once
    explicit Job(unsigned slot_count, unsigned workers) : slots(slot_count), busy(workers) {}
};

void process(void* context, unsigned worker, unsigned slot) {
    Job& job = *static_cast<Job*>(context);
    if (worker >= job.busy.size() || job.busy[worker].fetch_add(1) != 0) job.overlap = true;
    Item& item = job.slots[slot];
    // Some blocks take longer than others, so that the workers finish out of order.
    volatile std::uint64_t spin = 0;
    for (std::uint64_t i = 0; i < (item.number % 7) * 2000; ++i) spin = spin + i;
    item.processed = item.number + 1;
    item.times += 1;
    item.worker = worker;
    if (worker < job.busy.size()) job.busy[worker].fetch_sub(1);
}

struct RingCase {
    const char* name;
    unsigned workers;
    unsigned slots;
    std::uint64_t items;
};

TEST(BlockRing, EverySlotDoneOnceAndInOrder) {
    const RingCase cases[] = {
        {"one worker: the owner alone", 1, 2, 50},
        {"two workers", 2, 4, 500},
        {"more workers than slots ever handed out", 8, 16, 3},
        {"many workers, a small ring", 6, 6, 400},
        {"nothing handed out", 4, 8, 0},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Job job(c.slots, c.workers);
        std::vector<unsigned> used(c.workers, 0);
        {
            BlockRing ring(c.slots, c.workers, process, &job);
            std::uint64_t next = 0;
            while (next < c.items) {
                while (ring.handed_out() < c.items && ring.handed_out() - next < c.slots) {
                    Item& item = job.slots[ring.handed_out() % c.slots];
                    item = Item{ring.handed_out(), 0, 0, 0};
                    ring.hand_out();
                }
                ring.wait_done(next);
                const Item& item = job.slots[next % c.slots];
                ASSERT_EQ(item.processed, next + 1);
                ASSERT_EQ(item.times, 1u);
                ASSERT_LT(item.worker, c.workers);
                used[item.worker] += 1;
                ++next;
            }
            EXPECT_EQ(ring.handed_out(), c.items);
        }
        EXPECT_FALSE(job.overlap);
        if (c.workers == 1) {
            EXPECT_EQ(used[0], c.items);
        }
    }
}

TEST(BlockRing, DroppedWithSlotsOutStopsWithoutHanging) {
    for (const unsigned workers : {1u, 2u, 5u}) {
        SCOPED_TRACE(workers);
        Job job(8, workers);
        {
            BlockRing ring(8, workers, process, &job);
            for (std::uint64_t n = 0; n < 8; ++n) {
                job.slots[n] = Item{n, 0, 0, 0};
                ring.hand_out();
            }
            ring.wait_done(0);
            // A failure at the first block: the owner stops here.
        }
        // Whatever was processed was processed once and completely.
        for (const Item& item : job.slots) {
            EXPECT_LE(item.times, 1u);
            if (item.times == 1) {
                EXPECT_EQ(item.processed, item.number + 1);
            }
        }
        EXPECT_FALSE(job.overlap);
    }
}

}  // namespace
}  // namespace romfold
