/*
 * Implements the ASCII case conversions by shifting byte ranges in a copy, the two set scans over
 * the C library, and several DynString members that work directly on data and length.
 */
#include "runtime/string_utils.h"

#include <cstdio>
#include <cstring>

namespace {
// A copy of s with each byte in [first, last] moved by delta.
DynString ShiftRange(const DynString& s, uint8_t first, uint8_t last, int delta) {
    DynString result(s);
    for (uint32_t i = 0; i < result.length; ++i) {
        const uint8_t byte = static_cast<uint8_t>(result.data[i]);
        // Only bytes in the range move, so 'A' (65) plus 32 gives 'a' (97) and bytes above 127
        // stay.
        if (byte >= first && byte <= last) result.data[i] = static_cast<char>(byte + delta);
    }
    return result;
}
}  // namespace

DynString StringToLower(const DynString& s) { return ShiftRange(s, 'A', 'Z', 32); }
DynString StringToUpper(const DynString& s) { return ShiftRange(s, 'a', 'z', -32); }

const char* FindFirstOf(const char* s, const char* set) { return std::strpbrk(s, set); }

const char* FindFirstNotOf(const char* s, const char* set) {
    const char* p = s + std::strspn(s, set);
    // strspn stops at the first byte outside set or at the terminator, and landing on the
    // terminator means every byte matched.
    return *p != '\0' ? p : nullptr;
}

int32_t DynString::CharAt(int32_t index) const {
    if (length == 0 || index < 0 || static_cast<uint32_t>(index) > length) return 0;
    return static_cast<uint8_t>(data[index]);
}

DynString& DynString::SetCharAt(int32_t index, uint8_t value) {
    // Out-of-range indices, negative or at or past length, leave the text unchanged.
    if (index >= 0 && static_cast<uint32_t>(index) < length) data[index] = static_cast<char>(value);
    return *this;
}

void DynString::TrimTrailingControl() {
    while (length != 0 && static_cast<uint8_t>(data[length - 1]) < 32) data[--length] = '\0';
}

void DynString::ConstructHex(const uint8_t* bytes, int32_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    ConstructEmpty();
    const uint32_t n = count > 0 ? static_cast<uint32_t>(count) : 0;
    Reserve(2 * n);  // fits: n is below 2^31
    for (uint32_t i = 0; i < n; ++i) {
        data[2 * i] = kDigits[bytes[i] >> 4];
        data[2 * i + 1] = kDigits[bytes[i] & 0x0F];
        // Each pair is followed by a terminator, so the text stays terminated as it grows.
        data[2 * i + 2] = '\0';
    }
    RecountLength();
}

void DynString::BackslashesToSlashes() {
    for (uint32_t i = 0; i < length; ++i) {
        if (data[i] == '\\') data[i] = '/';
    }
}

// std::remove returns 0 on success; any other result becomes -1.
int32_t DynString::RemoveFile() const { return std::remove(CStr()) == 0 ? 0 : -1; }
