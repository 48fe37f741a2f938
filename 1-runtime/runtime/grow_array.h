// The engine's growable array: display lists with their vertices and indices,
// the 2D polygon buffer, the INI documents' sections and entries, and the 3D
// engine's object slots, parts, frames and mesh tables. Storage grows
// through Reserve, by a fixed rule with two parameters (growth step 128 and
// initial capacity 512 unless set), so memory follows predictable steps, or
// through ReserveExactly to a size a reader knows beforehand;
// every allocated element is a constructed object, so elements above count
// keep their storage for reuse after the count is set back to 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

template <typename T>
class GrowArray {
public:
    static constexpr int32_t kDefaultGrowStep = 128;
    static constexpr int32_t kDefaultInitialCapacity = 512;

    GrowArray() = default;
    GrowArray(int32_t growStep, int32_t initialCapacity) : growStep(growStep), initialCapacity(initialCapacity) {}
    ~GrowArray() { Release(); }

    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;
    // A move hands over the storage and leaves the other empty.
    GrowArray(GrowArray&& other) noexcept { *this = std::move(other); }
    GrowArray& operator=(GrowArray&& other) noexcept {
        if (&other != this) {
            Release();
            std::swap(data, other.data);
            std::swap(count, other.count);
            std::swap(capacity, other.capacity);
            growStep = other.growStep;
            initialCapacity = other.initialCapacity;
        }
        return *this;
    }

    // Makes room for more than n elements: nothing happens while capacity > n;
    // otherwise the capacity becomes initialCapacity when that is at least n,
    // else the next multiple of growStep above n. The first count elements
    // move over by assignment; count is the caller's.
    void Reserve(int32_t n) {
        if (capacity > n) return;
        Reallocate(initialCapacity >= n ? initialCapacity : int64_t{growStep} * (n / growStep) + growStep);
    }

    // Makes room for exactly n elements (capacity n + 1, as growth step 1
    // gives) when there is none yet; later appends grow by the rule above.
    // For tables whose size a reader knows before filling them, so that a
    // small table does not pay for the initial capacity.
    void ReserveExactly(int32_t n) {
        if (capacity > n) return;
        Reallocate(int64_t{n} + 1);
    }

    // Sets the count to n, growing first.
    void Resize(int32_t n) {
        Reserve(n);
        count = n;
    }

    // Replaces the contents with a copy of other's elements.
    void AssignFrom(const GrowArray& other) {
        Reserve(other.count);
        for (int32_t i = 0; i < other.count; ++i) data[i] = other.data[i];
        count = other.count;
    }

    void Append(const T& value) {
        Reserve(count + 1);
        data[count] = value;
        ++count;
    }

    // Frees the storage: no data, count and capacity 0.
    void Release() {
        delete[] data;
        data = nullptr;
        count = 0;
        capacity = 0;
    }

    void SetGrowth(int32_t step, int32_t initial) {
        growStep = step;
        initialCapacity = initial;
    }

    T& operator[](int32_t i) { return data[i]; }
    const T& operator[](int32_t i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

    T* data = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t growStep = kDefaultGrowStep;
    int32_t initialCapacity = kDefaultInitialCapacity;

private:
    // New storage of newCapacity constructed elements, the first count
    // moved over.
    void Reallocate(int64_t newCapacity) {
        if (newCapacity > INT32_MAX) throw std::bad_alloc();
        T* fresh = new T[static_cast<size_t>(newCapacity)]();
        for (int32_t i = 0; i < count; ++i) fresh[i] = std::move(data[i]);
        delete[] data;
        data = fresh;
        capacity = static_cast<int32_t>(newCapacity);
    }
};
