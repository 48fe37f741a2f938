// The input is calibration file text; the parsed calibration is then used
// both ways. Where every pixel has raw coordinates of its own (a scale of at
// most 65536 either way), the inverse must land back on its pixel unless it
// had to be clamped.
#include "platform/touch_calibration.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TouchCalibration cal = kDefaultTouchCalibration;
    ParseTouchCalibration(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), cal);
    for (TouchAxis axis : {TouchAxis::X, TouchAxis::Y}) {
        const int64_t scale = axis == TouchAxis::X ? cal[0] : cal[4];
        for (int32_t raw : {INT32_MIN, -1, 0, 2048, 65535, INT32_MAX}) CalibrateTouch(cal, axis, raw);
        for (int32_t pixel : {INT32_MIN, -1, 0, 160, 319, INT32_MAX}) {
            const uint16_t raw = UncalibrateTouch(cal, axis, pixel);
            const bool exact = scale != 0 && scale >= -65536 && scale <= 65536 && raw != 0 && raw != 65535;
            if (exact && CalibrateTouch(cal, axis, raw) != pixel) abort();
        }
    }
    return 0;
}
