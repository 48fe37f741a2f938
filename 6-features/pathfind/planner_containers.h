// The path planner's containers. A search never allocates: nodes come from a
// pool filled up front, the closed set is a chained hash table whose bucket
// array is sized before the search, and the ring buffer of fixed capacity
// (with a spare array for insertions and erasures in the middle) holds the
// view of the open list, which itself is a heap (open_heap.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

// The search node of one grid cell.
struct Node {
    Node* parent;  // null for the start node
    int32_t x;
    int32_t y;
    float f;  // ordering key in the open list
    float g;  // cost of the best known way from the start
    Node* next;  // next node in the same hash bucket
};

// Hands out preallocated nodes. Nodes below nextFree are in use; they are
// given back all together, so which node comes back does not matter.
//
// The nodes live in slabs of kSlabNodes rather than one block: large grids
// need millions of nodes, and slabs of moderate size are recycled by the
// allocator from one search to the next instead of being mapped afresh.
class NodeFactory {
public:
    static constexpr uint32_t kSlabShift = 12;
    static constexpr uint32_t kSlabNodes = uint32_t{1} << kSlabShift;

    NodeFactory() = default;
    virtual ~NodeFactory();
    NodeFactory(const NodeFactory&) = delete;
    NodeFactory& operator=(const NodeFactory&) = delete;

    // A fresh pool of count nodes (fields not initialised). A count of 0 or
    // below, or storage that cannot be had, gives false and keeps the pool.
    bool Init(int32_t count);
    // The next free node, or null when the pool is exhausted or empty.
    Node* Take() {
        if (nextFree >= size) return nullptr;
        return NodeAt(nextFree++);
    }
    // Count nodes back to the pool; never below none in use.
    void GiveBack(int32_t count = 1);

    int32_t Size() const { return size; }
    int32_t NextFree() const { return nextFree; }
    // The node handed out at index (below NextFree), else null.
    const Node* InUse(int32_t index) const {
        return index >= 0 && index < nextFree ? NodeAt(index) : nullptr;
    }

private:
    Node* NodeAt(int32_t index) const {
        const auto i = static_cast<uint32_t>(index);
        return slabs[i >> kSlabShift] + (i & (kSlabNodes - 1));
    }
    static void FreeSlabs(Node** slabs, uint32_t count);

    int32_t size = 0;
    Node** slabs = nullptr;
    int32_t nextFree = 0;
};

// A ring buffer of fixed capacity. Positions count from the front (position 0
// is at head); a position outside the deque is refused, never read or
// written. Inserting or erasing in the middle copies the elements once into
// the spare array and swaps the two, so the deque starts at index 0 again.
template <typename T>
class FixedDeque {
public:
    FixedDeque() = default;
    virtual ~FixedDeque() { Free(); }
    FixedDeque(const FixedDeque&) = delete;
    FixedDeque& operator=(const FixedDeque&) = delete;

    // Frees the old arrays and makes two of the given capacity (none for 0);
    // the deque is empty afterwards. False, with capacity 0, when the storage
    // cannot be had.
    bool Allocate(uint32_t newCapacity);

    uint32_t Size() const {
        if (empty) return 0;
        if (tail > head) return tail - head;
        return tail + capacity - head;
    }
    bool Full() const { return capacity == 0 || (!empty && head == tail); }
    bool Empty() const { return empty; }
    uint32_t Capacity() const { return capacity; }
    uint32_t Head() const { return head; }
    uint32_t Tail() const { return tail; }

    // The element at position, or a value-initialised T outside the deque.
    T At(uint32_t position) const {
        if (position >= Size()) return T{};
        return items[IndexOf(position)];
    }

    bool PushBack(T value);
    // Takes the back element; false when the deque is empty.
    bool PopBack(T& value);
    bool InsertAt(uint32_t position, T value);
    bool EraseAt(uint32_t position);
    void Clear() {
        head = tail = 0;
        empty = 1;
    }

private:
    uint32_t IndexOf(uint32_t position) const {
        const uint32_t room = capacity - head;
        return position < room ? head + position : position - room;
    }
    uint32_t Before(uint32_t index) const { return index == 0 ? capacity - 1 : index - 1; }
    uint32_t After(uint32_t index) const { return index + 1 == capacity ? 0 : index + 1; }
    // Copies count elements starting at position into spare from index to.
    void CopyOut(uint32_t position, uint32_t count, uint32_t to) const;
    void SwapInSpare(uint32_t newSize) {
        std::swap(items, spare);
        head = 0;
        tail = newSize == capacity ? 0 : newSize;
        empty = newSize == 0 ? 1 : 0;
    }
    void Free() {
        delete[] items;
        delete[] spare;
        items = spare = nullptr;
        capacity = 0;
        Clear();
    }

    T* items = nullptr;
    T* spare = nullptr;
    uint32_t capacity = 0;
    uint32_t head = 0;
    uint32_t tail = 0;
    uint8_t empty = 1;
};

// The closed set: nodes chained in buckets picked by the low bits of both
// coordinates, so neighbouring cells fall into different buckets.
class NodeHashTable {
public:
    static constexpr uint32_t kMaxBits = 24;

    NodeHashTable();
    virtual ~NodeHashTable() = default;
    // Copies share the nodes: only the bucket array is copied.
    NodeHashTable(const NodeHashTable& other);
    NodeHashTable& operator=(const NodeHashTable& other);

    // A new empty bucket array of 2^bits buckets, bits cut to 0..24 and made
    // even. The table must be empty: nothing is rehashed. When the storage
    // cannot be had the old array stays. Gives the bits in effect.
    uint32_t Resize(int32_t newBits);
    uint32_t BucketOf(int32_t x, int32_t y) const {
        const uint32_t half = bits / 2;
        const uint32_t mask = (1u << half) - 1u;
        return (static_cast<uint32_t>(x) & mask) | ((static_cast<uint32_t>(y) & mask) << half);
    }
    // Puts the node in front of its bucket's chain; false for null and for a
    // node already in that chain.
    bool Insert(Node* node);
    // The same for a node the caller knows to be in no chain: no walk.
    void InsertAbsent(Node* node) {
        Node*& head = buckets[BucketOf(node->x, node->y)];
        node->next = head;
        head = node;
        ++count;
    }
    int32_t NodeCount() const { return count; }
    void Clear();
    // Gives one node back to the factory per node held, then empties the
    // buckets; the nodes themselves stay where they are.
    void ReleaseAll(NodeFactory& factory);

    uint32_t Bits() const { return bits; }
    uint32_t BucketCount() const { return uint32_t{1} << bits; }

    // Walks the table and unlinks nodes without a second search.
    class Cursor {
    public:
        explicit Cursor(NodeHashTable& table) : table(&table) {}
        // The first node with both coordinates equal, or null.
        Node* Find(int32_t x, int32_t y);
        // Removes the current node from its chain and gives it; the cursor
        // then stands before the node that followed it.
        Node* Unlink();
        Node* First();
        // The next node of the chain, else the head of the next non-empty
        // bucket; null at the end.
        Node* Next();
        // Moves on as Next does, then unlinks the node that was current and
        // gives it (null when there was none).
        Node* EraseAndNext();
        Node* Current() const { return current; }
        uint32_t Bucket() const { return bucket; }

    private:
        Node* ScanFrom(uint32_t firstBucket);

        NodeHashTable* table;
        uint32_t bucket = 0;
        Node* current = nullptr;
        Node** link = nullptr;  // the pointer that holds (or held) current
    };

private:
    // Bucket arrays come zeroed from calloc: large tables cost no fill.
    struct FreeBuckets {
        void operator()(Node** array) const { std::free(array); }
    };
    using Buckets = std::unique_ptr<Node*[], FreeBuckets>;
    static Buckets NewBuckets(uint32_t count) {
        return Buckets(static_cast<Node**>(std::calloc(count, sizeof(Node*))));
    }

    Buckets buckets;
    uint32_t bits = 0;
    int32_t count = 0;  // nodes in all chains, kept so that counting walks nothing
};

template <typename T>
bool FixedDeque<T>::Allocate(uint32_t newCapacity) {
    Free();
    if (newCapacity == 0) return true;
    items = new (std::nothrow) T[newCapacity];
    spare = new (std::nothrow) T[newCapacity];
    if (items == nullptr || spare == nullptr) {
        Free();
        return false;
    }
    capacity = newCapacity;
    return true;
}

template <typename T>
bool FixedDeque<T>::PushBack(T value) {
    if (Full()) return false;
    items[tail] = value;
    tail = After(tail);
    empty = 0;
    return true;
}

template <typename T>
bool FixedDeque<T>::PopBack(T& value) {
    if (empty) return false;
    tail = Before(tail);
    value = items[tail];
    if (head == tail) empty = 1;
    return true;
}

template <typename T>
void FixedDeque<T>::CopyOut(uint32_t position, uint32_t count, uint32_t to) const {
    // At most two runs: up to the end of the array, then from its start.
    const uint32_t from = IndexOf(position);
    const uint32_t firstRun = count < capacity - from ? count : capacity - from;
    std::copy_n(items + from, firstRun, spare + to);
    std::copy_n(items, count - firstRun, spare + to + firstRun);
}

template <typename T>
bool FixedDeque<T>::InsertAt(uint32_t position, T value) {
    const uint32_t size = Size();
    if (position > size) return false;
    if (position == size) return PushBack(value);
    if (Full()) return false;
    if (position == 0) {
        head = Before(head);
        items[head] = value;
        empty = 0;
        return true;
    }
    CopyOut(0, position, 0);
    spare[position] = value;
    CopyOut(position, size - position, position + 1);
    SwapInSpare(size + 1);
    return true;
}

template <typename T>
bool FixedDeque<T>::EraseAt(uint32_t position) {
    const uint32_t size = Size();
    if (position >= size) return false;
    if (position == size - 1) {
        tail = Before(tail);
        if (head == tail) empty = 1;
        return true;
    }
    if (position == 0) {
        head = After(head);
        if (head == tail) empty = 1;
        return true;
    }
    CopyOut(0, position, 0);
    CopyOut(position + 1, size - position - 1, position);
    SwapInSpare(size - 1);
    return true;
}
