// The planner's open list: grid cells in a four-way heap keyed on (f, order
// of entry), each cell knowing its slot in the heap.
//
// It gives the cells in exactly the order of a list kept sorted by
// descending f into which an entering node goes in front of every node with
// an equal or smaller f, taken from the back: the smallest f first, and of
// equal f the cell that entered first. A cell that enters again (its f
// changed) counts as newly entered. Entering and leaving cost a walk up or
// down the heap instead of a copy of the whole list.
//
// A few entries are kept as a sorted run, leaving from the front: an
// entering key mostly exceeds most of them, so it moves only a few, where a
// heap would walk its levels on every departure. Once the run holds a few
// dozen entries, keys fall into bands of equal high bits, the heap's band
// being the run's largest key's. The heap holds the bands up to its own;
// later bands wait unordered in lists until the heap runs empty, so that
// while keys rise steadily (the estimate never drops faster than the cost
// grows) the heap stays a few entries deep. Each band's keys exceed the keys
// of every lower band, so the heap's least key is the least of all: the
// order is the heap's alone. A narrow front (a maze's) never needs bands:
// there their bookkeeping would cost more than the run. A key too far above
// the heap's band for the lists, or no free waiting slot, puts every entry
// into the heap until the list is cleared; an empty list starts again
// without bands otherwise.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

class OpenHeap {
public:
    OpenHeap() = default;
    OpenHeap(const OpenHeap&) = delete;
    OpenHeap& operator=(const OpenHeap&) = delete;

    // Room for capacity cells out of a grid of cellCount cells; empty
    // afterwards. False, with no room, when the storage cannot be had.
    bool Allocate(uint32_t capacity, uint32_t cellCount);

    uint32_t Size() const { return size - runStart + waiting; }
    uint32_t Capacity() const { return capacity; }
    bool Full() const { return Size() == capacity; }
    bool Contains(uint32_t cell) const { return slotOf[cell] != 0; }

    // The cell, not in the heap, enters with key f: false, and nothing
    // changes, when the heap is full.
    bool Push(uint32_t cell, float f) {
        if (Full()) return false;
        const Entry entering{KeyOf(f), cell, 0};  // may renumber: before the heap grows
        // One comparison while the run is short and bands have not begun.
        if (size - runStart >= bandsCheckedFrom && WaitsInBands(entering)) return true;
        IntoHeap(entering);
        return true;
    }
    // The cell, already in the heap, enters again with key f.
    void Reenter(uint32_t cell, float f) {
        const Entry moved{KeyOf(f), cell, 0};  // may renumber: before the slot is read
        if (bands == Bands::kOn && slotOf[cell] > capacity) {
            // Waiting: its entry is left in its list, dead from now on, and
            // the cell enters as if new.
            slotOf[cell] = 0;
            --waiting;
            if (!WaitsOrEndsBands(moved)) IntoHeap(moved);
            return;
        }
        if (bands == Bands::kOn && BandOf(moved.key) > heapBand) AllIntoHeap();
        if (sorted) {
            if (size - runStart <= runLimit) {
                MoveWithinRun(slotOf[cell] - 1, moved);
                return;
            }
            EndRun();
        }
        const uint32_t slot = slotOf[cell] - 1;
        if (moved.key < heap[slot].key) {
            SiftUp(slot, moved);
        } else {
            SiftDown(slot, moved);
        }
    }
    // Takes the cell to leave next; false when the heap is empty.
    bool Pop(uint32_t& cell) {
        if (size == 0) {
            if (waiting == 0) return false;
            NextBand();
        }
        if (sorted) {
            cell = heap[runStart].cell;
            slotOf[cell] = 0;
            if (++runStart == size) Emptied();
            return true;
        }
        cell = heap[0].cell;
        slotOf[cell] = 0;
        if (--size > 0) {
            FillRoot();
        } else {
            Emptied();
        }
        return true;
    }
    // Every cell leaves.
    void Clear();

    // The cells in the order in which they would leave.
    template <typename Visit>
    void ForEachInLeavingOrder(Visit visit) const;

private:
    // Lets a test bring the orders near their wrap, and start bands and end
    // runs on fewer entries.
    friend struct OpenHeapTestAccess;

    // Key: f as bits that order as the floats do (-0 taken as +0), then the
    // order of entry in the low half.
    // A waiting entry's next is the slot after it in its band's list, or in
    // the list of free slots.
    struct alignas(16) Entry {
        uint64_t key;
        uint32_t cell;
        uint32_t next;
    };
    // Not yet: the heap is a run of every entry, and takes bands at
    // runLimit.
    // Ended: the heap holds every entry until the list is cleared.
    enum class Bands : uint8_t { kNotYet, kOn, kEnded };
    static constexpr uint32_t kNoSlot = UINT32_MAX;
    static constexpr uint32_t kBands = 512;  // lists of waiting bands, used in turn
    // Entries a run takes by moving others, and that start bands: about
    // where moving half a run costs as much as the bands' lists.
    static constexpr uint32_t kRunLimit = 32;
    static constexpr uint32_t kArity = 4;
    static constexpr size_t kGroupBytes = kArity * sizeof(Entry);

    uint64_t KeyOf(float f) {
        if (nextOrder == UINT32_MAX) {
            AllIntoHeap();
            Renumber();
        }
        const uint32_t bits = std::bit_cast<uint32_t>(f + 0.0f);
        const uint32_t ordered = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
        return (uint64_t{ordered} << 32) | ++nextOrder;
    }
    // The walks keep the arrays and the size in locals: the stores into the
    // slot index could otherwise alias the members and force a reload on
    // every step.
    void SiftUp(uint32_t slot, Entry entry) {
        Entry* const h = heap;
        uint32_t* const slots = slotOf.get();
        while (slot > 0) {
            const uint32_t parent = (slot - 1) / kArity;
            if (!(entry.key < h[parent].key)) break;
            h[slot] = h[parent];
            slots[h[slot].cell] = slot + 1;
            slot = parent;
        }
        h[slot] = entry;
        slots[entry.cell] = slot + 1;
    }
    void SiftDown(uint32_t slot, Entry entry);
    // The callers pass the size in a local: the stores into the slot index
    // could alias the member and force a reload on every step.
    uint32_t LeastChild(uint32_t slot, uint32_t count) const {
        const uint32_t first = kArity * slot + 1;
        if (count - first >= kArity) {
            // A full group, the common case: two pairs, then their winners,
            // without a loop or a branch to mispredict. Keys are unique, so
            // this is the child a scan would find. The winners' keys are
            // kept, not read again: a second load would wait on the first
            // comparisons.
            const Entry* const c = heap + first;
            const uint64_t k0 = c[0].key, k1 = c[1].key, k2 = c[2].key, k3 = c[3].key;
            const bool secondOfFirst = k1 < k0;
            const bool secondOfLast = k3 < k2;
            const uint64_t a = secondOfFirst ? k1 : k0;
            const uint64_t b = secondOfLast ? k3 : k2;
            return first + (b < a ? 2u + secondOfLast : 0u + secondOfFirst);
        }
        uint32_t least = first;
        for (uint32_t child = first + 1; child < count; ++child)
            if (heap[child].key < heap[least].key) least = child;
        return least;
    }
    // Refills slot 0, just emptied, with the entry just behind the end.
    void FillRoot();

    // A run (an emptied heap is one, and a band enters as one) stays a run
    // while each entry comes after its last, or while it is short enough
    // for the larger entries to move up a slot.
    void IntoHeap(const Entry& entry) {
        if (sorted) {
            const uint32_t length = size - runStart;
            if (length < runLimit || heap[size - 1].key < entry.key) {
                if (size == capacity) MoveRunToStart();
                IntoRun(entry);
                return;
            }
            EndRun();
        }
        SiftUp(size++, entry);
    }
    // A pointer and the slot index counted beside it, the bounds in
    // locals: fewer steps a move.
    void IntoRun(const Entry& entry) {
        uint32_t* const slots = slotOf.get();
        const Entry* const first = heap + runStart;
        Entry* to = heap + size;
        uint32_t index = ++size;  // to's slot + 1
        for (; to != first && entry.key < to[-1].key; --to, --index) {
            to[0] = to[-1];
            slots[to->cell] = index;
        }
        *to = entry;
        slots[entry.cell] = index;
    }
    // The entry in the run's slot takes the entry's key: the entries between
    // its old and new places move a slot towards the old.
    void MoveWithinRun(uint32_t slot, const Entry& entry);
    // The run moved to slot 0 on, still sorted.
    void MoveRunToStart();
    // The run moved to slot 0 on: a heap, since sorted.
    void EndRun() {
        MoveRunToStart();
        sorted = false;
    }

    // Bands: the keys' top bits from the shift on. Waiting entries have
    // slots of their own, each on its band's list; a cell's slot index is
    // capacity + its slot + 1 while it waits. An entry whose cell has left
    // or moved is dead and stays on its list until the list is taken.
    uint32_t BandOf(uint64_t key) const { return static_cast<uint32_t>(key >> bandShift); }
    // Bands about a 128th of the key's f wide, the heap's band the key's: f
    // grows by about 1 a step.
    void StartBands(uint64_t key);
    // Starts the bands if they have not begun; then as WaitsOrEndsBands.
    bool WaitsInBands(const Entry& entry);
    void SetBands(Bands state) {
        bands = state;
        bandsCheckedFrom = state == Bands::kNotYet ? runLimit : state == Bands::kOn ? 0 : UINT32_MAX;
    }
    // The heap is empty: an empty run. With nothing waiting either, bands in
    // use start again when the run is long enough.
    void Emptied() {
        runStart = size = 0;
        sorted = true;
        if (waiting == 0 && bands == Bands::kOn) SetBands(Bands::kNotYet);
    }
    // True when the entry, above the heap's band, waits; otherwise it
    // belongs in the heap, and when it did not fit the lists every entry is
    // put into the heap first.
    bool WaitsOrEndsBands(const Entry& entry) {
        const uint32_t band = BandOf(entry.key);
        if (band <= heapBand) return false;
        if (band - heapBand < kBands && Wait(entry)) return true;
        AllIntoHeap();
        return false;
    }
    // Puts the entry into a free waiting slot at the end of its band's list
    // (in order of entry, the order in which entries of equal f go into the
    // heap without climbing); false, and nothing changes, when every slot is
    // taken.
    bool Wait(Entry entry) {
        uint32_t slot = freeSlot;
        if (slot != kNoSlot) {
            freeSlot = waitingRoom[slot].next;
        } else if (slotsTaken < capacity) {
            slot = slotsTaken++;
        } else {
            return false;
        }
        const uint32_t list = BandOf(entry.key) % kBands;
        entry.next = kNoSlot;
        waitingRoom[slot] = entry;
        uint64_t& word = listsInUse[list / 64];
        const uint64_t bit = uint64_t{1} << (list % 64);
        if ((word & bit) == 0) {
            word |= bit;
            firstOf[list] = slot;
        } else {
            waitingRoom[lastOf[list]].next = slot;
        }
        lastOf[list] = slot;
        slotOf[entry.cell] = capacity + slot + 1;
        ++waiting;
        return true;
    }
    bool Alive(uint32_t slot) const { return slotOf[waitingRoom[slot].cell] == capacity + slot + 1; }
    // The heap is empty: the next band in use enters it.
    void NextBand();
    // The first list in use from the given one on, in turn.
    uint32_t NextListInUse(uint32_t from) const;
    // Every waiting entry enters the heap, which keeps them all from now on.
    void AllIntoHeap();
    // Packs the orders of entry from 1 again, keeping every cell's place.
    void Renumber();

    struct Free {
        void operator()(void* block) const { std::free(block); }
    };
    std::unique_ptr<Entry[], Free> block;
    Entry* heap = nullptr;  // slot 0, kArity - 1 entries into block
    std::unique_ptr<uint32_t[], Free> slotOf;  // per cell: its slot + 1, 0 when out
    std::unique_ptr<Entry[], Free> waitingRoom;  // capacity slots
    uint32_t slotsTaken = 0;  // slots from here on were never used in this search
    uint32_t freeSlot = kNoSlot;
    uint32_t capacity = 0;
    uint32_t size = 0;     // the heap's end: entries from slot 0, or from runStart when sorted
    uint32_t runStart = 0;
    bool sorted = true;    // the heap's entries sorted from runStart to size, leaving in turn
    uint32_t waiting = 0;  // live entries in the lists
    uint32_t nextOrder = 0;
    uint32_t runLimit = kRunLimit;
    uint32_t bandsCheckedFrom = kRunLimit;  // the heap's size from which Push looks at the bands
    uint32_t bandShift = 32;
    uint32_t heapBand = 0;
    Bands bands = Bands::kNotYet;
    // Per band list, meaningful where its bit in listsInUse is set: its
    // first and last slots.
    uint64_t listsInUse[kBands / 64] = {};
    uint32_t firstOf[kBands];
    uint32_t lastOf[kBands];
};

template <typename Visit>
void OpenHeap::ForEachInLeavingOrder(Visit visit) const {
    // Keys are unique (each has its own order of entry): sorting them gives
    // the leaving order. Only views of the list use this.
    std::vector<Entry> entries(heap + runStart, heap + size);
    for (uint32_t slot = 0; slot < slotsTaken; ++slot)
        if (Alive(slot)) entries.push_back(waitingRoom[slot]);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    for (const Entry& entry : entries) visit(entry.cell);
}
