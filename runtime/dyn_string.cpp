/*
 * Keeps a byte string in a heap block sized in 512-byte steps, or in a shared four-byte zero
 * buffer, marked by capacity 0, until text is first stored. Reserve is the only place a block is
 * made: it copies the old text with strcpy and frees the old block. So every writer calls it
 * before copying, and the text must stay NUL-terminated. Readers take the length from the stored
 * field instead of scanning.
 */
#include "runtime/dyn_string.h"

#include <cstdlib>
#include <cstring>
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
    // dest[n] is written too, so dest needs n + 1 bytes; Reserve(n) provides them.
    dest[n] = '\0';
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
    const uint32_t n = static_cast<uint32_t>(std::strlen(text));
    Reserve(n);
    length = n;
    CopyText(data, text, n);
}

void DynString::Destroy() {
    // The shared buffer is never freed; data is left null, which Reserve handles like the shared
    // buffer.
    if (data != nullptr && data != gEmptyStringData) delete[] data;
    data = nullptr;
    capacity = 0;
    length = 0;
}

bool DynString::OwnsPointer(const char* p) const {
    if (capacity == 0 || data == nullptr) return false;
    const auto addr = reinterpret_cast<uintptr_t>(p);
    const auto begin = reinterpret_cast<uintptr_t>(data);
    return addr >= begin && addr < begin + capacity;
}

void DynString::Reserve(uint32_t n) {
    if (capacity > n) return;
    // Rounds n down to a multiple of 512 and adds 512, so the new capacity always exceeds n: n =
    // 511 gives 512, n = 512 gives 1024.
    const uint32_t newCapacity = (n & ~uint32_t{511}) + 512;
    char* block = new char[newCapacity];
    if (data == gEmptyStringData || data == nullptr) {
        block[0] = '\0';
    } else {
        std::strcpy(block, data);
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
    // With the shared buffer (capacity 0) the length is 0; otherwise the scan stops at capacity
    // even without a NUL.
    uint32_t count = 0;
    if (capacity != 0) {
        while (count < capacity && data[count] != '\0') ++count;
    }
    length = count;
}

void DynString::TruncateAt(int32_t pos) {
    data[pos] = '\0';
    RecountLength();
}

DynString& DynString::Assign(const DynString& other) {
    if (&other == this) return *this;  // distinct strings never share a block
    length = other.length;
    Reserve(length);
    CopyText(data, other.data, length);
    return *this;
}

DynString& DynString::AssignCString(const char* text) {
    // Text inside our own block is shorter than the block, so Reserve keeps
    // the block and the forward copy below reads each byte before it is
    // overwritten.
    const uint32_t n = static_cast<uint32_t>(std::strlen(text));
    length = n;
    Reserve(n);
    uint32_t i = 0;
    for (; i < n; ++i) data[i] = text[i];
    data[n] = '\0';
    return *this;
}

void DynString::AssignCStringExact(const char* text) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(text));
    char* block = new char[n + 1];
    std::memcpy(block, text, n + 1);  // before freeing: text may be ours
    if (data != nullptr && data != gEmptyStringData) delete[] data;
    data = block;
    length = n;
    // Capacity is exactly n + 1, so a later Reserve of n + 1 or more allocates a fresh 512-step
    // block.
    capacity = n + 1;
}

DynString& DynString::Append(const DynString& other) {
    const uint32_t old = length;
    const uint32_t n = other.length;  // read first: other may be *this
    length = old + n;
    Reserve(length);
    CopyText(data + old, other.data, n);
    return *this;
}

DynString& DynString::AppendCString(const char* text) {
    // A source inside our block is copied out first, and the recursive call then takes the plain
    // path.
    if (OwnsPointer(text)) {
        const std::string copy(text);  // Reserve may give our block back
        return AppendCString(copy.c_str());
    }
    length += static_cast<uint32_t>(std::strlen(text));
    Reserve(length);
    // strcat finds the old end by scanning for the NUL, which sits at the old length.
    std::strcat(data, text);
    return *this;
}

// A string of length 0 gives a private empty text even when it owns a block.
const char* DynString::CStr() const { return length != 0 ? data : kEmptyText; }

double DynString::ToNumber() const { return std::strtod(data, nullptr); }

double DynString::Equals(const DynString& other) const {
    if (length != other.length) return 0.0;
    return std::strcmp(data, other.data) == 0 ? 1.0 : 0.0;
}
