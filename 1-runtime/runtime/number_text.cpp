#include "runtime/number_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/int_math.h"

char* FormatNumber(double value, int32_t precision, char* buffer) {
    if (value == 0.0) value = 0.0;  // negative zero prints as zero
    std::sprintf(buffer, "%-#.*g", static_cast<int>(precision), value);

    char* digits = buffer + (buffer[0] == '-' ? 1 : 0);
    if (digits[0] == '0' && digits[1] == '.') std::memmove(digits, digits + 1, std::strlen(digits));

    char* exponent = std::strchr(buffer, 'e');
    size_t length = std::strlen(buffer);
    if (exponent == nullptr) {
        // The length floor keeps zero at ".0" rather than trimming it away.
        while (length > 2 && buffer[length - 1] == '0') buffer[--length] = '\0';
    }
    char* cut = exponent != nullptr ? exponent : buffer + length;
    if (cut > buffer && cut[-1] == '.') std::memmove(cut - 1, cut, std::strlen(cut) + 1);
    return buffer;
}

void FinishNumberText(char* text) {
    if (std::strcmp(text, ".0") == 0) {
        std::strcpy(text, "0");
        return;
    }
    const size_t length = std::strlen(text);
    if (length != 0 && text[length - 1] == '.') text[length - 1] = '\0';
}

// The number constructors and assignments of DynString live here, beside
// the rule they apply; 64 bytes is ample room for either text.

void DynString::ConstructFromInt(int32_t value) {
    ConstructEmpty();
    AssignInt(value);
}

void DynString::ConstructFromFloat(float value) {
    ConstructEmpty();
    AssignDouble(static_cast<double>(value));
}

void DynString::ConstructFromDouble(double value) {
    ConstructEmpty();
    AssignDouble(value);
}

DynString& DynString::AssignInt(int32_t value) {
    Reserve(64);
    std::snprintf(data, capacity, "%d", static_cast<int>(value));
    length = static_cast<uint32_t>(std::strlen(data));
    return *this;
}

DynString& DynString::AssignFloat(float value) { return AssignDouble(static_cast<double>(value)); }

DynString& DynString::AssignDouble(double value) {
    Reserve(64);
    FinishNumberText(FormatNumber(value, 10, data));
    length = static_cast<uint32_t>(std::strlen(data));
    return *this;
}

DynString FormatNumberFixed(double width, double decimals, double value) {
    // Clamping changes nothing of the first 511 characters: a width past
    // 4096 only adds padding beyond them, and a double's exact decimal
    // expansion ends within 1074 decimals, so more decimals are only zeros
    // past the cut. It keeps printf from building gigabytes of text.
    constexpr int32_t kMaxWidth = 4096;
    constexpr int32_t kMaxDecimals = 1100;
    const int32_t w = std::clamp(intmath::ToInt32(width), -kMaxWidth, kMaxWidth);
    const int32_t d = std::clamp(intmath::ToInt32(decimals), 0, kMaxDecimals);

    DynString result;
    result.Reserve(256);
    std::snprintf(result.data, result.capacity, "%*.*f", static_cast<int>(w), static_cast<int>(d), value);
    result.RecountLength();
    return result;
}

double NumberTextLength(double value) { return DynString(value).LengthAsNumber(); }
