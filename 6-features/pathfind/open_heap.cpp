#include "pathfind/open_heap.h"

bool OpenHeap::Allocate(uint32_t newCapacity, uint32_t cellCount) {
    block.reset();
    slotOf.reset();
    waitingRoom.reset();
    heap = nullptr;
    capacity = size = runStart = waiting = nextOrder = slotsTaken = 0;
    sorted = true;
    freeSlot = kNoSlot;
    SetBands(Bands::kNotYet);
    std::fill(std::begin(listsInUse), std::end(listsInUse), 0);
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
    // Only the slots a search takes are ever touched.
    std::unique_ptr<Entry[], Free> newRoom(
        newCapacity != 0 ? static_cast<Entry*>(std::calloc(newCapacity, sizeof(Entry))) : nullptr);
    if ((newCapacity != 0 && (newBlock == nullptr || newRoom == nullptr)) || (cellCount != 0 && newSlots == nullptr))
        return false;
    block = std::move(newBlock);
    slotOf = std::move(newSlots);
    waitingRoom = std::move(newRoom);
    heap = block != nullptr ? block.get() + (kArity - 1) : nullptr;
    capacity = newCapacity;
    return true;
}

void OpenHeap::Clear() {
    for (uint32_t i = runStart; i < size; ++i) slotOf[heap[i].cell] = 0;
    for (uint32_t slot = 0; slot < slotsTaken; ++slot)
        if (Alive(slot)) slotOf[waitingRoom[slot].cell] = 0;
    size = runStart = waiting = slotsTaken = 0;
    sorted = true;
    freeSlot = kNoSlot;
    nextOrder = 0;
    SetBands(Bands::kNotYet);
    std::fill(std::begin(listsInUse), std::end(listsInUse), 0);
}

void OpenHeap::StartBands(uint64_t key) {
    // The exponent of |f| from the key's top half; a band is 2^shift units
    // in the last place of such an f, 2^(exponent - 23 + shift): a 128th.
    const auto exponent = static_cast<int32_t>((key >> 55) & 0xFF) - 127;
    const int32_t shift = std::clamp(16 - exponent, 0, 31);
    bandShift = 32 + static_cast<uint32_t>(shift);
    heapBand = BandOf(key);
    SetBands(Bands::kOn);
}

bool OpenHeap::WaitsInBands(const Entry& entry) {
    // Without bands the heap is a run, its largest key last.
    if (bands == Bands::kNotYet) StartBands(heap[size - 1].key);
    return WaitsOrEndsBands(entry);
}

void OpenHeap::NextBand() {
    // Lists of dead entries alone leave the heap empty: on to the next.
    while (size == 0) {
        const uint32_t list = NextListInUse((heapBand + 1) % kBands);
        heapBand += (list - heapBand) % kBands;
        listsInUse[list / 64] &= ~(uint64_t{1} << (list % 64));
        // Sorted by insertion: a band holds few entries, mostly in order.
        for (uint32_t slot = firstOf[list]; slot != kNoSlot;) {
            const Entry entry = waitingRoom[slot];
            if (Alive(slot)) {
                --waiting;
                uint32_t to = size++;
                for (; to > 0 && entry.key < heap[to - 1].key; --to) heap[to] = heap[to - 1];
                heap[to] = entry;
            }
            waitingRoom[slot].next = freeSlot;
            freeSlot = slot;
            slot = entry.next;
        }
    }
    for (uint32_t i = 0; i < size; ++i) slotOf[heap[i].cell] = i + 1;
    sorted = true;
}

void OpenHeap::MoveRunToStart() {
    if (runStart == 0) return;
    for (uint32_t i = runStart; i < size; ++i) {
        heap[i - runStart] = heap[i];
        slotOf[heap[i - runStart].cell] = i - runStart + 1;
    }
    size -= runStart;
    runStart = 0;
}

void OpenHeap::MoveWithinRun(uint32_t slot, const Entry& entry) {
    Entry* const h = heap;
    uint32_t* const slots = slotOf.get();
    if (entry.key < h[slot].key) {
        for (; slot > runStart && entry.key < h[slot - 1].key; --slot) {
            h[slot] = h[slot - 1];
            slots[h[slot].cell] = slot + 1;
        }
    } else {
        for (; slot + 1 < size && h[slot + 1].key < entry.key; ++slot) {
            h[slot] = h[slot + 1];
            slots[h[slot].cell] = slot + 1;
        }
    }
    h[slot] = entry;
    slots[entry.cell] = slot + 1;
}

uint32_t OpenHeap::NextListInUse(uint32_t from) const {
    // Some list is in use: the walk ends, at the latest back in the first
    // word below from.
    uint32_t word = from / 64;
    uint64_t bits = listsInUse[word] & (~uint64_t{0} << (from % 64));
    while (bits == 0) {
        word = (word + 1) % std::size(listsInUse);
        bits = listsInUse[word];
    }
    return word * 64 + static_cast<uint32_t>(std::countr_zero(bits));
}

void OpenHeap::AllIntoHeap() {
    if (sorted) EndRun();
    SetBands(Bands::kEnded);
    // The live waiting entries at the heap's end, then each slot with
    // children, from the last up, sifted down: a heap.
    for (uint32_t slot = 0; slot < slotsTaken; ++slot) {
        if (!Alive(slot)) continue;
        heap[size] = waitingRoom[slot];
        slotOf[heap[size].cell] = size + 1;
        ++size;
    }
    waiting = slotsTaken = 0;
    freeSlot = kNoSlot;
    std::fill(std::begin(listsInUse), std::end(listsInUse), 0);
    for (uint32_t slot = size >= 2 ? (size - 2) / kArity + 1 : 0; slot-- > 0;) SiftDown(slot, heap[slot]);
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
