/*
 * Checks the touch calibration: CalibrateTouch maps one axis of a raw reading to a screen pixel
 * through the seven values, UncalibrateTouch finds a raw value that maps back, and
 * ParseTouchCalibration fills the values from a file's text.
 */
#include "platform/touch_calibration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A scale of 100/65536 with no offset: raw 655 gives 65500/65536, pixel 0, and raw 656 gives
// 65600/65536, pixel 1.
constexpr TouchCalibration kHundred = {100, 0, 0, 0, 100, 0, 65536};

TEST(TouchCalibrationTest, WorkedCases) {
    struct Case {
        TouchCalibration cal;
        int32_t rawX, rawY;
        int64_t x, y;
    };
    // The default calibration turns Y over: raw 97 lands on the bottom row 239, raw 3841 on row 0.
    const Case cases[] = {
        {kDefaultTouchCalibration, 243, 97, 0, 239},
        {kDefaultTouchCalibration, 3622, 3841, 319, 0},
        {kHundred, 655, 655, 0, 0},
        {kHundred, 656, 656, 1, 1},
        // The file's values can be anything: no 32-bit wrap-around.
        {{2147483647, 0, 2147483647, 0, -2147483647 - 1, 0, 0}, 65535, 65535, 2147483647, -2147450880},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CalibrateTouch(c.cal, TouchAxis::X, c.rawX), c.x) << c.rawX;
        EXPECT_EQ(CalibrateTouch(c.cal, TouchAxis::Y, c.rawY), c.y) << c.rawY;
    }
}

TEST(TouchCalibrationTest, InverseLandsOnEveryPixel) {
    const TouchCalibration cals[] = {
        kDefaultTouchCalibration,
        {1000, 0, 0, 0, 1000, 0, 65536},
        {65536, 0, 0, 0, 65536, 0, 65536},
        {-7000, 0, 25000000, 0, 5000, -300000, 65536},
    };
    for (const TouchCalibration& cal : cals) {
        for (int32_t p = 0; p < 320; ++p) {
            // Every one of the 320 columns, and below the 240 rows, must land exactly back on its
            // pixel, not a neighbour.
            ASSERT_EQ(CalibrateTouch(cal, TouchAxis::X, UncalibrateTouch(cal, TouchAxis::X, p)), p) << cal[0];
        }
        for (int32_t p = 0; p < 240; ++p) {
            ASSERT_EQ(CalibrateTouch(cal, TouchAxis::Y, UncalibrateTouch(cal, TouchAxis::Y, p)), p) << cal[4];
        }
    }
    // A pixel narrower than one raw step, a zero scale and a pixel beyond the
    // raw range all still give a raw value.
    const TouchCalibration wide = {655360, 0, 0, 0, 0, 0, 65536};
    EXPECT_EQ(UncalibrateTouch(wide, TouchAxis::X, 25), 3);
    EXPECT_EQ(UncalibrateTouch(wide, TouchAxis::Y, 25), 0);
    // Raw results stay within 0 to 65535: pixel 1000000 gives 65535, pixel -5 gives 0.
    EXPECT_EQ(UncalibrateTouch(kHundred, TouchAxis::X, 1000000), 65535);
    EXPECT_EQ(UncalibrateTouch(kHundred, TouchAxis::X, -5), 0);
}

TEST(TouchCalibrationTest, ParsesFileText) {
    struct Case {
        const char* name;
        std::string text;
        TouchCalibration expected;
    };
    const TouchCalibration d = kDefaultTouchCalibration;
    const Case cases[] = {
        {"seven numbers", "100 0 0 0 100 0 65536", kHundred},
        {"newline at the end", "1 2 3 4 5 6 7\n", {1, 2, 3, 4, 5, 6, 7}},
        {"more than seven", "1 2 3 4 5 6 7 8 9", {1, 2, 3, 4, 5, 6, 7}},
        {"fewer keep defaults", "1  2", {1, 2, d[2], d[3], d[4], d[5], d[6]}},
        {"empty", "", d},
        {"only spaces", "    ", d},
        {"newlines belong to tokens", "1 2\n3 4", {1, 2, 4, d[3], d[4], d[5], d[6]}},
        {"strtol rules", "  -5 +7 x12 12x \t9", {-5, 7, 0, 12, 9, d[5], d[6]}},
        {"saturates", "99999999999 -99999999999", {2147483647, -2147483647 - 1, d[2], d[3], d[4], d[5], d[6]}},
        {"ends at a NUL", std::string("1 2\0 3", 6), {1, 2, d[2], d[3], d[4], d[5], d[6]}},
    };
    for (const Case& c : cases) {
        TouchCalibration cal = kDefaultTouchCalibration;
        // Only the values found are written, so starting from the defaults shows what a text
        // leaves alone; in "1 2\n3 4" the token "2\n3" reads as 2.
        ParseTouchCalibration(c.text.data(), static_cast<uint32_t>(c.text.size()), cal);
        EXPECT_EQ(cal, c.expected) << c.name;
    }
}

}  // namespace
