// The planner's open list: grid cells in a four-way heap keyed on (f, order
// of entry), each cell knowing its slot in the heap.
//
// It gives the cells in exactly the order of a list kept sorted by
// descending f into which an entering node goes in front of every node with
// an equal or smaller f, taken from the back: the smallest f first, and of
// equal f the cell that entered first. A cell that enters again (its f
// changed) counts as newly entered. Entering and leaving cost a walk up or
// down the heap instead of a copy of the whole list.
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

    uint32_t Size() const { return size; }
    uint32_t Capacity() const { return capacity; }
    bool Full() const { return size == capacity; }
    bool Contains(uint32_t cell) const { return slotOf[cell] != 0; }

    // The cell, not in the heap, enters with key f: false, and nothing
    // changes, when the heap is full.
    bool Push(uint32_t cell, float f) {
        if (Full()) return false;
        const Entry entering{KeyOf(f), cell};  // may renumber: before the heap grows
        SiftUp(size++, entering);
        return true;
    }
    // The cell, already in the heap, enters again with key f.
    void Reenter(uint32_t cell, float f) {
        const Entry moved{KeyOf(f), cell};  // may renumber: before the slot is read
        const uint32_t slot = slotOf[cell] - 1;
        if (moved.key < heap[slot].key) {
            SiftUp(slot, moved);
        } else {
            SiftDown(slot, moved);
        }
    }
    // Takes the cell to leave next; false when the heap is empty.
    bool Pop(uint32_t& cell) {
        if (size == 0) return false;
        cell = heap[0].cell;
        slotOf[cell] = 0;
        if (--size > 0) FillRoot();
        return true;
    }
    // Every cell leaves.
    void Clear();

    // The cells in the order in which they would leave.
    template <typename Visit>
    void ForEachInLeavingOrder(Visit visit) const;

private:
    friend struct OpenHeapTestAccess;  // lets a test bring the orders near their wrap

    // Key: f as bits that order as the floats do (-0 taken as +0), then the
    // order of entry in the low half.
    struct alignas(16) Entry {
        uint64_t key;
        uint32_t cell;
    };
    static constexpr uint32_t kArity = 4;
    static constexpr size_t kGroupBytes = kArity * sizeof(Entry);

    uint64_t KeyOf(float f) {
        if (nextOrder == UINT32_MAX) Renumber();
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
    // Packs the orders of entry from 1 again, keeping every cell's place.
    void Renumber();

    struct Free {
        void operator()(void* block) const { std::free(block); }
    };
    std::unique_ptr<Entry[], Free> block;
    Entry* heap = nullptr;  // slot 0, kArity - 1 entries into block
    std::unique_ptr<uint32_t[], Free> slotOf;  // per cell: its slot + 1, 0 when out
    uint32_t capacity = 0;
    uint32_t size = 0;
    uint32_t nextOrder = 0;
};

template <typename Visit>
void OpenHeap::ForEachInLeavingOrder(Visit visit) const {
    // Keys are unique (each has its own order of entry): sorting them gives
    // the leaving order. Only views of the list use this.
    std::vector<Entry> sorted(heap, heap + size);
    std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    for (const Entry& entry : sorted) visit(entry.cell);
}
