// 16.16 fixed point for the renderer (the soft GL front end and the scan
// converter): a signed 32-bit value holding value x 65536. Matrices,
// positions, colours and texture coordinates are all in this format past the
// GL entry points.
#pragma once

#include <cstdint>

inline constexpr int32_t kFixedOne = 0x10000;
inline constexpr int32_t kFixedFullTurn = 411774;   // 2 pi
inline constexpr int32_t kFixedAngleScale = 10430;  // radians to 1/65536 turns, truncated

// 1 / (1 + k/8) with 1.0 = 32768: the seed of the Newton reciprocals.
inline constexpr uint16_t kReciprocalSeed[8] = {32768, 29127, 26214, 23831, 21845, 20164, 18724, 17476};

// The 64-bit product shifted right by 16 (rounding toward minus infinity),
// low 32 bits kept.
constexpr int32_t FixedMul(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 16);
}

// a x 65536 / b, truncating toward zero, low 32 bits kept. b must not be 0.
constexpr int32_t FixedDiv(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * 65536) / b);
}

// The four-term dot product of a matrix row with a vector: 64-bit products
// summed, shifted once.
constexpr int32_t FixedDot4(const int32_t* row, int32_t x, int32_t y, int32_t z, int32_t w) {
    const int64_t sum = static_cast<int64_t>(row[0]) * x + static_cast<int64_t>(row[1]) * y +
                        static_cast<int64_t>(row[2]) * z + static_cast<int64_t>(row[3]) * w;
    return static_cast<int32_t>(sum >> 16);
}

// f x 65536 in single precision, truncated toward zero. Values beyond the
// 16.16 range give the nearest limit, NaN gives 0.
int32_t FloatToFixed(float f);

// Whole pixels to 16.16; bits shifted out are lost.
constexpr int32_t IntToFixed(int32_t pixels) {
    return static_cast<int32_t>(static_cast<uint32_t>(pixels) << 16);
}

// Entry i of the quarter-wave table: floor(65535 sin(i x 1.5707963 / 1023)).
uint16_t SineTableEntry(int32_t i);

// Sine and cosine of a 16.16 angle in radians, -65534..65534.
int32_t FixedSin(int32_t angle);
int32_t FixedCos(int32_t angle);

// 1 / sqrt(a) for a 16.16 a of at least 8 (a squared length); 0x7FFFFFFF for
// a <= 0.
int32_t FixedInvSqrt(int32_t a);

// sqrt(a) by six Newton steps from (a + 1) / 2: close up to about 100.0,
// short of the root beyond that.
int32_t FixedSqrt(int32_t a);
// 1 / a from the seed table and two Newton steps; 1 / 0 gives 0.
int32_t FixedMathReciprocal(int32_t a);
