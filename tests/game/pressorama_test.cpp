// The built program as a user meets it: started headless on virtual time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/game_copy.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

// 8 x 8 cells, 10 characters centred on 320 x 240: the text box starts at
// ((320 - 80) / 2, (240 - 8) / 2).
constexpr int32_t kTextX = 120, kTextY = 116, kCell = 8;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Start-up shows "Loading..." before the title screen; the exit combination
// on the title screen ends the program normally.
TEST(Pressorama, StartsShowsLoadingAndEndsNormally) {
    HeadlessRun run;
    run.SetInputScript("3000 press exit\n");
    const ChildResult r = run.Run(PRESSORAMA_PATH);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "Init OK\n")) << r.output;

    const std::vector<uint64_t> frames = run.FrameNumbers();
    ASSERT_FALSE(frames.empty());
    // Frames shown before the text are blank; the first one that is not holds it.
    size_t loading = 0;
    while (loading < frames.size()) {
        const std::vector<uint16_t> f = run.Frame(frames[loading]);
        ASSERT_EQ(f.size(), static_cast<size_t>(kWidth * kHeight));
        if (std::count(f.begin(), f.end(), 0) != kWidth * kHeight) break;
        ++loading;
    }
    ASSERT_LT(loading, frames.size());
    const std::vector<uint16_t> frame = run.Frame(frames[loading]);
    auto at = [&](int32_t x, int32_t y) { return frame[static_cast<size_t>(y * kWidth + x)]; };
    // In the default font, our smalfont.bmp.
    const Picture font = AssetBmpPicture(PRESS_ASSETS_DIR, "smalfont.bmp");
    ASSERT_EQ(font.width, 128u);
    EXPECT_TRUE(ShowsText(frame, font, BlankPicture(), "Loading...", kTextX, kTextY));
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
