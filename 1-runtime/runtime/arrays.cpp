/*
 * Turns double sizes into array shapes and storage for the runtime's arrays. PlanDimension checks
 * the element count and strides and rounds the capacity up to whole steps. NumArray and DynArray
 * then reallocate only when the plan asks for renewal or needs more capacity than they hold.
 * Redimension builds a fresh array, copies the overlapping indices into it, and then either copies
 * fresh's elements back or adopts its heap block.
 */
#include "runtime/arrays.h"

#include <algorithm>
#include <limits>
#include <new>

#include "runtime/errors.h"
#include "runtime/int_math.h"

namespace arrays_detail {
namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
// The largest block an array asks for: the handheld's address space could not
// give more, and a PC refuses the same sizes so that programs behave alike.
constexpr uint64_t kMaxStorageBytes = static_cast<uint64_t>(kInt32Max);
static_assert(kMaxStorageBytes <= std::numeric_limits<size_t>::max());

// A size that counts toward the element total: itself when 1 or more, else 1.
double Factor(double size) { return size >= 1.0 ? size : 1.0; }

int32_t CheckedStride(int64_t value) {
    if (value < kInt32Min || value > kInt32Max) RaiseRuntimeError(kErrorOutOfRange);
    return static_cast<int32_t>(value);
}

}  // namespace

DimensionPlan PlanDimension(double s0, double s1, double s2, double s3, int32_t step) {
    DimensionPlan plan{};
    plan.renew = s0 < 1.0;
    if (plan.renew) s0 = 0.0;

    // The count uses the sizes as given (s0 untruncated), in doubles.
    const double total = s0 * Factor(s1) * Factor(s2) * Factor(s3);
    // The negated comparison also rejects NaN, because every comparison with NaN is false.
    if (!(total < static_cast<double>(kInt32Max) + 1.0)) RaiseRuntimeError(kErrorOutOfRange);
    const int64_t count = static_cast<int64_t>(total);
    // Rounds past count to the next whole step and always adds at least one step: with step 8, a
    // count of 16 needs 24 and a count of 0 needs 8.
    const int64_t needed = (count / step) * step + step;
    if (needed > kInt32Max) RaiseRuntimeError(kErrorOutOfRange);
    plan.needed = static_cast<int32_t>(needed);

    ArrayShape& shape = plan.shape;
    shape.size0 = intmath::ToInt32(s0);
    shape.size1 = intmath::ToInt32(s1);
    shape.size2 = intmath::ToInt32(s2);
    shape.size3 = intmath::ToInt32(s3);
    // The dimension count is set by the highest non-zero size. s0 was zeroed above when below 1,
    // so such an array counts 0 dimensions unless a later size is non-zero.
    shape.dimensionCount = s3 != 0.0 ? 4 : s2 != 0.0 ? 3 : s1 != 0.0 ? 2 : s0 != 0.0 ? 1 : 0;
    shape.stride1 = shape.size0;
    shape.stride2 = CheckedStride(int64_t{shape.size0} * shape.size1);
    shape.stride3 = CheckedStride(int64_t{shape.stride2} * shape.size2);
    return plan;
}

void ApplyPlan(ArrayShape& shape, const DimensionPlan& plan) {
    const int32_t capacity = shape.capacity;
    shape = plan.shape;
    shape.capacity = capacity;
}

void BadIndex() { RaiseRuntimeError(kErrorBadIndex); }

void* AllocateStorage(int32_t count, size_t elementSize) {
    if (count < 0) return nullptr;
    // The product is taken in 64 bits, so a large count times the element size cannot wrap before
    // the limit check.
    const uint64_t bytes = static_cast<uint64_t>(count) * elementSize;
    if (bytes > kMaxStorageBytes) return nullptr;
    return ::operator new(static_cast<size_t>(bytes), std::nothrow);
}

void FreeStorage(void* block) { ::operator delete(block); }

void StorageFailed(ArrayShape& shape) {
    // Zeroing the shape leaves capacity 0 before raising.
    shape = {};
    RaiseOutOfMemory();
}

}  // namespace arrays_detail

using arrays_detail::DimensionPlan;

NumArray::~NumArray() { ReleaseHeap(); }

void NumArray::ReleaseHeap() {
    // The inline store is part of the object and must not be freed; only a heap block is.
    if (data != nullptr && data != inlineStore) arrays_detail::FreeStorage(data);
    data = nullptr;
    shape.capacity = 0;
}

void NumArray::Dimension(double s0, double s1, double s2, double s3) {
    const DimensionPlan plan = arrays_detail::PlanDimension(s0, s1, s2, s3, 8);
    // An equal or smaller plan reuses the current storage, so the capacity can exceed what the
    // plan needs.
    if (plan.renew || plan.needed > shape.capacity) {
        ReleaseHeap();
        if (plan.needed <= kInlineCapacity) {
            data = inlineStore;
        } else {
            data = static_cast<double*>(arrays_detail::AllocateStorage(plan.needed, sizeof(double)));
            if (data == nullptr) arrays_detail::StorageFailed(shape);
        }
        shape.capacity = plan.needed;
    }
    std::fill_n(data, shape.capacity, 0.0);
    arrays_detail::ApplyPlan(shape, plan);
}

double* NumArray::ElementAt(int32_t i, int32_t j, int32_t k, int32_t l) {
    return data + arrays_detail::ElementOffset(shape, data != nullptr, i, j, k, l);
}

double NumArray::DimensionSize(double n) const {
    switch (intmath::ToInt32(n)) {
        case 0: return shape.size0;
        case 1: return shape.size1;
        case 2: return shape.size2;
        case 3: return shape.size3;
        default: return 0.0;
    }
}

void NumArray::DimensionFromList(int32_t n, const double* values) {
    Dimension(n, 0.0, 0.0, 0.0);
    for (int32_t i = 0; i < n; ++i) *ElementAt(i) = values[i];
}

NumArray& NumArray::CopyFrom(const NumArray& other) {
    if (&other == this) return *this;  // dimensioning first would clear the source
    const ArrayShape& from = other.shape;
    Dimension(from.size0, from.size1, from.size2, from.size3);
    // Counts elements as PlanDimension does, with unused sizes counting as 1; a size0 of 0 gives 0
    // and copies nothing.
    const auto factor = [](int32_t size) { return int64_t{size >= 1 ? size : 1}; };
    const int64_t count = int64_t{from.size0} * factor(from.size1) * factor(from.size2) *
                          factor(from.size3);
    if (count > 0) std::copy_n(other.data, count, data);
    return *this;
}

namespace {

// Copies the elements of level d and below whose indices lie under limit[d];
// a limit of 0 stops the descent with index 0 below it.
void CopyOverlap(NumArray& to, NumArray& from, const int32_t limit[4], int32_t index[4], int d) {
    // Example: limits {3, 2, 0, 0} copy the six elements (0..2, 0..1, 0, 0).
    if (d == 4 || (d > 0 && limit[d] == 0)) {
        *to.ElementAt(index[0], index[1], index[2], index[3]) =
            *from.ElementAt(index[0], index[1], index[2], index[3]);
        return;
    }
    for (index[d] = 0; index[d] < limit[d]; ++index[d]) CopyOverlap(to, from, limit, index, d + 1);
    index[d] = 0;
}

}  // namespace

void NumArray::Redimension(double s0, double s1, double s2, double s3) {
    NumArray fresh;
    fresh.Dimension(s0, s1, s2, s3);
    const double newSizes[4] = {s0, s1, s2, s3};
    const int32_t oldSizes[4] = {shape.size0, shape.size1, shape.size2, shape.size3};
    int32_t limit[4];
    for (int d = 0; d < 4; ++d) {
        limit[d] = intmath::ToInt32(std::min(newSizes[d], static_cast<double>(oldSizes[d])));
    }
    // An array with no dimensions, or an empty first overlap, has nothing to carry over.
    if (shape.dimensionCount > 0 && limit[0] > 0) {
        int32_t index[4] = {0, 0, 0, 0};
        CopyOverlap(fresh, *this, limit, index, 0);
    }
    // Inline storage cannot be handed over by pointer, so if either array is inline, fresh's
    // elements are copied instead.
    if (UsesInlineStore() || fresh.UsesInlineStore()) {
        CopyFrom(fresh);
        return;  // fresh gives back its heap block, if any
    }
    // This array's heap block is freed and fresh's is adopted. Clearing fresh's fields keeps its
    // destructor from freeing the adopted block.
    ReleaseHeap();
    data = fresh.data;
    shape = fresh.shape;
    fresh.data = nullptr;
    fresh.shape = {};
}
