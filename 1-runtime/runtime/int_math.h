// Integer semantics the engine relies on, spelled out so that nothing is left
// to signed overflow or to the compiler: 32-bit wrap-around, arithmetic right
// shifts, truncating division, 64-bit products, and the one saturating
// conversion from a command's double argument to an integer.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace intmath {

constexpr int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
constexpr int32_t WrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// Arithmetic (sign-filling) right shift; C++20 defines >> on negative values
// this way, the helper keeps the intent visible at the call site.
constexpr int32_t Sar(int32_t a, unsigned shift) { return a >> shift; }
constexpr int64_t Sar64(int64_t a, unsigned shift) { return a >> shift; }

// Left shift of a signed value as the hardware does it (bits shifted out are lost).
constexpr int32_t Shl(int32_t a, unsigned shift) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << shift);
}

// Full 64-bit product of two 32-bit values.
constexpr int64_t Mul64(int32_t a, int32_t b) { return static_cast<int64_t>(a) * b; }

// Division truncating toward zero; the one overflowing case (most negative
// value by -1) wraps to itself instead of trapping. Division by zero is the
// caller's to avoid.
constexpr int32_t DivTrunc(int32_t a, int32_t b) {
    return (b == -1) ? WrapNeg(a) : a / b;
}
constexpr int32_t ModTrunc(int32_t a, int32_t b) { return (b == -1) ? 0 : a % b; }

// A command's number as a 32-bit integer: truncated toward zero, NaN gives 0,
// values out of range give the nearest limit.
inline int32_t ToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The same for an unsigned 32-bit target (colours and the like convert this
// way): negative values wrap as the int conversion of the value would.
inline uint32_t ToUint32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    if (value <= -2147483648.0) return static_cast<uint32_t>(std::numeric_limits<int32_t>::min());
    if (value < 0.0) return static_cast<uint32_t>(static_cast<int32_t>(value));
    return static_cast<uint32_t>(value);
}

// A command's number as an unsigned 32-bit count or code: truncated toward
// zero, negative values and NaN give 0, values of 2^32 and more 4294967295.
inline uint32_t ToUint32Clamped(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

inline int64_t ToInt64(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

}  // namespace intmath
