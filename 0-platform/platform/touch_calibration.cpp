#include "platform/touch_calibration.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

struct AxisTerms {
    int64_t scale;
    int64_t offset;
};

AxisTerms TermsOf(const TouchCalibration& cal, TouchAxis axis) {
    return axis == TouchAxis::X ? AxisTerms{cal[0], cal[2]} : AxisTerms{cal[4], cal[5]};
}

// Division rounding toward minus infinity, for a divisor of either sign.
int64_t FloorDiv(int64_t a, int64_t b) {
    if (b < 0) {
        a = -a;
        b = -b;
    }
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// strtol in base 10, kept to 32 bits the way the handheld's 32-bit long is.
int32_t TokenValue(const std::string& token) {
    const long long v = std::strtoll(token.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(v, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
}

}  // namespace

int64_t CalibrateTouch(const TouchCalibration& cal, TouchAxis axis, int32_t raw) {
    const AxisTerms t = TermsOf(cal, axis);
    return (t.scale * raw + t.offset) >> 16;
}

uint16_t UncalibrateTouch(const TouchCalibration& cal, TouchAxis axis, int32_t pixel) {
    const AxisTerms t = TermsOf(cal, axis);
    if (t.scale == 0) return 0;
    // The raw values r with first <= scale * r + offset <= last land on pixel.
    const int64_t first = (static_cast<int64_t>(pixel) << 16) - t.offset;
    const int64_t last = first + 65535;
    const int64_t lo = t.scale > 0 ? CeilDiv(first, t.scale) : CeilDiv(last, t.scale);
    const int64_t hi = t.scale > 0 ? FloorDiv(last, t.scale) : FloorDiv(first, t.scale);
    const int64_t raw = lo <= hi ? FloorDiv(lo + hi, 2) : lo;
    return static_cast<uint16_t>(std::clamp<int64_t>(raw, 0, 65535));
}

void ParseTouchCalibration(const char* text, uint32_t length, TouchCalibration& cal) {
    // The text ends at its first NUL, as the C string it is read into would.
    const std::string all(text, std::find(text, text + length, '\0'));
    size_t pos = 0;
    for (int32_t i = 0; i < kTouchCalibrationCount; ++i) {
        pos = all.find_first_not_of(' ', pos);
        if (pos == std::string::npos) return;
        const size_t end = std::min(all.find(' ', pos), all.size());
        cal[i] = TokenValue(all.substr(pos, end - pos));
        pos = end;
    }
}
