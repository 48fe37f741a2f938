#include "pathfind/open_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

struct OpenHeapTestAccess {
    static void SetNextOrder(OpenHeap& heap, uint32_t order) { heap.nextOrder = order; }
};

namespace {

// The open list as a sorted array: descending f from front to back, an
// entering cell in front of every cell with an equal or smaller f, the back
// leaving first.
class SortedList {
public:
    void Enter(uint32_t cell, float f) {
        size_t pos = 0;
        while (pos < items.size() && f < items[pos].second) ++pos;
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(pos), {cell, f});
    }
    void Remove(uint32_t cell) {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].first == cell) items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    }
    uint32_t Leave() {
        const uint32_t cell = items.back().first;
        items.pop_back();
        return cell;
    }
    std::vector<uint32_t> LeavingOrder() const {
        std::vector<uint32_t> cells;
        for (auto it = items.rbegin(); it != items.rend(); ++it) cells.push_back(it->first);
        return cells;
    }
    size_t Size() const { return items.size(); }

private:
    std::vector<std::pair<uint32_t, float>> items;
};

std::vector<uint32_t> LeavingOrder(const OpenHeap& heap) {
    std::vector<uint32_t> cells;
    heap.ForEachInLeavingOrder([&](uint32_t cell) { cells.push_back(cell); });
    return cells;
}

// Random entries, re-entries, departures and (with clears) emptyings, with
// few distinct keys (so many ties, -0 and +0 among them), against the sorted
// list; the orders of entry may start just below their wrap.
void RunAgainstSortedList(uint32_t capacity, uint32_t firstOrder, bool clears, uint32_t seed) {
    constexpr uint32_t kCells = 24;
    const float keys[] = {-1.5f, -0.0f, 0.0f, 1.0f, 1.0f, 2.5f, 2.5f, 3.0f};
    OpenHeap heap;
    ASSERT_TRUE(heap.Allocate(capacity, kCells));
    OpenHeapTestAccess::SetNextOrder(heap, firstOrder);
    SortedList model;
    std::mt19937 random(seed);
    if (!clears) {
        // Full to start with, so that a wrap finds a crowded heap.
        for (uint32_t cell = 0; cell < std::min(capacity, kCells); ++cell) {
            const float f = keys[random() % 8];
            ASSERT_TRUE(heap.Push(cell, f));
            model.Enter(cell, f);
        }
    }
    for (int step = 0; step < 3000; ++step) {
        const uint32_t cell = random() % kCells;
        const float f = keys[random() % 8];
        switch (random() % 3) {
            case 0:
                if (heap.Contains(cell)) {
                    heap.Reenter(cell, f);
                    model.Remove(cell);
                    model.Enter(cell, f);
                } else {
                    // Fails exactly when the heap is full.
                    const bool full = model.Size() == capacity;
                    ASSERT_EQ(heap.Push(cell, f), !full) << step;
                    if (!full) model.Enter(cell, f);
                }
                break;
            case 1: {
                uint32_t left = kCells;
                ASSERT_EQ(heap.Pop(left), model.Size() > 0) << step;
                if (model.Size() > 0) {
                    ASSERT_EQ(left, model.Leave()) << step;
                }
                break;
            }
            default:
                if (clears && random() % 50 == 0) {
                    heap.Clear();
                    while (model.Size() > 0) model.Leave();
                }
                break;
        }
        ASSERT_EQ(heap.Size(), model.Size()) << step;
        ASSERT_EQ(heap.Full(), model.Size() == capacity) << step;
        if (step % 16 == 0) {
            ASSERT_EQ(LeavingOrder(heap), model.LeavingOrder()) << step;
        }
    }
    for (uint32_t cell = 0; cell < kCells; ++cell) {
        const std::vector<uint32_t> open = model.LeavingOrder();
        EXPECT_EQ(heap.Contains(cell), std::find(open.begin(), open.end(), cell) != open.end()) << cell;
    }
}

TEST(OpenHeap, LeavesInTheSortedListsOrder) {
    for (uint32_t capacity : {1u, 2u, 5u, 13u, 24u}) {
        SCOPED_TRACE(capacity);
        RunAgainstSortedList(capacity, 0, true, capacity);
    }
}

TEST(OpenHeap, OrdersOfEntryWrapWithoutChangingTheOrder) {
    for (uint32_t before : {30u, 41u, 300u}) {
        SCOPED_TRACE(before);
        RunAgainstSortedList(24, UINT32_MAX - before, false, before);
    }
}

TEST(OpenHeap, NoRoomRefusesEveryCell) {
    OpenHeap heap;
    ASSERT_TRUE(heap.Allocate(0, 4));
    EXPECT_TRUE(heap.Full());
    EXPECT_FALSE(heap.Push(1, 1.0f));
    uint32_t cell = 0;
    EXPECT_FALSE(heap.Pop(cell));
    EXPECT_FALSE(heap.Contains(1));
}

}  // namespace
