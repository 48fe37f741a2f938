/*
 * Tests the PC frontend. It covers how FrontendSettingsFromEnvironment chooses display, clock,
 * scale and capture settings, with defaults and a printed line for each unusable value. It shows
 * ConfigureFrontend falling back to headless and, unless a clock was chosen, to the virtual clock.
 * It also covers frame capture by PresentFrame as PNG or raw files, including a real flip of
 * gDisplay. ScopedEnvironment sets variables for one scope and restores them. CaptureTest gives
 * each process its own capture folder and resets the frontend after each test, so later tests
 * capture nothing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/display_device.h"
#include "device/upper_memory.h"
#include "platform/clock.h"
#include "platform/pc/emulator.h"
#include "platform/pc/frontend.h"
#include "platform/pc/png_capture.h"
#include "support/child_process.h"
#include "support/engine_state.h"

namespace {

using namespace platform::pc;
namespace fs = std::filesystem;

// Sets variables for one scope and puts the old values back.
class ScopedEnvironment {
public:
    // Each variable's old value is saved, or nullopt if it was unset, before the new one goes in.
    // A nullopt among the new values unsets that variable.
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            Set(name, value);
        }
    }
    ~ScopedEnvironment() {
        // Unset variables are unset again rather than set to empty.
        for (const auto& [name, value] : saved_) Set(name, value);
    }

private:
    static void Set(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(FrontendSettings, ComeFromTheEnvironment) {
    using Env = std::map<std::string, std::optional<std::string>>;
    // Every variable the settings read is cleared first, so the cases do not depend on the shell
    // that runs the tests.
    const Env none = {{"DISPLAY", std::nullopt},           {"PRESS_DISPLAY", std::nullopt},
                      {"PRESS_SCALE", std::nullopt},       {"PRESS_CAPTURE_DIR", std::nullopt},
                      {"PRESS_CAPTURE_EVERY", std::nullopt}, {"PRESS_CLOCK", std::nullopt}};
    struct Case {
        Env env;
        DisplayKind display;
        ClockKind clock;
        uint32_t scale;
        std::string dir;
        uint32_t every;
    } cases[] = {
        {{}, DisplayKind::Headless, ClockKind::Virtual, 2, "", 1},
        {{{"DISPLAY", ":5"}}, DisplayKind::Window, ClockKind::Real, 2, "", 1},
        {{{"DISPLAY", ":5"}, {"PRESS_DISPLAY", "headless"}}, DisplayKind::Headless, ClockKind::Virtual, 2, "", 1},
        // Asked for without a display: tried, so that its failure is told.
        {{{"PRESS_DISPLAY", "window"}}, DisplayKind::Window, ClockKind::Real, 2, "", 1},
        {{{"DISPLAY", ":5"}, {"PRESS_CLOCK", "virtual"}, {"PRESS_SCALE", "3"}}, DisplayKind::Window,
         ClockKind::Virtual, 3, "", 1},
        {{{"PRESS_CLOCK", "real"}, {"PRESS_CAPTURE_DIR", "/tmp/x"}, {"PRESS_CAPTURE_EVERY", "10"}},
         DisplayKind::Headless, ClockKind::Real, 2, "/tmp/x", 10},
        {{{"PRESS_SCALE", "0"}, {"PRESS_CAPTURE_EVERY", "ten"}}, DisplayKind::Headless, ClockKind::Virtual, 2, "",
         1},  // out of range or not a number: defaults
        {{{"PRESS_SCALE", "9"}}, DisplayKind::Headless, ClockKind::Virtual, 2, "", 1},
        // A relative folder is taken from where the program started.
        {{{"PRESS_CAPTURE_DIR", "frames"}}, DisplayKind::Headless, ClockKind::Virtual, 2,
         (std::filesystem::current_path() / "frames").string(), 1},
    };
    for (const Case& c : cases) {
        ScopedEnvironment clean(none);
        // Destruction runs in reverse: scoped first restores the cleared state, then clean
        // restores the caller's environment.
        ScopedEnvironment scoped(c.env);
        testing::internal::CaptureStdout();
        FrontendSettings s = FrontendSettingsFromEnvironment();
        // Captured and discarded, so warnings from unusable values in the cases do not clutter the
        // test output.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.display, c.display);
        EXPECT_EQ(s.clock, c.clock);
        EXPECT_EQ(s.scale, c.scale);
        EXPECT_EQ(s.captureDir, c.dir);
        EXPECT_EQ(s.captureEvery, c.every);
    }
}

TEST(FrontendSettings, EveryUnusableValueIsReportedTheSameWay) {
    using Env = std::map<std::string, std::optional<std::string>>;
    ScopedEnvironment scoped(Env{{"DISPLAY", std::nullopt},
                                 {"PRESS_DISPLAY", "tv"},
                                 {"PRESS_SCALE", "9"},
                                 {"PRESS_CAPTURE_DIR", std::nullopt},
                                 {"PRESS_CAPTURE_EVERY", "-1"},
                                 {"PRESS_CLOCK", "fast"}});
    testing::internal::CaptureStdout();
    const FrontendSettings s = FrontendSettingsFromEnvironment();
    // Each unusable value gets one line of the same form, in this order, and its setting keeps its
    // default.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PRESS_DISPLAY=tv ignored: expected window or headless\n"
              "PRESS_SCALE=9 ignored: expected a number from 1 to 8\n"
              "PRESS_CAPTURE_EVERY=-1 ignored: expected a number from 1 to 1000000\n"
              "PRESS_CLOCK=fast ignored: expected real or virtual\n");
    EXPECT_EQ(s.display, DisplayKind::Headless);
    EXPECT_EQ(s.clock, ClockKind::Virtual);
    // An unusable PRESS_CLOCK does not count as a chosen clock.
    EXPECT_FALSE(s.clockChosen);
}

// A window that cannot open leaves a headless run, on the headless clock
// unless the clock was chosen.
TEST(FrontendSettings, FallbackToHeadlessTakesTheHeadlessClock) {
    using Env = std::map<std::string, std::optional<std::string>>;
    // No driver has this name, so opening a window fails.
    ScopedEnvironment scoped(Env{{"SDL_VIDEODRIVER", "no-such-driver"}});
    for (const bool chosen : {false, true}) {
        FrontendSettings settings;
        settings.display = DisplayKind::Window;
        settings.clock = ClockKind::Real;
        settings.clockChosen = chosen;
        testing::internal::CaptureStdout();
        // ConfigureFrontend returns the display actually used, which is headless here.
        EXPECT_EQ(ConfigureFrontend(settings), DisplayKind::Headless);
        testing::internal::GetCapturedStdout();
        // The clock falls back to virtual only when it was not chosen.
        EXPECT_EQ(platform::IsVirtualClock(), !chosen);
    }
    // Default settings put the virtual clock back for later tests.
    ConfigureFrontend(FrontendSettings{});
    EXPECT_TRUE(platform::IsVirtualClock());
}

class CaptureTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The process id in the name keeps test processes that run side by side out of each
        // other's folders.
        dir_ = fs::temp_directory_path() / ("press-capture-" + std::to_string(getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override {
        ConfigureFrontend(FrontendSettings{});
        fs::remove_all(dir_);
        EngineTest::TearDown();
    }
    fs::path dir_;
};

TEST_F(CaptureTest, EveryNthFrameBecomesAPng) {
    // The fields in order are display, clock, scale, capture folder and capture interval. An
    // interval of 2 writes frames 2 and 4 only.
    ConfigureFrontend({DisplayKind::Headless, ClockKind::Virtual, 2, dir_.string(), 2});
    std::vector<uint16_t> frame(320 * 240);
    for (uint64_t n = 1; n <= 4; ++n) {
        // Each frame gets its own grey, n * 0x0841, and two marked corners that show the pixel
        // order survives the round trip.
        std::fill(frame.begin(), frame.end(), static_cast<uint16_t>(n * 0x0841));
        frame[0] = 0xF800;
        frame[320 * 240 - 1] = 0x07FF;
        PresentFrame(frame.data(), n);
    }
    EXPECT_FALSE(fs::exists(dir_ / "frame-000001.png"));
    EXPECT_FALSE(fs::exists(dir_ / "frame-000003.png"));
    for (uint64_t n : {2, 4}) {
        uint32_t w = 0, h = 0;
        // For single-digit n this builds the six-digit name, such as frame-000002.png.
        std::vector<uint16_t> back = ReadRgb565Png(dir_ / ("frame-00000" + std::to_string(n) + ".png"), w, h);
        ASSERT_EQ(back.size(), 320u * 240u) << n;
        EXPECT_EQ(w, 320u);
        EXPECT_EQ(h, 240u);
        EXPECT_EQ(back[0], 0xF800);
        EXPECT_EQ(back[1], n * 0x0841);
        EXPECT_EQ(back[320 * 240 - 1], 0x07FF);
    }
}

TEST(PngCapture, ExpansionKeepsFullIntensity) {
    EXPECT_EQ(ExpandRgb565(0xFFFF).r, 255);
    EXPECT_EQ(ExpandRgb565(0xFFFF).g, 255);
    EXPECT_EQ(ExpandRgb565(0xFFFF).b, 255);
    EXPECT_EQ(ExpandRgb565(0x0821).r, 8);   // 1 -> 00001000 | 00000
    // The green field of 0x0821 is 000001, which expands to 00000100, or 4.
    EXPECT_EQ(ExpandRgb565(0x0821).g, 4);
    EXPECT_EQ(ExpandRgb565(0x8410).r, 132);  // 10000 -> 10000100
}

// The whole road: a flip latches the frame and the headless frontend writes it.
TEST_F(CaptureTest, FlippedFramesAreCaptured) {
    platform::UseVirtualClock();
    Machine().Reset();
    // Upper memory is closed after the reset, before gDisplay.Init below runs.
    CloseUpperMemory();
    ConfigureFrontend({DisplayKind::Headless, ClockKind::Virtual, 2, dir_.string(), 1});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(gDisplay.Init(0, 320, 240, 0));
    testing::internal::GetCapturedStdout();
    // The capture file is numbered one past the shown frame count before the flip.
    const uint64_t first = Machine().ShownFrameCount();
    // The fill covers x from 10 to 39 and y from 20 to 59. The checks look at its two corners and
    // at (40, 60), just outside it.
    gDisplay.FillRect(10, 20, 30, 40, 0x07E0);
    gDisplay.Flip();
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(first + 1));
    uint32_t w = 0, h = 0;
    std::vector<uint16_t> back = ReadRgb565Png(dir_ / name, w, h);
    ASSERT_EQ(back.size(), 320u * 240u);
    EXPECT_EQ(back[20 * 320 + 10], 0x07E0);
    EXPECT_EQ(back[59 * 320 + 39], 0x07E0);
    EXPECT_EQ(back[60 * 320 + 40], 0);
}

TEST_F(CaptureTest, EveryMissingFolderOfThePathIsMade) {
    const fs::path nested = dir_ / "a" / "b" / "c";
    for (const CaptureFormat format : {CaptureFormat::Png, CaptureFormat::Raw}) {
        // Each format starts from no folder at all, so all three levels must be made.
        fs::remove_all(dir_);
        FrontendSettings settings{DisplayKind::Headless, ClockKind::Virtual, 2, nested.string(), 1};
        settings.captureFormat = format;
        ConfigureFrontend(settings);
        std::vector<uint16_t> frame(320 * 240, 0x1234);
        frame[1] = 0xABCD;
        PresentFrame(frame.data(), 7);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(nested)) names.push_back(entry.path().filename().string());
        const std::string name = format == CaptureFormat::Png ? "frame-000007.png" : "frame-000007.raw";
        EXPECT_EQ(names, std::vector<std::string>{name});  // nothing half-written beside it
        if (format == CaptureFormat::Raw) {
            // Two bytes a pixel, low byte first, row by row.
            EXPECT_EQ(fs::file_size(nested / name), 320u * 240u * 2u);
            std::ifstream in(nested / name, std::ios::binary);
            uint8_t head[4] = {};
            in.read(reinterpret_cast<char*>(head), 4);
            // Raw is little-endian: 0x1234 is stored as 34 12 and 0xABCD as CD AB.
            EXPECT_EQ((std::vector<uint8_t>(head, head + 4)), (std::vector<uint8_t>{0x34, 0x12, 0xCD, 0xAB}));
        }
    }
}

// A folder that cannot be made: the reason, the system's own words, on
// standard error, and no further tries.
TEST_F(CaptureTest, UnwritableFolderStopsCapturingAndSaysWhy) {
    fs::create_directories(dir_);
    // A file stands where a folder must go, so making the folder fails with ENOTDIR.
    std::ofstream(dir_ / "file") << "not a folder";
    const std::string folder = (dir_ / "file" / "frames").string();
    ConfigureFrontend({DisplayKind::Headless, ClockKind::Virtual, 2, folder, 1});
    std::vector<uint16_t> frame(320 * 240);
    testing::internal::CaptureStderr();
    PresentFrame(frame.data(), 1);
    PresentFrame(frame.data(), 2);
    // The expected output is one line, so the second frame makes no further attempt.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "capture: cannot make the folder " + folder + ": " +
                                                          std::strerror(ENOTDIR) + "; capturing stops\n");
}

}  // namespace
