/*
 * Provides the out-of-line parts of the planner's node pool and closed-set table. NodeFactory
 * reaches its nodes through an array of slab pointers. Init builds a whole new set of slabs before
 * it drops the old one. NodeHashTable chains nodes through their own next field. Its Cursor
 * remembers the pointer that holds the current node, so Unlink and EraseAndNext remove a node
 * without walking the chain again. ReleaseAll relies on the factory taking nodes back by count
 * alone.
 */
#include "pathfind/planner_containers.h"

namespace {

uint32_t SlabCount(int32_t nodes) {
    // Rounds up to whole slabs: 4097 nodes give (4097 + 4095) >> 12 = 2 slabs.
    return (static_cast<uint32_t>(nodes) + NodeFactory::kSlabNodes - 1) >> NodeFactory::kSlabShift;
}

}  // namespace

NodeFactory::~NodeFactory() { FreeSlabs(slabs, SlabCount(size)); }

void NodeFactory::FreeSlabs(Node** slabs, uint32_t count) {
    if (slabs == nullptr) return;
    for (uint32_t i = count; i > 0; --i) delete[] slabs[i - 1];
    delete[] slabs;
}

bool NodeFactory::Init(int32_t count) {
    if (count <= 0) return false;
    const uint32_t slabCount = SlabCount(count);
    Node** fresh = new (std::nothrow) Node*[slabCount]();
    if (fresh == nullptr) return false;
    for (uint32_t i = 0; i < slabCount; ++i) {
        // Only the last slab gets the remainder: for 5000 nodes, slab 1 gets 5000 - 4096 = 904.
        const uint32_t left = static_cast<uint32_t>(count) - (i << kSlabShift);
        fresh[i] = new (std::nothrow) Node[left < kSlabNodes ? left : kSlabNodes];
        if (fresh[i] == nullptr) {
            FreeSlabs(fresh, i);
            return false;
        }
    }
    // The old slabs are freed only after every new one exists, so a failed Init leaves the
    // previous pool and its handed-out nodes usable.
    FreeSlabs(slabs, SlabCount(size));
    slabs = fresh;
    size = count;
    nextFree = 0;
    return true;
}

void NodeFactory::GiveBack(int32_t count) {
    if (count <= 0) return;
    // Giving back more than are in use empties the pool instead of letting nextFree go negative.
    nextFree = count >= nextFree ? 0 : nextFree - count;
}

NodeHashTable::NodeHashTable() : buckets(NewBuckets(1)) {
    if (buckets == nullptr) throw std::bad_alloc();
}

NodeHashTable::NodeHashTable(const NodeHashTable& other) : NodeHashTable() { *this = other; }

NodeHashTable& NodeHashTable::operator=(const NodeHashTable& other) {
    if (&other == this) return *this;
    // Plain malloc here, since copy_n overwrites every entry.
    Buckets copy(static_cast<Node**>(std::malloc(sizeof(Node*) * other.BucketCount())));
    if (copy == nullptr) throw std::bad_alloc();
    std::copy_n(other.buckets.get(), other.BucketCount(), copy.get());
    buckets = std::move(copy);
    bits = other.bits;
    count = other.count;
    return *this;
}

uint32_t NodeHashTable::Resize(int32_t newBits) {
    uint32_t wanted = newBits < 0 ? 0 : static_cast<uint32_t>(newBits);
    if (wanted > kMaxBits) wanted = kMaxBits;
    // An even bit count lets BucketOf split it equally between x and y: 9 becomes 8, giving 16 x
    // values times 16 y values, or 256 buckets.
    wanted &= ~1u;
    Buckets fresh = NewBuckets(uint32_t{1} << wanted);
    // On failure, bits, count and the chains all stay as they were.
    if (fresh == nullptr) return bits;
    buckets = std::move(fresh);
    bits = wanted;
    count = 0;
    return bits;
}

bool NodeHashTable::Insert(Node* node) {
    if (node == nullptr) return false;
    // Only the node's own bucket is walked, and it compares identity, not coordinates.
    for (Node* n = buckets[BucketOf(node->x, node->y)]; n != nullptr; n = n->next) {
        if (n == node) return false;
    }
    InsertAbsent(node);
    return true;
}

void NodeHashTable::Clear() {
    std::fill_n(buckets.get(), BucketCount(), nullptr);
    count = 0;
}

void NodeHashTable::ReleaseAll(NodeFactory& factory) {
    factory.GiveBack(NodeCount());
    Clear();
}

Node* NodeHashTable::Cursor::Find(int32_t x, int32_t y) {
    bucket = table->BucketOf(x, y);
    // Starting at the bucket slot itself lets Unlink of a chain's head rewrite the bucket entry.
    link = &table->buckets[bucket];
    while (*link != nullptr && !((*link)->x == x && (*link)->y == y)) link = &(*link)->next;
    current = *link;
    return current;
}

Node* NodeHashTable::Cursor::Unlink() {
    if (current == nullptr) return nullptr;
    Node* node = current;
    *link = node->next;
    node->next = nullptr;
    current = nullptr;
    --table->count;
    return node;
}

Node* NodeHashTable::Cursor::First() {
    current = nullptr;
    link = nullptr;
    return ScanFrom(0);
}

Node* NodeHashTable::Cursor::Next() {
    // Within the chain: after the current node, or (after an unlink) at the
    // place the unlinked node held.
    Node** slot = current != nullptr ? &current->next : link;
    if (slot != nullptr && *slot != nullptr) {
        link = slot;
        current = *slot;
        return current;
    }
    // With bucket 0 and nothing current or linked, bucket 0 has not been looked at yet, so the
    // scan starts there rather than at 1.
    if (slot == nullptr && current == nullptr && bucket == 0) return ScanFrom(0);  // fresh cursor
    return ScanFrom(bucket + 1);
}

Node* NodeHashTable::Cursor::ScanFrom(uint32_t firstBucket) {
    const uint32_t count = table->BucketCount();
    for (bucket = firstBucket; bucket < count; ++bucket) {
        if (table->buckets[bucket] != nullptr) {
            link = &table->buckets[bucket];
            current = *link;
            return current;
        }
    }
    // bucket = count marks the end; a later Next scans from count + 1 and finds nothing.
    bucket = count;
    link = nullptr;
    current = nullptr;
    return nullptr;
}

Node* NodeHashTable::Cursor::EraseAndNext() {
    if (current == nullptr) return nullptr;
    Node* erased = current;
    Node** erasedLink = link;
    // Moves on while the erased node is still linked, so Next can follow its next pointer to the
    // follower.
    Next();
    *erasedLink = erased->next;
    // The follower in the same chain now hangs where the erased node did.
    if (link == &erased->next) link = erasedLink;
    erased->next = nullptr;
    --table->count;
    return erased;
}
