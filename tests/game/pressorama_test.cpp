// The built program as a user meets it: started headless on virtual time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

// The built-in font's words for the characters of "Loading...", from its
// table: bit col + 5 x row is the pixel at column col, row row of the glyph.
struct Glyph {
    char ch;
    uint32_t bits;
};
constexpr Glyph kLoading[] = {
    {'L', 0x00E10842}, {'o', 0x00E53800}, {'a', 0x00E53000}, {'d', 0x00E53908}, {'i', 0x00421004},
    {'n', 0x00A51800}, {'g', 0x08873800}, {'.', 0x08000000}, {'.', 0x08000000}, {'.', 0x08000000},
};
// 8 x 8 cells, 10 characters centred on 320 x 240: the text box starts at
// ((320 - 80) / 2, (240 - 8) / 2); a glyph's 5 x 6 pixels start one pixel
// into its cell.
constexpr int32_t kTextX = 120, kTextY = 116, kCell = 8;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Pressorama, StartsShowsLoadingAndEndsNormally) {
    HeadlessRun run;
    const ChildResult r = run.Run(PRESSORAMA_PATH);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "Init OK\n")) << r.output;
    EXPECT_TRUE(Contains(r.output, "The game collection is not built yet.\n")) << r.output;

    const std::vector<uint64_t> frames = run.FrameNumbers();
    ASSERT_FALSE(frames.empty());
    // Frames shown before the text are blank; the last one shown holds it.
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        const std::vector<uint16_t> blank = run.Frame(frames[i]);
        ASSERT_EQ(blank.size(), static_cast<size_t>(kWidth * kHeight));
        EXPECT_EQ(std::count(blank.begin(), blank.end(), 0), kWidth * kHeight) << "frame " << frames[i];
    }
    const std::vector<uint16_t> frame = run.Frame(frames.back());
    ASSERT_EQ(frame.size(), static_cast<size_t>(kWidth * kHeight));
    auto at = [&](int32_t x, int32_t y) { return frame[static_cast<size_t>(y * kWidth + x)]; };
    int32_t white = 0;
    for (int32_t i = 0; i < 10; ++i) {
        for (int32_t row = 0; row < 6; ++row) {
            for (int32_t col = 0; col < 5; ++col) {
                const bool set = (kLoading[i].bits >> (col + 5 * row)) & 1u;
                const uint16_t pixel = at(kTextX + i * kCell + 1 + col, kTextY + 1 + row);
                EXPECT_EQ(pixel == 0xFFFF, set) << kLoading[i].ch << " col " << col << " row " << row;
                white += set ? 1 : 0;
            }
        }
    }
    EXPECT_GT(white, 0);
    // Nothing is drawn outside the text box.
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool inBox = x >= kTextX && x < kTextX + 10 * kCell && y >= kTextY && y < kTextY + kCell;
            if (!inBox) {
                ASSERT_EQ(at(x, y), 0) << x << ", " << y;
            }
        }
    }
}

// Vol+ and Vol- held from the start: the program ends at the first frame it
// presents, before "Loading..." is shown, and that is a normal end.
TEST(Pressorama, ExitCombinationEndsBeforeTheNextFrame) {
    HeadlessRun run;
    run.SetInputScript("0 press volup voldown\n");
    const ChildResult r = run.Run(PRESSORAMA_PATH);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(Contains(r.output, "Init OK")) << r.output;
    EXPECT_TRUE(Contains(r.output, "shutdown\n")) << r.output;
    for (const uint64_t n : run.FrameNumbers()) {
        const std::vector<uint16_t> frame = run.Frame(n);
        EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), kWidth * kHeight) << "frame " << n;
    }
}

}  // namespace
