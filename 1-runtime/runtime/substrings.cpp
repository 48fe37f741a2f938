/*
 * Implements the position-based text commands on DynString. FromBytes copies a byte range into a
 * fresh string, and MidString clamps start and count against the length before calling it.
 * ReplaceAll rebuilds the text around each match with MidString and Append, and SplitToArray
 * collects delimited parts before sizing the array once.
 */
#include "runtime/substrings.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/int_math.h"

namespace {

// Text of n bytes from p.
DynString FromBytes(const char* p, uint32_t n) {
    DynString out;
    char* buffer = out.GetWriteBuffer(n);
    std::memcpy(buffer, p, n);
    // The terminator and length are set by hand, since only the buffer was requested.
    buffer[n] = '\0';
    out.length = n;
    return out;
}

}  // namespace

DynString StringFromCharCode(double code) {
    // Only the low byte is kept, so 321 gives character 65.
    const char text[2] = {static_cast<char>(intmath::ToUint32Clamped(code) & 0xFFu), '\0'};
    return DynString(text);
}

double FirstCharCode(const DynString& text) {
    return static_cast<uint8_t>(text.CStr()[0]);
}

DynString MidString(const DynString& text, double start, double count) {
    const double length = text.LengthAsNumber();
    const uint32_t end = intmath::ToUint32Clamped(start + count);
    // For "hello" with start 3 and count 10, end is 13, so count shrinks to 2 and the result is
    // "lo".
    if (length < end) count = length - start;
    if (count <= 0.0 || start > length || start < 0.0) return DynString();
    const uint32_t from = static_cast<uint32_t>(intmath::ToInt32(start));
    const uint32_t available = text.length - from;  // start lies within the text
    const uint32_t n = std::min(intmath::ToUint32Clamped(count), available);
    return FromBytes(text.CStr() + from, n);
}

double FindSubstring(const char* haystack, const char* needle) {
    const char* found = std::strstr(haystack, needle);
    return found == nullptr ? -1.0 : static_cast<double>(found - haystack);
}
double FindSubstring(const DynString& haystack, const char* needle) {
    return FindSubstring(haystack.CStr(), needle);
}
double FindSubstring(const char* haystack, const DynString& needle) {
    return FindSubstring(haystack, needle.CStr());
}
double FindSubstring(const DynString& haystack, const DynString& needle) {
    return FindSubstring(haystack.CStr(), needle.CStr());
}

DynString ReplaceAll(DynString& text, DynString find, DynString replacement) {
    const int32_t findLength = find.Length();
    const int32_t replaceLength = replacement.Length();
    if (findLength == 0) return text;
    int32_t offset = 0;
    for (;;) {
        const double found = FindSubstring(text.CStr() + offset, find);
        if (found < 0.0) break;
        const int32_t pos = offset + static_cast<int32_t>(found);
        if (findLength == replaceLength) {
            // Equal lengths overwrite in place and resume right after the replacement.
            std::memcpy(text.data + pos, replacement.CStr(), static_cast<size_t>(findLength));
            offset = pos + findLength;
        } else {
            DynString joined = MidString(text, 0, pos);
            joined.Append(replacement);
            joined.Append(MidString(text, pos + findLength, text.Length()));
            text = joined;
            // For "aaaa" with "aa" to "a": pos 0 gives "aaa" and offset max(0 + 1 - 2 + 1, 0) = 0,
            // then "aa", then "a" with no further match.
            offset = std::max(pos + replaceLength - findLength + 1, 0);
        }
    }
    return text;
}

double SplitToArray(DynString text, DynArray<DynString>& array, DynString delimiters) {
    // The array is emptied first and dimensioned again to the final count after parsing.
    array.DimensionStrings(0, 0, 0, 0);
    const char* p = text.CStr();
    const char* const end = p + text.length;
    const auto isDelimiter = [&](char c) {
        // The set is searched by its length, so an empty set marks no byte as a delimiter.
        return std::memchr(delimiters.CStr(), static_cast<unsigned char>(c), delimiters.length) != nullptr;
    };
    std::vector<DynString> parts;
    // Delimiter runs are skipped before each part, so ",a,,b," yields just "a" and "b".
    while (p < end) {
        while (p < end && isDelimiter(*p)) ++p;
        if (p == end) break;
        const char* partEnd = p;
        while (partEnd < end && !isDelimiter(*partEnd)) ++partEnd;
        parts.push_back(FromBytes(p, static_cast<uint32_t>(partEnd - p)));
        p = partEnd;
    }
    const int32_t n = static_cast<int32_t>(parts.size());
    array.DimensionStrings(n, 0, 0, 0);
    for (int32_t i = 0; i < n; ++i) *array.ElementAt(i) = parts[static_cast<size_t>(i)];
    return n;
}
