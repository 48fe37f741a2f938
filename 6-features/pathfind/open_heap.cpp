#include "pathfind/open_heap.h"

bool OpenHeap::Allocate(uint32_t newCapacity, uint32_t cellCount) {
    block.reset();
    slotOf.reset();
    heap = nullptr;
    capacity = size = nextOrder = 0;
    // The heap's slots need no clearing. Slot i's children sit at 4i + 1 to
    // 4i + 4: starting the heap three entries into a block aligned to a group
    // puts every group of children into one cache line.
    const uint64_t bytes = (uint64_t{newCapacity} + kArity - 1) * sizeof(Entry);
    const uint64_t rounded = (bytes + kGroupBytes - 1) / kGroupBytes * kGroupBytes;
    if (rounded > SIZE_MAX) return false;
    std::unique_ptr<Entry[], Free> newBlock(
        newCapacity != 0 ? static_cast<Entry*>(std::aligned_alloc(kGroupBytes, static_cast<size_t>(rounded)))
                         : nullptr);
    // calloc checks the product for overflow, and large blocks come zeroed
    // without a fill: pages the search never reaches are never touched.
    std::unique_ptr<uint32_t[], Free> newSlots(static_cast<uint32_t*>(std::calloc(cellCount, sizeof(uint32_t))));
    if ((newCapacity != 0 && newBlock == nullptr) || (cellCount != 0 && newSlots == nullptr)) return false;
    block = std::move(newBlock);
    slotOf = std::move(newSlots);
    heap = block != nullptr ? block.get() + (kArity - 1) : nullptr;
    capacity = newCapacity;
    return true;
}

void OpenHeap::Clear() {
    for (uint32_t i = 0; i < size; ++i) slotOf[heap[i].cell] = 0;
    size = 0;
    nextOrder = 0;
}

// Slots up to (size - 2) / 4 have children; the loops test that before
// multiplying, since the product for a slot without children could wrap.
void OpenHeap::SiftDown(uint32_t slot, Entry entry) {
    Entry* const h = heap;
    uint32_t* const slots = slotOf.get();
    const uint32_t count = size;
    const uint32_t lastParent = count >= 2 ? (count - 2) / kArity : 0;
    while (count >= 2 && slot <= lastParent) {
        const uint32_t least = LeastChild(slot, count);
        if (!(h[least].key < entry.key)) break;
        h[slot] = h[least];
        slots[h[slot].cell] = slot + 1;
        slot = least;
    }
    h[slot] = entry;
    slots[entry.cell] = slot + 1;
}

void OpenHeap::FillRoot() {
    // The entry that fills the hole comes from the bottom and mostly belongs
    // there: walk the hole down along the least children first, then let the
    // entry climb, which saves a comparison on every level.
    Entry* const h = heap;
    uint32_t* const slots = slotOf.get();
    const uint32_t count = size;
    const uint32_t lastParent = count >= 2 ? (count - 2) / kArity : 0;
    uint32_t hole = 0;
    while (count >= 2 && hole <= lastParent) {
        const uint32_t least = LeastChild(hole, count);
        h[hole] = h[least];
        slots[h[hole].cell] = hole + 1;
        hole = least;
    }
    SiftUp(hole, h[count]);
}

void OpenHeap::Renumber() {
    // An array sorted by key is a heap; renumbering it keeps the order.
    std::sort(heap, heap + size, [](const Entry& a, const Entry& b) { return a.key < b.key; });
    for (uint32_t i = 0; i < size; ++i) {
        heap[i].key = (heap[i].key & ~uint64_t{UINT32_MAX}) | (i + 1);
        slotOf[heap[i].cell] = i + 1;
    }
    nextOrder = size;
}
