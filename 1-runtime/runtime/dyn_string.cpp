#include "runtime/dyn_string.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {
const char kEmptyBytes[4] = {0, 0, 0, 0};
const char kEmptyText[1] = {0};

// strncpy semantics over n bytes: stops at a NUL and zero-fills the rest,
// then terminates. Source and destination may not overlap.
void CopyText(char* dest, const char* src, uint32_t n) {
    uint32_t i = 0;
    for (; i < n && src[i] != '\0'; ++i) dest[i] = src[i];
    for (; i < n; ++i) dest[i] = '\0';
    dest[n] = '\0';
}

// A text length as the 32-bit field holds it; texts of 4 GiB or more could
// not be stored, so they fail like any other allocation.
uint32_t SumLength(uint32_t a, size_t b) {
    if (b > UINT32_MAX - a) throw std::bad_alloc();
    return a + static_cast<uint32_t>(b);
}
}  // namespace

const char* const gEmptyStringData = kEmptyBytes;

void DynString::ConstructEmpty() {
    data = const_cast<char*>(gEmptyStringData);
    capacity = 0;
    length = 0;
}

void DynString::ConstructCopy(const DynString& other) {
    ConstructEmpty();
    Reserve(other.length);
    length = other.length;
    CopyText(data, other.data, length);
}

void DynString::ConstructFromCString(const char* text) {
    ConstructEmpty();
    const uint32_t n = SumLength(0, std::strlen(text));
    Reserve(n);
    length = n;
    CopyText(data, text, n);
}

void DynString::Destroy() {
    if (data != nullptr && data != gEmptyStringData) delete[] data;
    data = nullptr;
    capacity = 0;
    length = 0;
}

DynString& DynString::operator=(DynString&& other) noexcept {
    if (&other == this) return *this;
    Destroy();
    data = other.data;
    capacity = other.capacity;
    length = other.length;
    other.ConstructEmpty();
    return *this;
}

bool DynString::OwnsPointer(const char* p) const {
    if (capacity == 0 || data == nullptr) return false;
    const auto addr = reinterpret_cast<uintptr_t>(p);
    const auto begin = reinterpret_cast<uintptr_t>(data);
    return addr >= begin && addr < begin + capacity;
}

void DynString::Reserve(uint32_t n) {
    if (capacity > n) return;
    if (n > UINT32_MAX - 512) throw std::bad_alloc();  // rounding would wrap
    const uint32_t newCapacity = (n & ~uint32_t{511}) + 512;
    char* block = new char[newCapacity];
    if (data == gEmptyStringData || data == nullptr) {
        block[0] = '\0';
    } else {
        // The old text up to its first NUL; bounded by the old block, which
        // may hold no NUL after raw writes, and the new block is larger.
        uint32_t i = 0;
        for (; i < capacity && data[i] != '\0'; ++i) block[i] = data[i];
        block[i] = '\0';
        delete[] data;
    }
    data = block;
    capacity = newCapacity;
}

char* DynString::GetWriteBuffer(uint32_t n) {
    Reserve(n);
    return data;
}

void DynString::RecountLength() {
    if (capacity == 0) {
        length = 0;
        return;
    }
    const void* nul = std::memchr(data, '\0', capacity);
    length = nul == nullptr ? capacity : static_cast<uint32_t>(static_cast<const char*>(nul) - data);
}

void DynString::TruncateAt(int32_t pos) {
    // Never write the shared read-only buffer or outside the block.
    if (pos >= 0 && static_cast<uint32_t>(pos) < capacity) data[pos] = '\0';
    RecountLength();
}

DynString& DynString::Assign(const DynString& other) {
    if (&other == this) return *this;  // distinct strings never share a block
    Reserve(other.length);
    length = other.length;
    CopyText(data, other.data, length);
    return *this;
}

DynString& DynString::AssignCString(const char* text) {
    // Text inside our own block is shorter than the block, so Reserve keeps
    // the block and the forward copy below reads each byte before it is
    // overwritten.
    const uint32_t n = SumLength(0, std::strlen(text));
    Reserve(n);
    for (uint32_t i = 0; i < n; ++i) data[i] = text[i];
    data[n] = '\0';
    length = n;
    return *this;
}

void DynString::AssignCStringExact(const char* text) {
    const uint32_t n = SumLength(0, std::strlen(text));
    if (n == UINT32_MAX) throw std::bad_alloc();  // n + 1 must fit the field
    char* block = new char[n + 1];
    std::memcpy(block, text, n + 1);  // before freeing: text may be ours
    if (data != nullptr && data != gEmptyStringData) delete[] data;
    data = block;
    length = n;
    capacity = n + 1;
}

DynString& DynString::Append(const DynString& other) {
    const uint32_t old = length;
    const uint32_t n = other.length;  // read first: other may be *this
    // Reserve carries the text over before the copy reads other.data, so a
    // self-append reads the moved text; old + n bytes never overlap it.
    Reserve(SumLength(old, n));
    length = old + n;
    CopyText(data + old, other.data, n);
    return *this;
}

DynString& DynString::AppendCString(const char* text) {
    if (OwnsPointer(text)) {
        const std::string copy(text);  // Reserve may give our block back
        return AppendCString(copy.c_str());
    }
    const uint32_t newLength = SumLength(length, std::strlen(text));
    Reserve(newLength);
    length = newLength;
    std::strcat(data, text);
    return *this;
}

const char* DynString::CStr() const { return length != 0 ? data : kEmptyText; }

double DynString::ToNumber() const { return std::strtod(data, nullptr); }

double DynString::Equals(const DynString& other) const {
    if (length != other.length) return 0.0;
    return std::strcmp(data, other.data) == 0 ? 1.0 : 0.0;
}
