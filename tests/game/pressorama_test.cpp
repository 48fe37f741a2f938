// The built program as a user meets it: started headless on virtual time,
// or in a window on an X server of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/game_copy.h"
#include "support/memory_limit.h"
#include "support/play_through.h"
#if PRESS_TESTS_HAVE_WINDOW
#include "support/x_display.h"
#endif

// Xlib keeps a few strings it never frees; they are not ours to find.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

// "Loading..." in 8 x 8 cells, 10 characters centred on 320 x 240: the text
// box starts at ((320 - 80) / 2, (240 - 8) / 2).
constexpr char kLoadingText[] = "Loading...";
constexpr int32_t kTextX = 120, kTextY = 116, kCell = 8;

// The built-in font's words for the characters of "Loading...", from its
// table: bit col + 5 x row is the pixel at column col, row row of the glyph.
constexpr uint32_t kBuiltinLoading[] = {0x00E10842, 0x00E53800, 0x00E53000, 0x00E53908, 0x00421004,
                                        0x00A51800, 0x08873800, 0x08000000, 0x08000000, 0x08000000};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The 8 x 8 cells of "Loading..." as the file font smalfont.bmp (a 16 x 8
// grid of them) draws them on black: each pixel as RGB565, black being its
// transparent colour. Empty when the file does not read so.
std::vector<uint16_t> LoadingInFontFile() {
    const Picture font = AssetBmpPicture(PRESS_ASSETS_DIR, "smalfont.bmp");
    if (font.width != 128 || font.height != 64) return {};
    std::vector<uint16_t> cells(10 * kCell * kCell);
    for (int32_t i = 0; i < 10; ++i) {
        const auto ch = static_cast<uint8_t>(kLoadingText[i]);
        for (int32_t y = 0; y < kCell; ++y) {
            for (int32_t x = 0; x < kCell; ++x) {
                cells[static_cast<size_t>((i * kCell + x) + y * 10 * kCell)] =
                    font.At(static_cast<uint32_t>((ch % 16) * kCell + x), static_cast<uint32_t>((ch / 16) * kCell + y));
            }
        }
    }
    return cells;
}

// The same cells in the built-in font: a glyph pixel (cell column k - 1,
// row j - 1 of the glyph) is white; a pixel beside, above or below one is
// the outline's grey (8, 8, 8); cell column 7 stays empty.
std::vector<uint16_t> LoadingInBuiltinFont() {
    constexpr uint16_t kWhite = 0xFFFF, kOutline = (8 >> 3) << 11 | (8 >> 2) << 5 | (8 >> 3);
    std::vector<uint16_t> cells(10 * kCell * kCell, 0);
    for (int32_t i = 0; i < 10; ++i) {
        auto set = [&](int32_t col, int32_t row) {
            return col >= 0 && col < 5 && row >= 0 && row < 6 && ((kBuiltinLoading[i] >> (col + 5 * row)) & 1u) != 0;
        };
        for (int32_t j = 0; j < kCell; ++j) {
            for (int32_t k = 0; k < 7; ++k) {
                const int32_t col = k - 1, row = j - 1;
                const bool outline = set(col + 1, row) || set(col - 1, row) || set(col, row - 1) || set(col, row + 1);
                cells[static_cast<size_t>((i * kCell + k) + j * 10 * kCell)] =
                    set(col, row) ? kWhite : outline ? kOutline : 0;
            }
        }
    }
    return cells;
}

// What a successful start prints up to "Init OK", with the addresses the
// engine prints written as ADDR.
std::string StartTrace(const std::string& exe) {
    const std::string dir = std::filesystem::path(exe).parent_path().string();
    return "Got /dev/mem at ADDR\nGot blitter at: ADDR\nBackBuffer is ADDR (virtual)\nget pid\nread link\n"
           "exepath via /proc/ = " + exe + "\nchdir(\"" + dir + "\") = 1\nInit OK\n";
}

std::string WithoutAddresses(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "0x") != 0) {
            out += text[i++];
            continue;
        }
        out += "ADDR";
        for (i += 2; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) != 0;) ++i;
    }
    return out;
}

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

// Start-up shows "Loading..." in font 0 before the title screen: the font
// file smalfont.bmp beside the program, else the built-in font. With every
// asset in place a start prints only its own trace. The exit combination on
// the title screen ends the program normally.
TEST(Pressorama, StartsShowsLoadingAndEndsNormally) {
    const struct {
        const char* font;
        std::vector<std::string> leftOut;
        std::vector<uint16_t> text;  // the text box's pixels, row by row
    } starts[] = {
        {"smalfont.bmp", {}, LoadingInFontFile()},
        {"built-in", {"smalfont.bmp"}, LoadingInBuiltinFont()},
    };
    for (const auto& start : starts) {
        ASSERT_EQ(start.text.size(), static_cast<size_t>(10 * kCell * kCell)) << start.font;
        HeadlessRun run;
        run.SetInputScript("3000 press exit\n");
        const std::string program = run.StageProgram(PRESSORAMA_PATH, PRESS_ASSETS_DIR, start.leftOut);
        const ChildResult r = run.Run(program);
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        const std::string beforeInitOk = r.output.substr(0, r.output.find("Init OK\n") + 8);
        if (start.leftOut.empty()) {
            EXPECT_EQ(WithoutAddresses(beforeInitOk), StartTrace(std::filesystem::canonical(program).string()));
        } else {
            EXPECT_TRUE(Contains(beforeInitOk, "can't open(3): smalfont.bmp\nInit OK\n")) << r.output;
        }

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
        ASSERT_LT(loading, frames.size()) << start.font;
        const std::vector<uint16_t> frame = run.Frame(frames[loading]);
        int32_t mismatches = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const bool inBox = x >= kTextX && x < kTextX + 10 * kCell && y >= kTextY && y < kTextY + kCell;
                const uint16_t expected =
                    inBox ? start.text[static_cast<size_t>((x - kTextX) + (y - kTextY) * 10 * kCell)] : 0;
                if (frame[static_cast<size_t>(y * kWidth + x)] != expected && ++mismatches <= 5) {
                    ADD_FAILURE() << start.font << ": pixel " << x << ", " << y;
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << start.font;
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

// Without the memory device, or under a memory limit that leaves no room
// for the upper memory (ulimit -v, as a user may run it), the display cannot
// be set up: the program says what failed and ends through program end with
// status 1, before anything else of the engine is made or any frame is shown.
TEST(Pressorama, FailedSetUpEndsWithStatusOne) {
    const struct {
        const char* what;
        const char* memory;  // PRESS_UPPER_MEMORY
        int limitKiB;        // the address space the program may use; 0: no limit
        const char* output;
    } starts[] = {
        {"no memory device", "missing", 0,
         "Upper memory: cannot open the physical memory device\n"
         "Display: no upper memory, cannot start\n"},
        {"a 64 MiB limit", nullptr, 64 * 1024,
         "emulated upper memory: cannot reserve 32 MiB\n"
         "Upper memory: cannot map 32 MiB at physical 0x02000000\n"
         "Display: no upper memory, cannot start\n"},
    };
    for (const auto& start : starts) {
        if (start.limitKiB != 0 && !MemoryLimitsWork()) continue;
        HeadlessRun run;
        if (start.memory != nullptr) run.SetEnvironment("PRESS_UPPER_MEMORY", start.memory);
        const ChildResult r =
            start.limitKiB == 0
                ? run.Run(PRESSORAMA_PATH)
                : run.Run("/bin/sh", {"-c", "ulimit -v " + std::to_string(start.limitKiB) + " && exec \"$0\"",
                                      PRESSORAMA_PATH});
        ASSERT_FALSE(r.timedOut) << start.what << ": " << r.output;
        EXPECT_EQ(r.status, 1) << start.what << ": " << r.output;
        EXPECT_EQ(r.output, start.output + std::string("Pressorama cannot start: the display could not be set up\n") +
                                EndTrace())
            << start.what;
        EXPECT_TRUE(run.FrameNumbers().empty()) << start.what;
    }
}

#if PRESS_TESTS_HAVE_WINDOW
// The program in a window on server, run on a thread of its own with the
// environment and input script of run (neither a clock nor a capture chosen).
class WindowedRun {
public:
    WindowedRun(HeadlessRun& run, const OwnXServer& server, double timeoutSeconds) {
        run.SetEnvironment("DISPLAY", server.Display());
        run.SetEnvironment("PRESS_DISPLAY", "window");
        run.SetEnvironment("PRESS_CLOCK", std::nullopt);
        run.SetEnvironment("PRESS_CAPTURE_DIR", std::nullopt);
        child_ = std::thread([this, &run, timeoutSeconds] {
            result_ = run.Run(PRESSORAMA_PATH, {}, timeoutSeconds);
            ended_ = true;
        });
    }
    ~WindowedRun() { Wait(); }
    WindowedRun(const WindowedRun&) = delete;
    WindowedRun& operator=(const WindowedRun&) = delete;

    bool Ended() const { return ended_; }
    // What the program left, once it has ended.
    const ChildResult& Wait() {
        if (child_.joinable()) child_.join();
        return result_;
    }

private:
    ChildResult result_;
    std::atomic<bool> ended_{false};
    std::thread child_;
};

// A window closed, Escape, the two volume keys together, and the exit
// combination from a script: each ends the program normally (status 0)
// through program end, run once. Each run has an X server of its own, as
// plain as they come: it resets whenever its last client leaves, which is
// where a window that opens only on the second try would show.
TEST(Pressorama, WindowCloseAndExitKeysEndNormally) {
    const struct {
        const char* way;
        void (XClient::*act)(Window);  // null: keys only
        std::vector<KeySym> keys;
        const char* script;  // with a script the program is the server's only client
    } ways[] = {
        {"window closed", &XClient::Close, {}, nullptr},
        {"Escape", nullptr, {XK_Escape}, nullptr},
        {"Page Up and Page Down", nullptr, {XK_Page_Up, XK_Page_Down}, nullptr},
        {"exit combination from a script", nullptr, {}, "300 press exit\n"},
    };
    for (const auto& way : ways) {
        OwnXServer server;
        if (!server.Start()) GTEST_SKIP() << "no Xvfb";
        HeadlessRun run;
        if (way.script != nullptr) run.SetInputScript(way.script);
        WindowedRun program(run, server, 30.0);
        if (way.script == nullptr) {
            XClient x(server.Display());
            const Window w = x.WaitForWindow("Pressorama", 20.0);
            EXPECT_NE(w, 0u) << way.way;
            // Keys pressed before the input device opens are not seen, so the
            // request repeats until the program has gone.
            while (w != 0 && !program.Ended()) {
                if (way.act != nullptr) (x.*way.act)(w);
                for (const KeySym key : way.keys) x.PressKey(w, key);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        const ChildResult& r = program.Wait();
        ASSERT_FALSE(r.timedOut) << way.way << ": " << r.output;
        EXPECT_EQ(r.status, 0) << way.way << ": " << r.output;
        EXPECT_FALSE(Contains(r.output, "window:")) << way.way << ": " << r.output;
        EXPECT_EQ(Ending(r.output), EndTrace()) << way.way << ": " << r.output;
    }
}

// A click released at once on the title, as a touchpad's tap-to-click sends
// it, passes the title as a held one does: the window shows the title, a
// click, and it shows something else. (A click the program takes in before
// the title's first read is held over from before, so a few may be needed.)
TEST(Pressorama, ClickReleasedAtOncePassesTheTitle) {
    const Picture title = AssetPicture(PRESS_ASSETS_DIR, "banner.png");
    ASSERT_EQ(title.width, 320u);
    OwnXServer server;
    if (!server.Start()) GTEST_SKIP() << "no Xvfb";
    HeadlessRun run;
    WindowedRun program(run, server, 60.0);
    XClient x(server.Display());
    const Window w = x.WaitForWindow("Pressorama", 20.0);
    // Whether the window comes to show the title (or to show something
    // else) within the time.
    auto shows = [&](bool titleShown, std::chrono::seconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (w != 0 && !program.Ended() && std::chrono::steady_clock::now() < end) {
            const std::vector<uint16_t> frame = x.Shown(w, kWidth, kHeight, 2);
            if (!frame.empty() && title.Matches(frame) == titleShown) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    const bool titleShown = shows(true, std::chrono::seconds(30));
    bool passed = false;
    for (int32_t click = 0; titleShown && click < 3 && !passed; ++click) {
        x.Click(w, 320, 240);
        passed = shows(false, std::chrono::seconds(3));
    }
    while (w != 0 && !program.Ended()) {
        x.Close(w);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const ChildResult& r = program.Wait();
    EXPECT_TRUE(titleShown) << r.output;
    EXPECT_TRUE(passed) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
}
#endif  // PRESS_TESTS_HAVE_WINDOW

// SIGINT and SIGTERM are a request to end, headless too: the program ends
// through program end with status 0, and a frame being captured when the
// signal comes is finished first, so every frame file reads whole and
// nothing half-written is left. With neither a script nor a capture, a
// headless start says once what it is, and a signal ends its idling too.
TEST(Pressorama, SignalsEndNormallyAndLeaveWholeFrames) {
    const struct {
        const char* signal;
        bool capture;
    } cases[] = {{"INT", true}, {"TERM", true}, {"TERM", false}};
    for (const auto& c : cases) {
        HeadlessRun run;
        const std::filesystem::path frames = run.Directory() / "frames";
        const std::filesystem::path errors = run.Directory() / "stderr.txt";
        std::string until = "grep -q headless: \"$1\"";
        if (c.capture) {
            // Into the puzzle, which then presents frame after frame.
            run.SetInputScript(Tap(500, 10, 10) + Tap(900, 100, 80));
            run.SetEnvironment("PRESS_CAPTURE_FORMAT", "png");
            until = "[ -e \"" + (frames / "frame-000040.png").string() + "\" ]";
        } else {
            run.SetEnvironment("PRESS_CAPTURE_DIR", std::nullopt);
        }
        const ChildResult r = run.Run("/bin/sh",
                                      {"-c",
                                       "\"$0\" 2>\"$1\" & p=$!\n"
                                       "until " + until + "; do sleep 0.05; done\n"
                                       "kill -$2 $p; wait $p; s=$?; cat \"$1\" >&2; exit $s",
                                       PRESSORAMA_PATH, errors.string(), c.signal},
                                      120.0);
        ASSERT_FALSE(r.timedOut) << c.signal << ": " << r.output;
        EXPECT_EQ(r.status, 0) << c.signal << ": " << r.output;
        EXPECT_EQ(Ending(r.output).substr(0, EndTrace().size()), EndTrace()) << c.signal << ": " << r.output;
        const size_t said = r.output.find("headless:");
        EXPECT_EQ(said != std::string::npos, !c.capture) << r.output;
        EXPECT_EQ(r.output.find("headless:", said + 1), std::string::npos) << "said once";
        if (!c.capture) continue;
        size_t whole = 0;
        for (const auto& entry : std::filesystem::directory_iterator(frames)) {
            uint32_t w = 0, h = 0;
            const bool reads = ReadRgb565Png(entry.path(), w, h).size() == 320u * 240u;
            EXPECT_TRUE(reads && entry.path().filename().string().rfind("frame-", 0) == 0)
                << c.signal << ": " << entry.path();
            whole += reads ? 1 : 0;
        }
        EXPECT_GE(whole, 40u) << c.signal;
    }
}

#if PRESS_TESTS_HAVE_WINDOW
// A window asked for where there is no display: said on standard error,
// with the reason, and the run goes on headless.
TEST(Pressorama, WindowWithoutDisplaySaysWhyAndRunsHeadless) {
    HeadlessRun run;
    run.SetEnvironment("DISPLAY", std::nullopt);
    run.SetEnvironment("PRESS_DISPLAY", "window");
    run.SetInputScript("500 press exit\n");
    const ChildResult r = run.Run(PRESSORAMA_PATH);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "window: DISPLAY is not set")) << r.output;
    EXPECT_FALSE(run.FrameNumbers().empty()) << "headless frames captured";
}
#endif  // PRESS_TESTS_HAVE_WINDOW

}  // namespace
