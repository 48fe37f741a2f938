// The window frontend on a real X server: Xvfb when no display is given.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "device/display_device.h"
#include "device/input_device.h"
#include "device/upper_memory.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/input_hw.h"
#include "platform/pc/emulator.h"
#include "platform/pc/frontend.h"
#include "platform/pc/png_capture.h"
#include "platform/pc/window_events.h"
#include "support/engine_state.h"
#include "support/x_display.h"

// Xlib keeps a few strings it never frees; they are not ours to find.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }

namespace {

using namespace platform::pc;
namespace fs = std::filesystem;

int RunToEnd(std::vector<std::string> args) {
    pid_t pid = SpawnFromPath(std::move(args));
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t Big32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
}

// Reads a 24-bit TrueColor window dump made by xwd.
struct WindowDump {
    bool Load(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), {});
        if (data.size() < 100) return false;
        uint32_t headerSize = Big32(data, 0), bitsPerPixel = Big32(data, 11 * 4), colours = Big32(data, 19 * 4);
        width = Big32(data, 4 * 4);
        height = Big32(data, 5 * 4);
        msbFirst = Big32(data, 7 * 4) == 1;
        bytesPerLine = Big32(data, 12 * 4);
        masks[0] = Big32(data, 14 * 4);
        masks[1] = Big32(data, 15 * 4);
        masks[2] = Big32(data, 16 * 4);
        pixels = headerSize + colours * 12;
        return bitsPerPixel == 32 && data.size() >= pixels + size_t{bytesPerLine} * height;
    }
    // The pixel as RGB565, each channel taken from the top of its mask.
    uint16_t At(uint32_t x, uint32_t y) const {
        size_t at = pixels + size_t{y} * bytesPerLine + x * 4;
        uint32_t v = msbFirst ? Big32(data, at)
                              : uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16 |
                                    uint32_t{data[at + 3]} << 24;
        uint32_t c[3];
        for (int i = 0; i < 3; ++i) c[i] = (v & masks[i]) >> __builtin_ctz(masks[i]);
        return static_cast<uint16_t>((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3);
    }
    std::vector<uint8_t> data;
    uint32_t width = 0, height = 0, bytesPerLine = 0, masks[3] = {};
    size_t pixels = 0;
    bool msbFirst = false;
};

std::vector<WindowInputEvent> gEvents;

class WindowFrontend : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (const char* display = std::getenv("DISPLAY")) display_ = display;
    }
    void TearDown() override {
        ConfigureFrontend(FrontendSettings{});  // the window closes before our X server goes
        if (display_) {
            setenv("DISPLAY", display_->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
        EngineTest::TearDown();
    }

    // Opens a window at scale 2 on an X server of our own, or on DISPLAY
    // when none can be started: with no window manager every window opens
    // at the same place, and another test's window on DISPLAY could cover
    // ours. False, with what was said, when neither can be had.
    bool OpenWindow(std::string& said) {
        // The machine powers on first: that reads the environment's frontend.
        Machine().Reset();
        CloseUpperMemory();
        platform::UseVirtualClock();
        const FrontendSettings window{DisplayKind::Window, ClockKind::Virtual, 2, "", 1};
        auto onDisplay = [&] {
            if (!display_ || display_->empty()) return false;
            setenv("DISPLAY", display_->c_str(), 1);
            return ConfigureFrontend(window) == DisplayKind::Window;
        };
        auto onOwnServer = [&] {
            if (!ownServer_.Start()) return false;
            setenv("DISPLAY", ownServer_.Display().c_str(), 1);
            return ConfigureFrontend(window) == DisplayKind::Window;
        };
        testing::internal::CaptureStderr();
        const bool open = onOwnServer() || onDisplay();
        said = testing::internal::GetCapturedStderr();
        return open;
    }

private:
    std::optional<std::string> display_;
    OwnXServer ownServer_;
};

// Waits until SDL has taken an event of a kind in mask from its X connection
// (and so everything sent with it) without handing it on yet.
bool AwaitQueued(uint32_t mask) {
    for (int32_t tries = 0; tries < 500; ++tries) {
        SDL_PumpEvents();
        SDL_Event event;
        if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, mask) == 1) return true;
        usleep(10000);
    }
    return false;
}

TEST_F(WindowFrontend, ShowsTheFrameScaledAndPassesInput) {
    std::string said;
    if (!OpenWindow(said)) GTEST_SKIP() << "no X server can be had: " << said;

    testing::internal::CaptureStdout();
    ASSERT_TRUE(gDisplay.Init(0, 320, 240, 0));
    testing::internal::GetCapturedStdout();
    struct Patch {
        int x, y, w, h;
        uint16_t colour;
    } const patches[] = {
        {0, 0, 160, 120, 0xF800}, {160, 0, 160, 120, 0x07E0}, {0, 120, 160, 120, 0x001F},
        {160, 120, 160, 120, 0xFFFF}, {5, 5, 1, 1, 0x8410},
    };
    for (const Patch& p : patches) gDisplay.FillRect(p.x, p.y, p.w, p.h, p.colour);
    gDisplay.Flip();

    const fs::path dump = fs::temp_directory_path() / ("press-window-" + std::to_string(getpid()) + ".xwd");
    ASSERT_NE(WindowSystemId(), 0u);
    ASSERT_EQ(RunToEnd({"xwd", "-silent", "-id", std::to_string(WindowSystemId()), "-out", dump.string()}), 0);
    WindowDump shot;
    ASSERT_TRUE(shot.Load(dump));
    fs::remove(dump);
    EXPECT_EQ(shot.width, 640u);
    EXPECT_EQ(shot.height, 480u);
    struct Probe {
        uint32_t x, y;  // window pixels
        uint16_t colour;
    } const probes[] = {
        {0, 0, 0xF800},     {319, 239, 0xF800}, {320, 0, 0x07E0},   {639, 239, 0x07E0}, {0, 240, 0x001F},
        {639, 479, 0xFFFF}, {10, 10, 0x8410},   {11, 11, 0x8410},   {12, 10, 0xF800},   {9, 11, 0xF800},
    };
    for (const Probe& p : probes) EXPECT_EQ(shot.At(p.x, p.y), p.colour) << p.x << "," << p.y;

    // Input arrives in screen pixels; closing the window asks for the end,
    // and the request stays until the frontend is opened again.
    gEvents.clear();
    SetWindowEventSink([](const WindowInputEvent& e) { gEvents.push_back(e); });
    SDL_Event events[6] = {};
    events[0].type = SDL_KEYDOWN;
    events[0].key.keysym.sym = SDLK_LEFT;
    events[1].type = SDL_MOUSEBUTTONDOWN;
    events[1].button = {SDL_MOUSEBUTTONDOWN, 0, SDL_BUTTON_LEFT, SDL_PRESSED, 201, 101};
    events[2].type = SDL_MOUSEBUTTONDOWN;
    events[2].button = {SDL_MOUSEBUTTONDOWN, 0, SDL_BUTTON_RIGHT, SDL_PRESSED, 10, 10};
    events[3].type = SDL_MOUSEMOTION;
    events[3].motion.x = 639;
    events[3].motion.y = 479;
    events[4].type = SDL_KEYUP;
    events[4].key.keysym.sym = SDLK_LEFT;
    events[5].type = SDL_QUIT;
    for (SDL_Event& e : events) ASSERT_EQ(SDL_PushEvent(&e), 0);
    PumpWindowEvents();
    EXPECT_FALSE(platform::PumpEvents());
    EXPECT_FALSE(platform::PumpEvents());
    SetWindowEventSink(nullptr);
    ConfigureFrontend(FrontendSettings{});
    EXPECT_TRUE(platform::PumpEvents());

    using K = WindowInputEvent::Kind;
    std::vector<std::tuple<K, int32_t, int32_t, int32_t>> got;
    for (const WindowInputEvent& e : gEvents) {
        if (e.kind == K::MouseMove && !(e.x == 319 && e.y == 239)) continue;  // the pointer's own moves
        got.emplace_back(e.kind, e.key, e.x, e.y);
    }
    EXPECT_EQ(got, (std::vector<std::tuple<K, int32_t, int32_t, int32_t>>{
                       {K::KeyDown, SDLK_LEFT, 0, 0},
                       {K::MouseDown, 0, 100, 50},
                       {K::MouseMove, 0, 319, 239},
                       {K::KeyUp, SDLK_LEFT, 0, 0},
                   }));
}

// A click and a key press released at once, as a touchpad's tap and a quick
// or automated key press send them, arrive whole between two reads. The
// touchscreen's next read is touched where the click was, the one after is
// not. The buttons are read many times a pass (once per key the engine asks
// about), so the key is down for every read of the pass after it came in,
// and of the rest of the pass it came in, when a read took it in; then up.
TEST_F(WindowFrontend, PressesReleasedAtOnceCountOnce) {
    std::string said;
    if (!OpenWindow(said)) GTEST_SKIP() << "no X server can be had: " << said;
    InputDevice device;
    device.Open();
    XClient x(std::getenv("DISPLAY"));
    const Window w = x.WaitForWindow("Pressorama", 5.0);
    ASSERT_NE(w, 0u);

    x.Click(w, 2 * 150 + 1, 2 * 60 + 1);
    ASSERT_TRUE(AwaitQueued(SDL_MOUSEBUTTONUPMASK));
    for (const bool touched : {true, false}) {
        platform::AdvanceVirtualClockUs(kTouchPollMs * 1000u);
        TouchEvent e{};
        ASSERT_EQ(device.ReadTouch(&e), 1);
        EXPECT_EQ(e.pressed, touched ? 1 : 0);
        EXPECT_EQ(device.pointerX, 150);
        EXPECT_EQ(device.pointerY, 60);
    }

    const struct {
        const char* takenIn;
        bool atPassEnd;
        int32_t passesDown;
    } arrivals[] = {{"as a pass ends", true, 1}, {"by a read", false, 2}};
    for (const auto& a : arrivals) {
        x.TapKey(w, XK_a);
        ASSERT_TRUE(AwaitQueued(SDL_KEYUPMASK)) << a.takenIn;
        if (a.atPassEnd) platform::PumpEvents();
        for (int32_t pass = 0; pass < a.passesDown; ++pass) {
            for (int32_t read = 0; read < 3; ++read) {
                device.PollButtons();
                EXPECT_EQ(device.buttonWord, platform::gpio::kA) << a.takenIn << ", pass " << pass << ", read " << read;
            }
            platform::PumpEvents();
        }
        device.PollButtons();
        EXPECT_EQ(device.buttonWord, 0u) << a.takenIn;
    }
    device.Close();
}

}  // namespace
