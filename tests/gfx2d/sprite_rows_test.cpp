// The row helpers of the sprite blits against their plain per-pixel forms
// (kept here as the reference), on random rows: the key scan of a grabbed
// row and the gathering of a stretched row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "gfx2d/sprite_rows.h"

namespace {

spriterows::KeyScan ScanKeyPixelByPixel(const uint16_t* row, int64_t n, uint16_t key) {
    spriterows::KeyScan scan{false, true};
    for (int64_t i = 0; i < n; ++i) {
        scan.holdsKey |= row[i] == key;
        scan.onlyKey &= row[i] == key;
    }
    return scan;
}

TEST(SpriteRows, KeyScanFindsTheKeyWhereverItIsAndRowsOfNothingElse) {
    std::mt19937 random(39);
    auto whole = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    // Keys whose neighbours differ from them in a carry or in the top bit of
    // a half, where a word-wide test could go wrong.
    const uint16_t keys[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0xFFFF, 0xF81F, 0x0100};
    std::vector<uint16_t> storage(400);
    int32_t held = 0, only = 0;
    for (int32_t round = 0; round < 4000; ++round) {
        const uint16_t key = keys[round % 7];
        const uint16_t near[] = {static_cast<uint16_t>(key + 1), static_cast<uint16_t>(key - 1),
                                 static_cast<uint16_t>(key ^ 0x8000), static_cast<uint16_t>(key ^ 0x0101),
                                 static_cast<uint16_t>(~key), static_cast<uint16_t>(whole(0, 0xFFFF))};
        const int32_t offset = whole(0, 1);  // rows that start on an odd pixel too
        const int32_t n = whole(0, 300);
        uint16_t* row = storage.data() + offset;
        const bool allKey = round % 5 == 0;  // rows of nothing but the key, some with one other pixel
        for (int32_t i = 0; i < n; ++i) row[i] = allKey ? key : near[whole(0, 5)];
        if (n > 0 && whole(0, 1) == 0) row[whole(0, n - 1)] = allKey ? near[whole(0, 5)] : key;
        // The pixel just past the row differs from the key: it must not count.
        storage[static_cast<size_t>(offset + n)] = static_cast<uint16_t>(~key);
        const spriterows::KeyScan expected = ScanKeyPixelByPixel(row, n, key);
        const bool wantOnlyKey = round % 3 != 0;
        const spriterows::KeyScan scan = spriterows::ScanKey(row, n, key, wantOnlyKey);
        ASSERT_EQ(scan.holdsKey, expected.holdsKey) << "round " << round << ", n " << n;
        if (wantOnlyKey) {
            ASSERT_EQ(scan.onlyKey, expected.onlyKey) << "round " << round << ", n " << n;
        }
        held += expected.holdsKey;
        only += expected.onlyKey && n > 0;
    }
    EXPECT_GT(held, 1000);
    EXPECT_LT(held, 3000);
    EXPECT_GT(only, 200);
}

TEST(SpriteRows, GatheredColumnsAreThoseOfTheSourceWithOnlyKeyPixelsLeftOut) {
    std::mt19937 random(39);
    auto whole = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random); };
    const uint16_t key = 0xF81F;
    std::vector<uint16_t> src(70000);
    std::vector<uint16_t> line(330), expected(330);
    int32_t wide = 0;  // rounds whose columns need more than 32 bits
    for (int32_t round = 0; round < 3000; ++round) {
        // A picture row of key margins around coloured pixels, some of them
        // the key too; 64-bit columns for the widest pictures.
        const int64_t width = round % 10 == 0 ? whole(65536, 70000) : whole(1, 400);
        const int64_t margin = whole(0, width / 2);
        for (int64_t x = 0; x < width; ++x) {
            const bool inside = x >= margin && x < width - margin;
            src[static_cast<size_t>(x)] = inside && whole(0, 7) != 0 ? static_cast<uint16_t>(whole(0, 0xFFFF)) : key;
        }
        // Stretched to W pixels, of which n from the L-th are visible, as the
        // stretched blit asks.
        const int64_t W = whole(1, 2000);
        const int64_t n = whole(1, std::min<int64_t>(W, 320));
        const int64_t step = width * (65536 / W);
        const int64_t first = (round % 10 == 0 ? W - n : whole(0, W - n)) * step;
        wide += first + step * (n - 1) > int64_t{UINT32_MAX};
        for (int64_t k = 0, sx = first; k < n; ++k, sx += step) expected[static_cast<size_t>(k)] = src[sx >> 16];
        const bool skipKey = round % 3 != 0;
        const spriterows::Span span =
            spriterows::GatherColumns(src.data(), first, step, n, line.data(), skipKey, key);
        ASSERT_LE(0, span.begin);
        ASSERT_LE(span.end, n);
        for (int64_t k = 0; k < n; ++k) {
            const bool written = k >= span.begin && k < span.end;
            if (written) {
                ASSERT_EQ(line[static_cast<size_t>(k)], expected[static_cast<size_t>(k)]) << "round " << round;
            } else {
                ASSERT_TRUE(skipKey && expected[static_cast<size_t>(k)] == key) << "round " << round << ", " << k;
            }
        }
        // Only the key ends are left out.
        if (!skipKey) {
            EXPECT_TRUE(span.begin == 0 && span.end == n) << "round " << round;
        } else if (span.begin < span.end) {
            EXPECT_NE(line[static_cast<size_t>(span.begin)], key) << "round " << round;
            EXPECT_NE(line[static_cast<size_t>(span.end - 1)], key) << "round " << round;
        }
    }
    EXPECT_GT(wide, 20);
}

}  // namespace
