// The input is calibration file text; the parsed calibration is then used
// both ways over the screen's pixels and the raw range's ends.
#include "device/touch_calibration.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TouchCalibration cal = kDefaultTouchCalibration;
    ParseTouchCalibration(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), cal);
    for (TouchAxis axis : {TouchAxis::X, TouchAxis::Y}) {
        for (int32_t raw : {INT32_MIN, -1, 0, 2048, 65535, INT32_MAX}) CalibrateTouch(cal, axis, raw);
        for (int32_t pixel : {INT32_MIN, -1, 0, 160, 319, INT32_MAX}) UncalibrateTouch(cal, axis, pixel);
    }
    return 0;
}
