// The runtime's arrays: NumArray for numbers, DynArray<T> for every other
// element type (the game's records, DynString).
//
// Both have up to four dimensions sized at run time from number arguments.
// Element (i, j, k, l) lies at data[i + j*stride1 + k*stride2 + l*stride3].
// Dimensioning resets every element; storage grows in steps and never
// shrinks (NumArray: multiples of 8 elements, living in a 16-element inline
// store while the capacity is 16 or less; DynArray: multiples of 64).
//
// Errors end the program (runtime/errors.h):
// - 7 when the element count or a stride does not fit in 32 bits, or the
//   storage cannot be had (more than 2^31 - 1 bytes is never asked for, on
//   any platform);
// - 9 when an index is out of range or the array has no storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "runtime/dyn_string.h"

// Sizes, strides, dimension count and capacity, in this order, shared by
// both array kinds. A size of 0 marks a dimension not in use.
struct ArrayShape {
    int32_t stride1;  // size0
    int32_t stride2;  // size0 * size1
    int32_t stride3;  // size0 * size1 * size2
    int32_t size0;
    int32_t size1;
    int32_t size2;
    int32_t size3;
    int32_t dimensionCount;  // 0 to 4
    int32_t capacity;        // elements the storage holds
};

namespace arrays_detail {

// What dimensioning to s0..s3 needs, with elements counted up in steps of
// step: the new shape (capacity left 0), the capacity needed, and whether the
// storage must be renewed whatever the capacity (first size below 1).
// Raises error 7 when the count or a stride overflows 32 bits.
struct DimensionPlan {
    ArrayShape shape;
    int32_t needed;
    bool renew;
};
DimensionPlan PlanDimension(double s0, double s1, double s2, double s3, int32_t step);

[[noreturn]] void BadIndex();

// The element offset of (i, j, k, l) after the index checks; raises error 9.
// A dimension of size 0 takes only index 0. Inline: the game's loops call it
// for every element.
inline int32_t ElementOffset(const ArrayShape& shape, bool hasStorage, int32_t i, int32_t j,
                             int32_t k, int32_t l) {
    if ((i | j | k | l) < 0 || !hasStorage) BadIndex();
    if (i >= shape.size0) BadIndex();
    if (shape.size1 != 0 ? j >= shape.size1 : j != 0) BadIndex();
    if (shape.size2 != 0 ? k >= shape.size2 : k != 0) BadIndex();
    if (shape.size3 != 0 ? l >= shape.size3 : l != 0) BadIndex();
    // Within the sizes the offset is below the element count, which fits in
    // 32 bits; the products are taken in 64 bits all the same.
    return static_cast<int32_t>(int64_t{i} + int64_t{j} * shape.stride1 +
                                int64_t{k} * shape.stride2 + int64_t{l} * shape.stride3);
}

// Raw storage for count elements of the given size; null when it cannot be had.
void* AllocateStorage(int32_t count, size_t elementSize);
void FreeStorage(void* block);

// Gives the shape and capacity back and raises error 7.
[[noreturn]] void StorageFailed(ArrayShape& shape);

// Keeps the capacity, takes sizes, strides and dimension count from plan.
void ApplyPlan(ArrayShape& shape, const DimensionPlan& plan);

}  // namespace arrays_detail

class NumArray {
public:
    static constexpr int32_t kInlineCapacity = 16;

    NumArray() = default;
    ~NumArray();
    NumArray(const NumArray&) = delete;
    NumArray& operator=(const NumArray&) = delete;

    // Sizes as the compiled program passes them (0 for a dimension not named).
    // Every element becomes 0.0.
    void Dimension(double s0, double s1 = 0.0, double s2 = 0.0, double s3 = 0.0);
    double* ElementAt(int32_t i, int32_t j = 0, int32_t k = 0, int32_t l = 0);
    // Size n (0 to 3, n truncated) as a number; 0.0 for any other n.
    double DimensionSize(double n) const;
    // A one-dimensional array of n elements holding values in order.
    void DimensionFromList(int32_t n, const double* values);
    // The other array's sizes and elements. Copying an array onto itself
    // leaves it as it is.
    NumArray& CopyFrom(const NumArray& other);
    // New sizes, keeping the elements whose indices fit both the old and the
    // new sizes; the others are 0.0.
    void Redimension(double s0, double s1 = 0.0, double s2 = 0.0, double s3 = 0.0);

    bool UsesInlineStore() const { return data == inlineStore; }

    // Raw fields, in this order.
    double* data = nullptr;
    double inlineStore[kInlineCapacity] = {};
    ArrayShape shape = {};

private:
    void ReleaseHeap();
};

// T's initial value is its value-initialised object: the game's records give
// their fields' initial values as default member initialisers.
template <typename T>
class DynArray {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "storage comes from plain operator new");

public:
    static constexpr int32_t kStep = 64;

    DynArray() = default;
    ~DynArray() { ReleaseStorage(); }
    DynArray(const DynArray&) = delete;
    DynArray& operator=(const DynArray&) = delete;

    // Every element gets T's initial value.
    void Dimension(double s0, double s1 = 0.0, double s2 = 0.0, double s3 = 0.0);
    // The DynString instance: every element becomes empty text.
    void DimensionStrings(double s0, double s1 = 0.0, double s2 = 0.0, double s3 = 0.0)
        requires std::is_same_v<T, DynString>
    {
        Dimension(s0, s1, s2, s3);
    }
    T* ElementAt(int32_t i, int32_t j = 0, int32_t k = 0, int32_t l = 0) {
        return data + arrays_detail::ElementOffset(shape, data != nullptr, i, j, k, l);
    }

    // Raw fields, in this order.
    T* data = nullptr;
    ArrayShape shape = {};

private:
    void ReleaseStorage();
};

template <typename T>
void DynArray<T>::ReleaseStorage() {
    if (data == nullptr) return;
    for (int32_t n = shape.capacity; n > 0; --n) std::destroy_at(data + n - 1);
    arrays_detail::FreeStorage(data);
    data = nullptr;
    shape.capacity = 0;
}

template <typename T>
void DynArray<T>::Dimension(double s0, double s1, double s2, double s3) {
    const arrays_detail::DimensionPlan plan = arrays_detail::PlanDimension(s0, s1, s2, s3, kStep);
    if (plan.renew || plan.needed > shape.capacity) {
        ReleaseStorage();
        void* raw = arrays_detail::AllocateStorage(plan.needed, sizeof(T));
        if (raw == nullptr) arrays_detail::StorageFailed(shape);
        T* elements = static_cast<T*>(raw);
        try {
            std::uninitialized_value_construct_n(elements, plan.needed);
        } catch (...) {
            arrays_detail::FreeStorage(raw);
            shape = {};
            throw;
        }
        data = elements;
        shape.capacity = plan.needed;
    } else {
        for (int32_t n = 0; n < plan.needed; ++n) data[n] = T();
    }
    arrays_detail::ApplyPlan(shape, plan);
}
