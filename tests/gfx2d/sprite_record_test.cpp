/*
 * Tests the sprite record of the 2D layer against the ScreenTest back buffer: colour packing,
 * records built from RGBA images with colour keys and per-row key flags, clipped, keyed and
 * blended blits, grabs of the screen, turned copies and the one-pass turned draw, and the
 * processor blit. The random tests compare a path against a reference path pixel for pixel: the
 * display's writers, a per-channel multiply, the turned copy with its blit, or the blitter. They
 * draw from a fixed-seed generator, so a failing case repeats with the same index. Alpha mode and
 * viewport live on the shared display, so tests that change them set them back to 0 before they
 * end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "gfx2d/sprite_rows.h"
#include "screen_fixture.h"

namespace {

using SpriteRecordTest = ScreenTest;

// A deterministic stream of numbers 0 .. n - 1 for the random cases.
struct Numbers {
    uint32_t state;
    // A linear congruential step; the low 8 bits are dropped before the modulo because the low
    // bits of such a generator cycle quickly. n must be positive: 0 divides by zero.
    int32_t Next(int32_t n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(n));
    }
};

// Colours are 0x00BBGGRR, packed to 5:6:5 with red on top. For 0x008000FF, red 0xFF gives 0xF800
// and blue 0x80 >> 3 = 16 gives 0x0010, so 0xF810. Unpacking drops the lost low bits rather than
// refilling them, so white comes back as 0x00F8FCF8.
TEST(ColourPacking, PacksAndUnpacks) {
    struct Case {
        uint32_t colour;
        uint16_t packed;
        uint32_t back;
    } cases[] = {
        {0x008000FF, 0xF810, 0x008000F8},
        {0x00FFFFFF, 0xFFFF, 0x00F8FCF8},
        {0x00000000, 0x0000, 0x00000000},
        {0x0000FF00, 0x07E0, 0x0000FC00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackColour(c.colour), c.packed) << std::hex << c.colour;
        EXPECT_EQ(UnpackColour(c.packed), c.back) << std::hex << c.colour;
    }
}

// With no transparent pixel the key colour passed in is not used: hasKey stays 0 and key is
// 0xFFFF.
TEST_F(SpriteRecordTest, ImageWithoutTransparencyHasNoKey) {
    RgbaImage image;
    FillImage(image, 4, 3, [](int32_t, int32_t) { return Rgba{255, 255, 255, 255}; });
    SpriteRecord s;
    s.CreateFromImage(image, 0x008000FF, nullptr);
    EXPECT_EQ(s.width, 4);
    EXPECT_EQ(s.height, 3);
    EXPECT_EQ(s.hasKey, 0);
    EXPECT_EQ(s.key, 0xFFFF);
    EXPECT_EQ(s.pixels[0], 0xFFFF);
}

// The fully transparent pixel is replaced by the packed key 0xF810, while opaque blue (b 255)
// packs to 0x001F. Only the row that holds the key pixel gets a row flag.
TEST_F(SpriteRecordTest, OneTransparentPixelMarksItsRowOnly) {
    RgbaImage image;
    FillImage(image, 4, 3, [](int32_t x, int32_t y) { return Rgba{0, 0, 255, uint8_t(x == 2 && y == 1 ? 0 : 255)}; });
    SpriteRecord s;
    s.CreateFromImage(image, 0x008000FF, nullptr);
    EXPECT_EQ(s.hasKey, 1);
    EXPECT_EQ(s.key, 0xF810);
    EXPECT_EQ(s.pixels[1 * 4 + 2], 0xF810);
    EXPECT_EQ(s.pixels[0], 0x001F);
    EXPECT_EQ(s.rowFlags[0], 0);
    EXPECT_EQ(s.rowFlags[1], 1);
    EXPECT_EQ(s.rowFlags[2], 0);
}

// The rectangle is inclusive and is written back clamped: x2 100 becomes 9, so the width is 9 - 2
// + 1 = 8 and the height is 3 - 0 + 1 = 4. Sprite (0, 1) is image (2, 1): red 2 * 8 = 16 and green
// 1 * 4 = 4.
TEST_F(SpriteRecordTest, RectangleIsLoweredToTheImage) {
    RgbaImage image;
    FillImage(image, 10, 10, [](int32_t x, int32_t y) { return Rgba{uint8_t(x * 8), uint8_t(y * 4), 0, 255}; });
    ImageRect rect{2, 0, 100, 3};
    SpriteRecord s;
    s.CreateFromImage(image, 0, &rect);
    EXPECT_EQ(rect.x2, 9);
    EXPECT_EQ(s.width, 8);
    EXPECT_EQ(s.height, 4);
    EXPECT_EQ(s.pixels[1 * 8 + 0], PackColour(16 | (4 << 8)));  // image (2, 1)
}

// An image of no pixels is reported as out of memory on stdout, and the record is left without
// pixels.
TEST_F(SpriteRecordTest, EmptyImageLeavesTheRecordEmpty) {
    RgbaImage image;
    SpriteRecord s;
    testing::internal::CaptureStdout();
    s.CreateFromImage(image, 0, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Out of memory\n");
    EXPECT_FALSE(s.HasPixels());
    EXPECT_EQ(s.width, 0);
}

// Placed at x -10, columns 0..9 are cut off, so view column 0 shows sprite column 10 and column 21
// shows the last one (31). Column 22 is untouched. Row 36 is 5 + 31, the sprite's last row.
TEST_F(SpriteRecordTest, BlitClipsAtTheLeftOfTheView) {
    SpriteRecord s;
    FillSprite(s, 32, 32, [](int32_t x, int32_t y) { return uint16_t(0x100 + y * 32 + x); });
    s.Blit(-10, 5, 0, 0, 32, 32);
    EXPECT_EQ(Back(0, 5), 0x100 + 10);
    EXPECT_EQ(Back(21, 5), 0x100 + 31);
    EXPECT_EQ(Back(22, 5), 0);
    EXPECT_EQ(Back(0, 36), 0x100 + 31 * 32 + 10);
}

// Pixel value 0xF810 is the key here. It must be skipped by the plain copy and by the blending
// writer that alpha mode 255 selects.
TEST_F(SpriteRecordTest, KeyedBlitLeavesKeyPixelsAlone) {
    SpriteRecord s;
    FillSprite(s, 4, 1, [](int32_t x, int32_t) { return uint16_t(x == 1 ? 0xF810 : 0x1234); });
    gDisplay.FillRect(0, 0, 10, 10, 0x0F0F);
    s.Blit(0, 0, 0, 0, 4, 1);
    EXPECT_EQ(Back(0, 0), 0x1234);
    EXPECT_EQ(Back(1, 0), 0x0F0F);
    // The same through the blending writer path: key pixels skipped too.
    gDisplay.SetAlphaMode(255);
    s.Blit(0, 1, 0, 0, 4, 1);
    EXPECT_EQ(Back(1, 1), 0x0F0F);
}

// Odd width 37 drawn at x 3 gives rows that start and end off word boundaries. The pattern makes
// about two in five pixels key pixels, scattered along every row.
TEST_F(SpriteRecordTest, KeyedBlitOfMixedRowsKeepsExactlyTheNonKeyPixels) {
    SpriteRecord s;
    auto value = [](int32_t x, int32_t y) { return uint16_t(((x * 7 + y * 3) % 5 < 2) ? 0xF810 : 0x0400 + x + 64 * y); };
    FillSprite(s, 37, 5, value);
    gDisplay.FillRect(0, 0, 320, 240, 0x0003);
    s.Blit(3, 7, 0, 0, 37, 5);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 37; ++x) {
            const uint16_t expected = value(x, y) == 0xF810 ? 0x0003 : value(x, y);
            ASSERT_EQ(Back(3 + x, 7 + y), expected) << x << "," << y;
        }
    }
}

// Blended blits give exactly what the display's writers give pixel by pixel.
TEST_F(SpriteRecordTest, BlendedBlitsMatchTheWriters) {
    SpriteRecord s;
    auto value = [](int32_t x, int32_t y) { return uint16_t((x * 40503u + y * 9973u) * 2654435761u >> 16); };
    FillSprite(s, 64, 64, value);
    // Negative and positive modes take different writers. Each mode redraws a background that
    // differs from the sprite, value(y, x + 1) ^ 0x5A5A, so that a writer which ignores the
    // destination would fail.
    for (int32_t mode : {-255, -200, -128, -1, 1, 77, 128, 255}) {
        for (int32_t y = 0; y < 64; ++y) {
            for (int32_t x = 0; x < 64; ++x) Back(x, y) = uint16_t(value(y, x + 1) ^ 0x5A5A);
        }
        gDisplay.SetAlphaMode(mode);
        s.Blit(0, 0, 0, 0, 64, 64);
        for (int32_t y = 0; y < 64; ++y) {
            for (int32_t x = 0; x < 64; ++x) {
                uint16_t expected = uint16_t(value(y, x + 1) ^ 0x5A5A);
                // The expected pixel is the display's current writer applied to the same
                // background value and sprite pixel.
                gDisplay.writer(&expected, value(x, y));
                ASSERT_EQ(Back(x, y), expected) << "mode " << mode << " at " << x << "," << y;
            }
        }
    }
}

// The per-channel multiply that half-alpha rows used before the halving
// form: each channel weighted by 128 on both sides, then masked.
uint16_t MultiplyHalf(uint16_t source, uint16_t destination) {
    // Each channel is halved and the two halves are added. The mask then drops the bit that shifts
    // into the channel below, so odd values lose their half. For example, red 0x0800 on red 0
    // gives 0x0400, which is masked to 0.
    uint32_t out = 0;
    for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) out |= ((((source & m) * 128u) >> 8) + (((destination & m) * 128u) >> 8)) & m;
    return static_cast<uint16_t>(out);
}

// Rows blended at mode -128 give what the multiply gives, for every pair of
// values of each channel (the other channels random), at every pairing of
// source and destination halves of a word, every length of the tail left
// after whole vectors and pairs, with and without key pixels.
TEST_F(SpriteRecordTest, HalfAlphaRowsMatchTheMultiplyForEveryPairOfChannelValues) {
    Numbers numbers{5};
    std::vector<uint16_t> sources, destinations;
    // For each channel (shift, number of values) every source and destination value pair is
    // listed: 32 * 32 + 64 * 64 + 32 * 32 = 6144 pixels. The bits of the other channels are
    // random.
    for (const auto& [shift, values] : {std::pair{11, 32}, std::pair{5, 64}, std::pair{0, 32}}) {
        const uint16_t channel = static_cast<uint16_t>((values - 1) << shift);
        for (int32_t s = 0; s < values; ++s) {
            for (int32_t d = 0; d < values; ++d) {
                const auto others = [&] { return static_cast<uint16_t>(numbers.Next(1 << 16) & ~channel); };
                sources.push_back(static_cast<uint16_t>(others() | s << shift));
                destinations.push_back(static_cast<uint16_t>(others() | d << shift));
            }
        }
    }
    // Every 97th source becomes the key, so key pixels fall at many offsets within vectors and
    // pairs.
    const uint16_t key = sources[77];  // present in the rows, several times
    for (size_t i = 0; i < sources.size(); i += 97) sources[i] = key;
    gDisplay.SetAlphaMode(-128);
    for (int32_t dstOffset = 0; dstOffset < 2; ++dstOffset) {
        for (int32_t srcOffset = 0; srcOffset < 2; ++srcOffset) {
            for (int32_t trim = 0; trim < 10; ++trim) {
                for (bool skipKey : {false, true}) {
                    const auto n = static_cast<int64_t>(sources.size()) - trim;
                    // Two spare pixels let the row start at offset 0 or 1 and leave a zeroed pixel
                    // past the end for the overrun check.
                    std::vector<uint16_t> src(sources.size() + 2), dst(destinations.size() + 2);
                    std::copy(sources.begin(), sources.end(), src.begin() + srcOffset);
                    std::copy(destinations.begin(), destinations.end(), dst.begin() + dstOffset);
                    spriterows::CurrentRowFunction()(dst.data() + dstOffset, src.data() + srcOffset, n, skipKey, key);
                    for (int64_t i = 0; i < n; ++i) {
                        const uint16_t expected = skipKey && sources[i] == key
                                                      ? destinations[i]
                                                      : MultiplyHalf(sources[i], destinations[i]);
                        ASSERT_EQ(dst[dstOffset + i], expected)
                            << i << " offsets " << dstOffset << "," << srcOffset << " skipKey " << skipKey;
                    }
                    // With trim 0 the pixel past the row is the zeroed spare. Otherwise it is the
                    // next untouched destination, so a write past n would show either way.
                    ASSERT_EQ(dst[dstOffset + n], trim ? destinations[n] : 0) << "past the row";
                }
            }
        }
    }
    gDisplay.SetAlphaMode(0);
}

TEST_F(SpriteRecordTest, StretchedBlitSwapsCornersAndStepsByTruncatedFractions) {
    SpriteRecord s;
    FillSprite(s, 3, 1, [](int32_t x, int32_t) { return uint16_t(1 + x); });
    // Corners are given swapped and are reordered; the right edge is exclusive. The source step is
    // rounded down, so the three target columns read columns 0, 0 and 1, and column 2 is never
    // reached.
    s.BlitStretched(13, 10, 10, 11);  // corners swapped: x 10 to 12
    EXPECT_EQ(Back(10, 10), 1);
    EXPECT_EQ(Back(11, 10), 1);
    EXPECT_EQ(Back(12, 10), 2);
    EXPECT_EQ(Back(13, 10), 0);
    s.BlitStretched(0, 0, 64, 0);  // no height: nothing
    EXPECT_EQ(Back(0, 0), 0);
}

TEST_F(SpriteRecordTest, GrabOutsideTheViewBecomesKey) {
    gDisplay.FillRect(0, 0, 320, 240, 0x1111);
    SpriteRecord s;
    // Here the right edge is exclusive: 40 - (-10) gives width 50. The 10 columns left of the view
    // become key pixels, so pixels[9] is view x -1 and pixels[10] is view x 0. Every row holds
    // such columns and is flagged.
    s.GrabRect(-10, 0, 40, 40, 0x008000FF);
    ASSERT_TRUE(s.HasPixels());
    EXPECT_EQ(s.width, 50);
    EXPECT_EQ(s.height, 40);
    EXPECT_EQ(s.hasKey, 1);
    EXPECT_EQ(s.pixels[9], 0xF810);
    EXPECT_EQ(s.pixels[10], 0x1111);
    for (int32_t row = 0; row < 40; ++row) EXPECT_EQ(s.rowFlags[row], 1);

    // A grab that lies wholly inside the view has no key, whatever key colour is passed.
    s.GrabRect(0, 0, 50, 40, 0x008000FF);
    EXPECT_EQ(s.hasKey, 0);
    EXPECT_EQ(s.key, 0xFFFF);

    // Wholly outside the view, the record keeps its width but gets no pixels. Blitting it must
    // then neither draw nor read.
    s.GrabRect(400, 0, 450, 10, 0x008000FF);
    EXPECT_EQ(s.width, 50);
    EXPECT_FALSE(s.HasPixels());
    s.Blit(0, 0, 0, 0, 50, 10);  // draws nothing, reads nothing
}

// Random screens with key pixels here and there (some nothing but the key),
// random views and rectangles: every pixel, row flag, the key and whether
// the record is blank as the grab rule gives them.
TEST_F(SpriteRecordTest, GrabsOfRandomRectanglesFollowTheRule) {
    Numbers numbers{99};
    auto next = [&](int32_t n) { return numbers.Next(n); };
    int32_t blanks = 0;
    for (int32_t i = 0; i < 200; ++i) {
        // One screen in ten is all key pixels, so that blank records occur. The others have about
        // one key pixel in 50.
        const bool onlyKey = i % 10 == 0;
        for (int32_t p = 0; p < 320 * 240; ++p) {
            gDisplay.backBuffer[p] = onlyKey || next(50) == 0 ? 0xF810 : static_cast<uint16_t>(next(1 << 16));
        }
        const int32_t vx = next(40), vy = next(40);
        Screen().SetViewport(vx, vy, 100 + next(220), 100 + next(140));
        const int32_t x1 = next(400) - 40, y1 = next(300) - 30, w = 1 + next(120), h = 1 + next(90);
        SpriteRecord s;
        s.GrabRect(x1, y1, x1 + w, y1 + h, 0x008000FF);
        const DisplayDevice& d = gDisplay;
        // A rectangle wholly off the view must give no pixels.
        if (x1 + w < 0 || x1 >= d.viewWidth || y1 + h < 0 || y1 >= d.viewHeight) {
            EXPECT_FALSE(s.HasPixels()) << i;
            continue;
        }
        ASSERT_TRUE(s.HasPixels()) << i;
        const bool partial = x1 < 0 || y1 < 0 || x1 + w > d.viewWidth || y1 + h > d.viewHeight;
        bool anyKey = false, allKey = true;
        for (int32_t row = 0; row < h; ++row) {
            // A clipped grab flags every row, even rows that have no key pixel of their own, so
            // hasKey follows from being clipped as well as from key pixels.
            bool rowKey = partial;
            for (int32_t col = 0; col < w; ++col) {
                const int32_t vxp = x1 + col, vyp = y1 + row;
                const bool inside = vxp >= 0 && vyp >= 0 && vxp < d.viewWidth && vyp < d.viewHeight;
                const uint16_t expected = inside ? Back(d.viewX + vxp, d.viewY + vyp) : 0xF810;
                ASSERT_EQ(s.pixels[row * w + col], expected) << i << " at " << col << ", " << row;
                rowKey |= expected == 0xF810;
                allKey &= expected == 0xF810;
            }
            EXPECT_EQ(s.rowFlags[row], rowKey ? 1 : 0) << i << " row " << row;
            anyKey |= rowKey;
        }
        EXPECT_EQ(s.hasKey, anyKey ? 1 : 0) << i;
        EXPECT_EQ(s.key, anyKey ? 0xF810 : 0xFFFF) << i;
        // blank means every pixel of the record is the key, whether read from the screen or filled
        // in outside the view.
        EXPECT_EQ(s.blank, allKey ? 1 : 0) << i;
        blanks += allKey;
    }
    // Makes sure the all-key screens did yield blank records, so the blank rule was exercised.
    EXPECT_GT(blanks, 5);
    EXPECT_EQ(platform::pc::Machine().BlitErrorCount(), 0u);
    Screen().SetViewport(0, 0, 0, 0);
}

TEST_F(SpriteRecordTest, BackgroundCopiesAtMostTheScreen) {
    SpriteRecord s;
    FillSprite(s, 400, 300, [](int32_t x, int32_t y) { return uint16_t(x ^ y); });
    // The background copy ignores the viewport. It starts at screen (0, 0) and copies only the 320
    // x 240 screen out of the 400 x 300 sprite, with no blitter errors.
    Screen().SetViewport(50, 50, 10, 10);
    s.BlitBackground();
    EXPECT_EQ(Back(0, 0), 0);
    EXPECT_EQ(Back(319, 239), 319 ^ 239);
    EXPECT_EQ(platform::pc::Machine().BlitErrorCount(), 0u);
}

// Odd-width sprites have rows of 2 mod 4 bytes: every other row starts in
// the middle of a 32-bit word, and the blitter must be told so.
TEST_F(SpriteRecordTest, BlitterCopyFromAnOddRowOfAnOddWidthSprite) {
    SpriteRecord s;
    FillSprite(s, 33, 2, [](int32_t x, int32_t y) { return uint16_t(y * 33 + x); });
    // The arguments are source x 0, row 1, a pitch of 66 bytes, target (10, 10) and 33 x 1 pixels.
    // Row 1 begins at byte 66, which is 2 mod 4.
    gDisplay.BlitCopy(UpperToPhysical(s.pixels), 0, 1, 33 * 2, 10, 10, 33, 1);
    for (int32_t x = 0; x < 33; ++x) EXPECT_EQ(Back(10 + x, 10), 33 + x) << x;
    // The keyed copy starts at source column 1 and target x 11. The key 0xFFFF never occurs, so
    // all 32 pixels are drawn.
    gDisplay.BlitCopyKeyed(UpperToPhysical(s.pixels), 1, 1, 33 * 2, 11, 20, 32, 1, 0xFFFF);
    for (int32_t x = 1; x < 33; ++x) EXPECT_EQ(Back(10 + x, 20), 33 + x) << x;
}

TEST_F(SpriteRecordTest, OddWidthKeyedSpriteClippedAtTheTopLandsInPlace) {
    SpriteRecord s;
    FillSprite(s, 33, 4, [](int32_t x, int32_t y) { return uint16_t((x + y) % 5 == 0 ? 0xF810 : 1 + y * 33 + x); });
    ASSERT_EQ(s.hasKey, 1);
    // The unclipped draw at y 50 is the reference. The draw at y -1 loses row 0, and its rows 1..3
    // must equal rows 51..53 of the reference.
    s.Blit(100, 50, 0, 0, 33, 4);
    s.Blit(100, -1, 0, 0, 33, 4);
    for (int32_t y = 1; y < 4; ++y) {
        for (int32_t x = 0; x < 33; ++x) EXPECT_EQ(Back(100 + x, y - 1), Back(100 + x, 50 + y)) << x << "," << y;
    }
}

TEST(RotationSine, ParabolaValues) {
    // The result is scaled by 65536: sine 30 is 0.5, giving 32768. The other values follow the
    // same scale, up to the approximation.
    EXPECT_EQ(RotationSine16(30.0f), 32768);
    EXPECT_EQ(RotationSine16(120.0f), 56797);  // cosine of 30
    EXPECT_EQ(RotationSine16(45.0f), 46387);
    EXPECT_EQ(RotationSine16(135.0f), 46387);
    // Angles are taken modulo 360, so 750 gives the value of 30 and -90 that of 270.
    EXPECT_EQ(RotationSine16(720.0f + 30.0f), 32768);
    EXPECT_EQ(RotationSine16(-90.0f), RotationSine16(270.0f));
    // A huge angle must give a repeatable value rather than fail.
    EXPECT_EQ(RotationSine16(1.0e30f), RotationSine16(1.0e30f));  // ends
}

TEST_F(SpriteRecordTest, RotatedCopyAtZeroHoldsTheSpriteInAKeyBorder) {
    SpriteRecord s, t;
    FillSprite(s, 32, 32, [](int32_t x, int32_t y) { return uint16_t(0x100 + y * 32 + x); });
    // The copy is a square of side 45, with the 32 x 32 sprite centred at offset (45 - 32) / 2 =
    // 6. Everything around it is the key.
    s.MakeRotatedCopy(0.0f, t);
    ASSERT_EQ(t.width, 45);
    ASSERT_EQ(t.height, 45);
    EXPECT_EQ(t.pixels[6 * 45 + 6], 0x100);
    EXPECT_EQ(t.pixels[37 * 45 + 37], 0x100 + 31 * 32 + 31);
    EXPECT_EQ(t.pixels[0], s.key);
    EXPECT_EQ(t.hasKey, 1);

    SpriteRecord u;
    // Two full turns must give the same bytes as no turn.
    s.MakeRotatedCopy(720.0f, u);
    EXPECT_EQ(std::memcmp(t.pixels, u.pixels, 45 * 45 * 2), 0);

    SpriteRecord tall;
    FillSprite(tall, 10, 30, [](int32_t, int32_t) { return uint16_t(7); });
    // u is reused: the new copy replaces its earlier size and pixels.
    tall.MakeRotatedCopy(33.0f, u);
    EXPECT_EQ(u.width, 42);
}

TEST_F(SpriteRecordTest, QuarterTurnIsCounterClockwise) {
    SpriteRecord s, t;
    // A sprite whose right half is marked: turned counter-clockwise by 90
    // degrees the mark goes to the top.
    FillSprite(s, 20, 20, [](int32_t x, int32_t) { return uint16_t(x >= 10 ? 2 : 1); });
    s.MakeRotatedCopy(90.0f, t);
    // c is the copy's centre. Five rows above it lies what was the right half, five rows below it
    // the left half.
    const int32_t c = t.width / 2;
    EXPECT_EQ(t.pixels[(c - 5) * t.width + c], 2);
    EXPECT_EQ(t.pixels[(c + 5) * t.width + c], 1);
}

// The way sprites were turned before the one-pass draw, kept as the
// reference: the turned copy, drawn with the record's blit (1:1) or
// stretched blit (other zooms).
void OldDrawTurned(const SpriteRecord& s, float x, float y, float angle, float zoom) {
    SpriteRecord turned;
    s.MakeRotatedCopy(angle, turned);
    const int32_t S = turned.width;
    // At zoom 1 x and y are truncated toward zero, and the larger square is shifted back by half
    // its growth so that it stays centred on the sprite.
    if (zoom == 1.0f) {
        turned.Blit(static_cast<int32_t>(std::trunc(x)) - (S - s.width) / 2,
                    static_cast<int32_t>(std::trunc(y)) - (S - s.height) / 2, 0, 0, S, S);
        return;
    }
    // The absolute value makes a negative zoom draw like the positive one. The scaled square of
    // side zw is centred over the unturned sprite's rectangle.
    const float zw = std::fabs(zoom * static_cast<float>(S));
    const auto X = static_cast<int32_t>(std::trunc((zw - static_cast<float>(s.width)) * -0.5f + x));
    const auto Y = static_cast<int32_t>(std::trunc((zw - static_cast<float>(s.height)) * -0.5f + y));
    turned.BlitStretched(X, Y, X + static_cast<int32_t>(zw), Y + static_cast<int32_t>(zw));
}

// Random sprites (with key pixels, or without any so that white turns
// transparent), angles, zooms, places, views and writers: the one-pass
// draw leaves the back buffer exactly as the copy and its blit did.
TEST_F(SpriteRecordTest, TurnedDrawsMatchTheCopyAndItsBlit) {
    Numbers numbers{5};
    auto next = [&](int32_t n) { return numbers.Next(n); };
    std::vector<uint16_t> background(320 * 240), reference(320 * 240);
    for (int32_t i = 0; i < 300; ++i) {
        // Two cases in three use key pixels. The rest use 0xFFFF, which must turn transparent.
        const bool keyed = next(3) != 0;
        SpriteRecord s;
        FillSprite(s, 1 + next(40), 1 + next(40), [&](int32_t, int32_t) {
            const int32_t r = next(10);
            return r == 0 ? (keyed ? uint16_t{0xF810} : uint16_t{0xFFFF}) : static_cast<uint16_t>(next(1 << 16));
        });
        // The angles are whole degrees, fractional values, or multiples of 90 from 0 to 360. The
        // zooms are 1, 0.2 to 3.19, or negative. The positions have fractions to test the
        // truncation.
        const float angles[] = {static_cast<float>(next(720) - 360), next(2000) * 0.37f - 370.0f, 90.0f * next(5)};
        const float angle = angles[next(3)];
        const float zooms[] = {1.0f, 0.2f + next(300) * 0.01f, -1.5f};
        const float zoom = zooms[next(3)];
        const auto x = static_cast<float>(next(420) - 60) + 0.5f, y = static_cast<float>(next(340) - 60) + 0.25f;
        Screen().SetViewport(next(30), next(30), 200 + next(120), 150 + next(90));
        const int32_t alphaModes[] = {0, -100, 120};
        for (uint16_t& p : background) p = static_cast<uint16_t>(next(1 << 16));

        std::copy(background.begin(), background.end(), gDisplay.backBuffer);
        // The mode set here stays in force through the one-pass draw below and is reset only after
        // it, so both paths use the same writer.
        gDisplay.SetAlphaMode(alphaModes[i % 3]);
        OldDrawTurned(s, x, y, angle, zoom);
        std::copy(gDisplay.backBuffer, gDisplay.backBuffer + 320 * 240, reference.begin());

        std::copy(background.begin(), background.end(), gDisplay.backBuffer);
        SpriteRecord* slot = Screen().Sprite(7);
        slot->CopyFrom(s);
        // The key is set on the slot explicitly, so the slot's key is the one s has.
        slot->key = s.key;
        Screen().DrawSpriteRotoZoom(7, x, y, angle, zoom);
        gDisplay.SetAlphaMode(0);
        ASSERT_TRUE(std::equal(reference.begin(), reference.end(), gDisplay.backBuffer))
            << i << ": " << slot->width << "x" << slot->height << " at " << x << ", " << y << " angle " << angle
            << " zoom " << zoom;
    }
    Screen().SetViewport(0, 0, 0, 0);
}

// The processor's blit draws what the blitter's does, on random records,
// parts, places, views and writers; rows flagged without key pixels stand
// for opaque pixels of the key colour, which the blitter leaves out too.
TEST_F(SpriteRecordTest, ProcessorBlitMatchesTheBlitter) {
    Numbers numbers{11};
    auto next = [&](int32_t n) { return numbers.Next(n); };
    std::vector<uint16_t> background(320 * 240), blitter(320 * 240);
    for (int32_t i = 0; i < 300; ++i) {
        SpriteRecord s;
        const int32_t w = 1 + next(40), h = 1 + next(40);
        FillSprite(s, w, h, [&](int32_t, int32_t) {
            return next(6) == 0 ? uint16_t{0xF810} : static_cast<uint16_t>(next(1 << 16));
        });
        for (int32_t row = 0; row < h; ++row) {
            // Clearing flags on about a quarter of rows leaves rows marked keyless that may still
            // hold key-valued pixels. Both blits must treat them alike.
            if (next(4) == 0) s.rowFlags[row] = 0;
        }
        // right and bottom may go up to four pixels past the sprite, so parts that run off the
        // record are compared too.
        const int32_t left = next(w), top = next(h), right = left + next(w + 5), bottom = top + next(h + 5);
        const int32_t x = next(400) - 50, y = next(300) - 40;
        Screen().SetViewport(next(30), next(30), 200 + next(120), 150 + next(90));
        const int32_t alphaModes[] = {0, -90, 60};
        gDisplay.SetAlphaMode(alphaModes[i % 3]);
        for (uint16_t& p : background) p = static_cast<uint16_t>(next(1 << 16));
        std::copy(background.begin(), background.end(), gDisplay.backBuffer);
        s.Blit(x, y, left, top, right, bottom);
        std::copy(gDisplay.backBuffer, gDisplay.backBuffer + 320 * 240, blitter.begin());
        std::copy(background.begin(), background.end(), gDisplay.backBuffer);
        s.BlitWithProcessor(x, y, left, top, right, bottom);
        gDisplay.SetAlphaMode(0);
        ASSERT_TRUE(std::equal(blitter.begin(), blitter.end(), gDisplay.backBuffer)) << i;
    }
    Screen().SetViewport(0, 0, 0, 0);
}

}  // namespace
