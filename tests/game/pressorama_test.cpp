// The built program as a user meets it: started headless on virtual time,
// or in a window on an X server of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/x_display.h"

// Xlib keeps a few strings it never frees; they are not ours to find.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }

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

// What a normal end prints from "shutdown" on when no launcher is found:
// program end's trace, the at-exit run's repeat of it, and the display's
// farewell at exit.
std::string EndTrace() {
    const std::filesystem::path exe = std::filesystem::canonical(PRESSORAMA_PATH);
    const std::string once = "shutdown\nget pid\nread link\nexepath via /proc/ = " + exe.string() + "\nchdir(\"" +
                             exe.parent_path().string() + "\") = 1\nchdir(\"/usr/gp2x\") = 0\nexit\n";
    return once + once + "Cleaning up...";
}

// The output from the first "shutdown" on.
std::string Ending(const std::string& output) {
    const size_t at = output.find("shutdown\n");
    return at == std::string::npos ? std::string() : output.substr(at);
}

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

// A window closed, Escape, the two volume keys together, and the exit
// combination from a script: each ends the program normally (status 0)
// through program end, run once. Each run has an X server of its own, as
// plain as they come: it resets whenever its last client leaves, which is
// where a window that opens only on the second try would show.
TEST(Pressorama, WindowCloseAndExitKeysEndNormally) {
    const struct {
        const char* way;
        bool close;
        std::vector<KeySym> keys;
        const char* script;  // with a script the program is the server's only client
    } ways[] = {
        {"window closed", true, {}, nullptr},
        {"Escape", false, {XK_Escape}, nullptr},
        {"Page Up and Page Down", false, {XK_Page_Up, XK_Page_Down}, nullptr},
        {"exit combination from a script", false, {}, "300 press exit\n"},
    };
    for (const auto& way : ways) {
        OwnXServer server;
        if (!server.Start()) GTEST_SKIP() << "no Xvfb";
        HeadlessRun run;
        run.SetEnvironment("DISPLAY", server.Display());
        run.SetEnvironment("PRESS_DISPLAY", "window");
        run.SetEnvironment("PRESS_CLOCK", std::nullopt);
        run.SetEnvironment("PRESS_CAPTURE_DIR", std::nullopt);
        if (way.script != nullptr) run.SetInputScript(way.script);
        ChildResult r;
        std::atomic<bool> ended{false};
        std::thread child([&] {
            r = run.Run(PRESSORAMA_PATH, {}, 30.0);
            ended = true;
        });
        if (way.script == nullptr) {
            XClient x(server.Display());
            const Window w = x.WaitForWindow("Pressorama", 20.0);
            EXPECT_NE(w, 0u) << way.way;
            // Keys pressed before the input device opens are not seen, so the
            // request repeats until the program has gone.
            while (w != 0 && !ended) {
                if (way.close) x.Close(w);
                for (const KeySym key : way.keys) x.PressKey(w, key);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        child.join();
        ASSERT_FALSE(r.timedOut) << way.way << ": " << r.output;
        EXPECT_EQ(r.status, 0) << way.way << ": " << r.output;
        EXPECT_FALSE(Contains(r.output, "window:")) << way.way << ": " << r.output;
        EXPECT_EQ(Ending(r.output), EndTrace()) << way.way << ": " << r.output;
    }
}

}  // namespace
