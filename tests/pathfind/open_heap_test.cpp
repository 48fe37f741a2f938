#include "pathfind/open_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <vector>

struct OpenHeapTestAccess {
    static void SetNextOrder(OpenHeap& heap, uint32_t order) { heap.nextOrder = order; }
    static void SetRunLimit(OpenHeap& heap, uint32_t entries) {
        heap.runLimit = entries;
        heap.SetBands(heap.bands);
    }
    static bool BandsEnded(const OpenHeap& heap) { return heap.bands == OpenHeap::Bands::kEnded; }
    static bool Waiting(const OpenHeap& heap) { return heap.waiting != 0; }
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
        lastLeft = items.back().second;
        items.pop_back();
        return cell;
    }
    float LastLeft() const { return lastLeft; }
    std::vector<uint32_t> LeavingOrder() const {
        std::vector<uint32_t> cells;
        for (auto it = items.rbegin(); it != items.rend(); ++it) cells.push_back(it->first);
        return cells;
    }
    size_t Size() const { return items.size(); }

private:
    std::vector<std::pair<uint32_t, float>> items;
    float lastLeft = 0.0f;
};

std::vector<uint32_t> LeavingOrder(const OpenHeap& heap) {
    std::vector<uint32_t> cells;
    heap.ForEachInLeavingOrder([&](uint32_t cell) { cells.push_back(cell); });
    return cells;
}

// The next key from the random source and the f of the last cell to leave.
using KeySource = std::function<float(std::mt19937&, float)>;

// Few distinct keys: many ties, -0 and +0 among them.
float FewKeys(std::mt19937& random, float) {
    const float keys[] = {-1.5f, -0.0f, 0.0f, 1.0f, 1.0f, 2.5f, 2.5f, 3.0f};
    return keys[random() % 8];
}

// Random entries, re-entries, departures and (with clears) emptyings against
// the sorted list; the orders of entry may start just below their wrap.
// Runs take entries and bands start up to the given number of entries (0: as
// in a search).
struct BandUse {
    bool waited = false;  // some entry waited in a band's list
    bool ended = false;   // the bands ended for good
};
struct Fixture {
    uint32_t capacity;
    uint32_t runLimit;
};
BandUse RunAgainstSortedList(const Fixture& fixture, uint32_t firstOrder, bool clears, uint32_t seed,
                             const KeySource& nextKey = FewKeys) {
    constexpr uint32_t kCells = 24;
    const uint32_t capacity = fixture.capacity;
    OpenHeap heap;
    if (!heap.Allocate(capacity, kCells)) {
        ADD_FAILURE() << "no room";
        return {};
    }
    OpenHeapTestAccess::SetNextOrder(heap, firstOrder);
    if (fixture.runLimit != 0) OpenHeapTestAccess::SetRunLimit(heap, fixture.runLimit);
    SortedList model;
    BandUse use;
    std::mt19937 random(seed);
    if (!clears) {
        // Full to start with, so that a wrap finds a crowded heap.
        for (uint32_t cell = 0; cell < std::min(capacity, kCells); ++cell) {
            const float f = nextKey(random, model.LastLeft());
            EXPECT_TRUE(heap.Push(cell, f));
            model.Enter(cell, f);
        }
    }
    for (int step = 0; step < 3000; ++step) {
        const uint32_t cell = random() % kCells;
        const float f = nextKey(random, model.LastLeft());
        switch (random() % 3) {
            case 0:
                if (heap.Contains(cell)) {
                    heap.Reenter(cell, f);
                    model.Remove(cell);
                    model.Enter(cell, f);
                } else {
                    // Fails exactly when the heap is full.
                    const bool full = model.Size() == capacity;
                    EXPECT_EQ(heap.Push(cell, f), !full) << step;
                    if (!full) model.Enter(cell, f);
                }
                break;
            case 1: {
                uint32_t left = kCells;
                EXPECT_EQ(heap.Pop(left), model.Size() > 0) << step;
                if (model.Size() > 0 && left != model.Leave()) {
                    ADD_FAILURE() << "step " << step << ": cell " << left << " left out of turn";
                    return {};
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
        if (heap.Size() != model.Size() || heap.Full() != (model.Size() == capacity) ||
            (step % 16 == 0 && LeavingOrder(heap) != model.LeavingOrder())) {
            ADD_FAILURE() << "step " << step << ": size or leaving order differ";
            return {};
        }
        use.waited = use.waited || OpenHeapTestAccess::Waiting(heap);
    }
    for (uint32_t cell = 0; cell < kCells; ++cell) {
        const std::vector<uint32_t> open = model.LeavingOrder();
        EXPECT_EQ(heap.Contains(cell), std::find(open.begin(), open.end(), cell) != open.end()) << cell;
    }
    use.ended = OpenHeapTestAccess::BandsEnded(heap);
    return use;
}

// Run limits: as in a search (runs only, on 24 cells), runs that take
// entries only at their ends with bands from the second entry on, and runs
// of four.
constexpr uint32_t kRunLimits[] = {0, 1, 4};

TEST(OpenHeap, LeavesInTheSortedListsOrder) {
    for (uint32_t runLimit : kRunLimits) {
        for (uint32_t capacity : {1u, 2u, 5u, 13u, 24u}) {
            SCOPED_TRACE(testing::Message() << "capacity " << capacity << ", run limit " << runLimit);
            RunAgainstSortedList({capacity, runLimit}, 0, true, capacity);
        }
    }
}

TEST(OpenHeap, OrdersOfEntryWrapWithoutChangingTheOrder) {
    for (uint32_t runLimit : kRunLimits) {
        for (uint32_t before : {30u, 41u, 300u}) {
            SCOPED_TRACE(testing::Message() << before << " before the wrap, run limit " << runLimit);
            RunAgainstSortedList({24, runLimit}, UINT32_MAX - before, false, before);
        }
    }
}

// Keys rising from the last to leave, as in a search, by steps from a few
// values (many ties) at magnitudes from 1/2 to a million, where entries wait
// in the bands' lists (run limit 1); with dips below the
// last key (which the heap takes in turn), leaps far beyond the bands in use
// (which end the bands), and rooms too small for the cells that wait or
// moved while they waited (which end them too).
TEST(OpenHeap, RisingKeysLeaveInTheSortedListsOrder) {
    const auto rising = [](float base, float unit, int dipOneIn, int leapOneIn) -> KeySource {
        return [=](std::mt19937& random, float last) {
            const float from = std::max(last, base);
            if (dipOneIn != 0 && random() % dipOneIn == 0) return from - unit * static_cast<float>(random() % 4);
            if (leapOneIn != 0 && random() % leapOneIn == 0) return from * 4096.0f + unit * 4096.0f;
            return from + unit * static_cast<float>(random() % 5) / 4.0f;
        };
    };
    enum Bands { kUsed, kEnded };
    const struct {
        const char* name;
        KeySource keys;
        Fixture fixture;
        Bands bands;
    } cases[] = {
        {"ties near 64", rising(64.0f, 1.0f / 9.0f, 0, 0), {24, 1}, kUsed},
        {"ties near 1/2", rising(0.5f, 1.0f / 64.0f, 0, 0), {24, 1}, kUsed},
        {"ties near a million", rising(1e6f, 7.0f, 0, 0), {13, 1}, kUsed},
        {"steps from 1", rising(1.0f, 1.0f, 0, 0), {24, 1}, kUsed},
        {"dips", rising(64.0f, 1.0f, 5, 0), {24, 1}, kUsed},
        {"leaps", rising(64.0f, 1.0f, 0, 40), {24, 1}, kEnded},
        {"room for five", rising(64.0f, 1.0f / 9.0f, 0, 0), {5, 1}, kEnded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            // A clear starts afresh: none where the bands should end.
            const bool clears = c.bands == kUsed && seed % 2 == 0;
            const BandUse use = RunAgainstSortedList(c.fixture, 0, clears, seed, c.keys);
            if (c.bands == kUsed) {
                EXPECT_TRUE(use.waited) << seed;
            } else {
                EXPECT_TRUE(use.ended) << seed;
            }
        }
    }
}

// A front as a search grows it: each cell that leaves brings one to three
// cells with keys an eighth to one and a half above its own (many ties), and
// now and then a cell in the list enters again with the key of the last to
// leave. Once the list is a few dozen deep the bands start by
// themselves and keep to the end, in the sorted list's order throughout.
TEST(OpenHeap, GrowingFrontStartsBandsOnItsOwn) {
    constexpr uint32_t kCells = 4000;
    OpenHeap heap;
    ASSERT_TRUE(heap.Allocate(kCells, kCells));
    SortedList model;
    std::mt19937 random(5);
    uint32_t nextCell = 0;
    bool waited = false;
    float last = 64.0f;
    const auto enter = [&](float f) {
        ASSERT_TRUE(heap.Push(nextCell, f));
        model.Enter(nextCell++, f);
    };
    enter(last);
    while (nextCell + 3 <= kCells && model.Size() > 0) {
        uint32_t left = kCells;
        ASSERT_TRUE(heap.Pop(left));
        ASSERT_EQ(left, model.Leave()) << nextCell;
        last = model.LastLeft();
        for (uint32_t n = 1 + random() % 3; n > 0; --n) enter(last + static_cast<float>(1 + random() % 12) / 8.0f);
        if (random() % 8 == 0 && left > 0 && heap.Contains(left - 1)) {
            heap.Reenter(left - 1, last);
            model.Remove(left - 1);
            model.Enter(left - 1, last);
        }
        waited = waited || OpenHeapTestAccess::Waiting(heap);
    }
    EXPECT_TRUE(waited);
    EXPECT_FALSE(OpenHeapTestAccess::BandsEnded(heap));
    EXPECT_EQ(LeavingOrder(heap), model.LeavingOrder());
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
