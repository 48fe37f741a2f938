/*
 * Tests three planner containers: FixedDeque, a ring of fixed capacity with positional insert and
 * erase; NodeFactory, a pool that hands out Node pointers in slabs; and NodeHashTable, which
 * buckets nodes by their coordinates and is searched and walked through a Cursor. Most tests check
 * both the return value of each refused call and the contents left afterwards. One test drives
 * FixedDeque against std::deque with random operations. The last test shows ReleaseAll handing the
 * table's nodes back to the pool.
 */
#include "pathfind/planner_containers.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace {

// Reads through At in logical order, from 0 to Size()-1, so the comparisons do not depend on where
// the head sits in storage.
std::vector<int> Contents(const FixedDeque<int>& deque) {
    std::vector<int> out;
    for (uint32_t p = 0; p < deque.Size(); ++p) out.push_back(deque.At(p));
    return out;
}

TEST(FixedDeque, MiddleInsertionFillsAndStartsAtZero) {
    FixedDeque<int> deque;
    ASSERT_TRUE(deque.Allocate(4));
    // Start off index 0 so that the contents wrap.
    ASSERT_TRUE(deque.PushBack(2));
    ASSERT_TRUE(deque.PushBack(3));
    // With 2 and 3 in slots 0 and 1 of a capacity of 4, inserting at the front moves the head back
    // from 0, wrapping it to slot 3.
    ASSERT_TRUE(deque.InsertAt(0, 1));
    EXPECT_EQ(deque.Head(), 3u);
    // This fills the fourth slot, and the test expects the full deque to be laid out from storage
    // slot 0 again.
    ASSERT_TRUE(deque.InsertAt(1, 9));
    EXPECT_EQ(Contents(deque), (std::vector<int>{1, 9, 2, 3}));
    EXPECT_EQ(deque.Head(), 0u);
    EXPECT_TRUE(deque.Full());
    EXPECT_EQ(deque.Size(), 4u);
    // Once the deque is full, every position is refused: the valid positions 0 to 4 as well as 5,
    // which lies past Size. The contents are left untouched.
    for (uint32_t position = 0; position <= 5; ++position) EXPECT_FALSE(deque.InsertAt(position, 5));
    EXPECT_EQ(Contents(deque), (std::vector<int>{1, 9, 2, 3}));
}

TEST(FixedDeque, PositionsOutsideAreRefused) {
    FixedDeque<int> deque;
    ASSERT_TRUE(deque.Allocate(8));
    int value = 0;
    EXPECT_FALSE(deque.EraseAt(0));
    EXPECT_FALSE(deque.PopBack(value));
    // Insertion positions run from 0 to Size inclusive, so on an empty deque only 0 would be
    // accepted.
    EXPECT_FALSE(deque.InsertAt(1, 7));
    ASSERT_TRUE(deque.PushBack(7));
    EXPECT_FALSE(deque.InsertAt(2, 8));
    EXPECT_FALSE(deque.EraseAt(1));
    EXPECT_FALSE(deque.EraseAt(UINT32_MAX));
    // Reading past Size is expected to give 0 here rather than fail.
    EXPECT_EQ(deque.At(1), 0);
    EXPECT_EQ(Contents(deque), std::vector<int>{7});

    FixedDeque<int> none;  // no arrays at all
    // Without Allocate, the deque counts as full, so every insertion is refused.
    EXPECT_TRUE(none.Full());
    EXPECT_FALSE(none.PushBack(1));
    EXPECT_FALSE(none.InsertAt(0, 1));
    EXPECT_FALSE(none.EraseAt(0));
}

TEST(FixedDeque, ErasingTheOnlyElementEmpties) {
    FixedDeque<int> deque;
    ASSERT_TRUE(deque.Allocate(3));
    ASSERT_TRUE(deque.PushBack(1));
    ASSERT_TRUE(deque.EraseAt(0));
    EXPECT_TRUE(deque.Empty());
    EXPECT_EQ(deque.Size(), 0u);
    // Through the front: two elements, then the survivor by the back.
    ASSERT_TRUE(deque.PushBack(1));
    ASSERT_TRUE(deque.PushBack(2));
    ASSERT_TRUE(deque.EraseAt(0));
    EXPECT_FALSE(deque.Empty());
    ASSERT_TRUE(deque.EraseAt(0));
    EXPECT_TRUE(deque.Empty());
}

// Any sequence of operations leaves the same elements as a plain deque does.
TEST(FixedDeque, MatchesAPlainDequeUnderRandomOperations) {
    // Capacities 1 and 2 make the ring wrap on almost every operation.
    for (uint32_t capacity : {1u, 2u, 5u, 16u}) {
        FixedDeque<int> deque;
        ASSERT_TRUE(deque.Allocate(capacity));
        std::deque<int> model;
        // Seeding with the capacity makes each run repeat exactly.
        std::mt19937 random(capacity);
        for (int step = 0; step < 2000; ++step) {
            // Positions go up to capacity + 2, so some lie past Size and past the capacity and
            // must be refused.
            const uint32_t position = random() % (capacity + 3);
            const int value = step;
            switch (random() % 4) {
                case 0: {
                    // The model takes an operation only when FixedDeque should accept it, so the
                    // two stay comparable after refusals.
                    const bool ok = position <= model.size() && model.size() < capacity;
                    ASSERT_EQ(deque.InsertAt(position, value), ok);
                    if (ok) model.insert(model.begin() + position, value);
                    break;
                }
                case 1: {
                    const bool ok = position < model.size();
                    ASSERT_EQ(deque.EraseAt(position), ok);
                    if (ok) model.erase(model.begin() + position);
                    break;
                }
                case 2: {
                    const bool ok = model.size() < capacity;
                    ASSERT_EQ(deque.PushBack(value), ok);
                    if (ok) model.push_back(value);
                    break;
                }
                default: {
                    int popped = -1;
                    ASSERT_EQ(deque.PopBack(popped), !model.empty());
                    if (!model.empty()) {
                        EXPECT_EQ(popped, model.back());
                        model.pop_back();
                    }
                }
            }
            // The whole contents are compared after every step, so the first step that diverges is
            // reported.
            ASSERT_EQ(Contents(deque), std::vector<int>(model.begin(), model.end()));
            ASSERT_EQ(deque.Empty(), model.empty());
        }
    }
}

TEST(NodeFactory, HandsOutItsNodesAndTakesThemBack) {
    NodeFactory pool;
    EXPECT_EQ(pool.Take(), nullptr);
    // Init refuses counts of zero or below.
    EXPECT_FALSE(pool.Init(0));
    EXPECT_FALSE(pool.Init(-5));
    ASSERT_TRUE(pool.Init(2));
    Node* a = pool.Take();
    Node* b = pool.Take();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.Take(), nullptr);
    // A refused Init keeps the pool it already had, as Size and NextFree show.
    EXPECT_FALSE(pool.Init(0));  // keeps the pool
    EXPECT_EQ(pool.Size(), 2);
    EXPECT_EQ(pool.NextFree(), 2);
    // Giving back 5 when only 2 are out leaves NextFree at 0, and the next Take starts again from
    // the first node.
    pool.GiveBack(5);
    EXPECT_EQ(pool.NextFree(), 0);
    EXPECT_EQ(pool.Take(), a);

    // A pool of several slabs: every node its own, writable.
    const int32_t count = 3 * static_cast<int32_t>(NodeFactory::kSlabNodes) + 5;
    ASSERT_TRUE(pool.Init(count));
    std::vector<Node*> taken;
    while (Node* node = pool.Take()) {
        *node = Node{nullptr, static_cast<int32_t>(taken.size()), 0, 0, 0, nullptr};
        taken.push_back(node);
    }
    ASSERT_EQ(static_cast<int32_t>(taken.size()), count);
    for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i]->x, static_cast<int32_t>(i));
}

TEST(NodeHashTable, SizesAndBuckets) {
    NodeHashTable table;
    EXPECT_EQ(table.Bits(), 0u);
    EXPECT_EQ(table.BucketCount(), 1u);
    // Resize's result can differ from its argument: 25 gives 24, 7 gives 6, and a negative count
    // gives 0. The bucket count need not equal that result either.
    EXPECT_EQ(table.Resize(25), 24u);
    EXPECT_EQ(table.Resize(7), 6u);
    EXPECT_EQ(table.BucketCount(), 64u);
    EXPECT_EQ(table.Resize(-3), 0u);
    EXPECT_EQ(table.Resize(8), 8u);
    // After Resize(8), the coordinates (17, 3) are expected in bucket 1 + 3 * 16.
    EXPECT_EQ(table.BucketOf(17, 3), 1u + 3u * 16u);
}

TEST(NodeHashTable, InsertFindUnlinkAndWalk) {
    NodeHashTable table;
    table.Resize(2);  // 2x2 buckets: (0,0), (2,0), (0,2) share bucket 0
    Node nodes[4] = {{nullptr, 0, 0, 0, 0, nullptr},
                     {nullptr, 2, 0, 0, 0, nullptr},
                     {nullptr, 0, 2, 0, 0, nullptr},
                     {nullptr, 1, 1, 0, 0, nullptr}};
    for (Node& node : nodes) EXPECT_TRUE(table.Insert(&node));
    // Inserting a node that is already in the table is refused, and so is null.
    EXPECT_FALSE(table.Insert(&nodes[1]));
    EXPECT_FALSE(table.Insert(nullptr));
    EXPECT_EQ(table.NodeCount(), 4);

    NodeHashTable::Cursor cursor(table);
    EXPECT_EQ(cursor.Find(2, 0), &nodes[1]);
    // A failed Find leaves nothing for Unlink to remove, so Unlink returns null.
    EXPECT_EQ(cursor.Find(1, 0), nullptr);
    EXPECT_EQ(cursor.Unlink(), nullptr);
    EXPECT_EQ(cursor.Find(2, 0), &nodes[1]);
    // Unlink removes the node that the last successful Find located, and a second Find no longer
    // sees it.
    EXPECT_EQ(cursor.Unlink(), &nodes[1]);
    EXPECT_EQ(cursor.Find(2, 0), nullptr);
    EXPECT_EQ(table.NodeCount(), 3);

    // Bucket 0 holds the newest first, then bucket 3.
    std::vector<Node*> walked;
    for (Node* n = cursor.First(); n != nullptr; n = cursor.Next()) walked.push_back(n);
    EXPECT_EQ(walked, (std::vector<Node*>{&nodes[2], &nodes[0], &nodes[3]}));

    NodeHashTable copy;
    copy = table;
    // Self-assignment must leave the copy intact. The copy still holds 3 nodes afterwards.
    copy = copy;
    EXPECT_EQ(copy.NodeCount(), 3);
    EXPECT_EQ(NodeHashTable::Cursor(copy).Find(1, 1), &nodes[3]);  // shared, not copied

    std::vector<Node*> erased;
    cursor.First();
    while (Node* n = cursor.EraseAndNext()) erased.push_back(n);
    EXPECT_EQ(erased, walked);
    EXPECT_EQ(table.NodeCount(), 0);
}

TEST(NodeHashTable, ReleaseAllGivesEveryNodeBack) {
    NodeFactory pool;
    ASSERT_TRUE(pool.Init(10));
    NodeHashTable table;
    table.Resize(4);
    for (int32_t i = 0; i < 6; ++i) {
        Node* node = pool.Take();
        *node = Node{nullptr, i, i * 3, 0, 0, nullptr};
        ASSERT_TRUE(table.Insert(node));
    }
    // All six nodes go back to the pool, so NextFree returns to 0 and the table holds none.
    table.ReleaseAll(pool);
    EXPECT_EQ(pool.NextFree(), 0);
    EXPECT_EQ(table.NodeCount(), 0);
}

}  // namespace
