// Touchscreen calibration: seven integers in the order of the calibration
// file, of which entries 0, 2, 4 and 5 map a raw sample to screen pixels:
//   x = (c0 * rawX + c2) >> 16,   y = (c4 * rawY + c5) >> 16.
// The file's values can be anything, so the arithmetic is done in 64 bits.
// The input device calibrates with it; the PC's touchscreen emulation
// inverts it to make the raw samples of a pixel.
#pragma once

#include <array>
#include <cstdint>

constexpr int32_t kTouchCalibrationCount = 7;
using TouchCalibration = std::array<int32_t, kTouchCalibrationCount>;

// With these, raw X 243..3622 gives x 0..319 and raw Y 97..3841 gives y 239..0.
constexpr TouchCalibration kDefaultTouchCalibration = {6203, 0, -1501397, 0, -4200, 16132680, 65536};

enum class TouchAxis : uint8_t { X, Y };

// Screen coordinate of a raw coordinate on one axis.
int64_t CalibrateTouch(const TouchCalibration& cal, TouchAxis axis, int32_t raw);

// The raw coordinate that lands in the middle of screen coordinate pixel
// (the inverse used to emulate a touchscreen), clamped to 0..65535. When a
// pixel is narrower than one raw step some pixels have no raw coordinate of
// their own; the nearest is given. A zero scale gives 0.
uint16_t UncalibrateTouch(const TouchCalibration& cal, TouchAxis axis, int32_t pixel);

// Reads calibration file text: the text is split at spaces (runs of spaces
// are one separator; newlines belong to the tokens), and the first seven
// tokens are converted like strtol in base 10 into cal[0..6]. Entries beyond
// the tokens given keep their values. Values saturate at the 32-bit limits.
void ParseTouchCalibration(const char* text, uint32_t length, TouchCalibration& cal);
