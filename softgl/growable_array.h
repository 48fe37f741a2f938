// An array that grows by a fixed rule: when n elements are needed and n is
// not below the capacity, the new capacity is the initial capacity when n
// fits in it, else the growth step times (n / step + 1). The elements are
// carried over and the old storage freed. Display lists, their vertices and
// indices use it, so their memory follows the same predictable steps.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

template <typename T>
class GrowableArray {
public:
    static constexpr int32_t kGrowthStep = 128;
    static constexpr int32_t kInitialCapacity = 512;

    GrowableArray() = default;
    GrowableArray(GrowableArray&&) noexcept = default;
    GrowableArray& operator=(GrowableArray&&) noexcept = default;

    T* data() { return elements_.get(); }
    const T* data() const { return elements_.get(); }
    int32_t count() const { return count_; }
    int32_t capacity() const { return capacity_; }
    T& operator[](int32_t i) { return elements_[static_cast<size_t>(i)]; }
    const T& operator[](int32_t i) const { return elements_[static_cast<size_t>(i)]; }

    // Makes room for need elements by the growth rule.
    void Reserve(int32_t need) {
        if (need < capacity_) return;
        const int32_t capacity = need <= kInitialCapacity ? kInitialCapacity : kGrowthStep * (need / kGrowthStep + 1);
        std::unique_ptr<T[]> grown(new T[static_cast<size_t>(capacity)]);
        for (int32_t i = 0; i < count_; ++i) grown[static_cast<size_t>(i)] = std::move(elements_[static_cast<size_t>(i)]);
        elements_ = std::move(grown);
        capacity_ = capacity;
    }
    // Sets the count to n, growing first; new elements are default values.
    void Resize(int32_t n) {
        Reserve(n);
        count_ = n;
    }
    // Count 0; the storage stays.
    void Clear() { count_ = 0; }
    void Push(const T& value) {
        Reserve(count_ + 1);
        elements_[static_cast<size_t>(count_++)] = value;
    }
    // Replaces the contents with a copy of other's elements.
    void AssignFrom(const GrowableArray& other) {
        Reserve(other.count_);
        for (int32_t i = 0; i < other.count_; ++i) elements_[static_cast<size_t>(i)] = other.elements_[static_cast<size_t>(i)];
        count_ = other.count_;
    }
    // Frees the storage: count and capacity 0.
    void Release() {
        elements_.reset();
        count_ = 0;
        capacity_ = 0;
    }

private:
    std::unique_ptr<T[]> elements_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};
