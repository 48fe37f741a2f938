// The PC emulation of the controls: keyboard and mouse of the window, input
// scripts and the calibration setting, read through the input device.

#include "platform/pc/input_emulation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include <SDL_keysym.h>

#include "device/input_device.h"
#include "files/files_test_util.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/hardware.h"
#include "platform/pc/emulator.h"
#include "support/engine_state.h"

namespace {

using namespace platform::gpio;
namespace emu = platform::pc;
using Kind = platform::pc::WindowInputEvent::Kind;
// The high half of a frame buffer's address: writing it shows a frame.
constexpr uint16_t kShownHigh = platform::kFirstFrameBufferPhys >> 16;

// A file in the test's temporary directory, removed at the end.
class TempFile {
public:
    explicit TempFile(const std::string& text) {
        char name[] = "/tmp/press_input_XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        close(fd);
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char* Path() const { return path_.c_str(); }

private:
    std::string path_;
};

class InputEmulationTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        platform::UseVirtualClock();
    }
    void TearDown() override {
        device.Close();
        unsetenv(emu::kInputScriptVariable);
        unsetenv(emu::kCalibrationVariable);
        platform::UseRealClock();
        EngineTest::TearDown();
    }
    static void Send(Kind kind, int32_t key, int32_t x = 0, int32_t y = 0) {
        emu::HandleWindowEvent({kind, key, x, y});
    }
    TouchEvent Touch() {
        platform::AdvanceVirtualClockUs(kTouchPollMs * 1000u);
        TouchEvent e{};
        EXPECT_EQ(device.ReadTouch(&e), 1);
        return e;
    }
    // Advances the tick clock to t ms and reads the buttons.
    uint32_t ButtonsAt(uint32_t t) {
        const uint32_t now = platform::TicksMs();
        if (t > now) platform::AdvanceVirtualClockUs((t - now) * 1000ull);
        device.PollButtons();
        return device.buttonWord;
    }

    InputDevice device;
};

TEST_F(InputEmulationTest, KeysMakeTheButtonWord) {
    struct Case {
        std::vector<int32_t> keys;
        uint32_t word;
    };
    const Case cases[] = {
        {{SDLK_UP}, kUp},
        {{SDLK_UP, SDLK_LEFT}, kUpLeft},
        {{SDLK_LEFT, SDLK_DOWN}, kDownLeft},
        {{SDLK_DOWN, SDLK_RIGHT}, kDownRight},
        {{SDLK_RIGHT, SDLK_UP}, kUpRight},
        {{SDLK_UP, SDLK_DOWN}, 0},
        {{SDLK_UP, SDLK_DOWN, SDLK_LEFT}, kLeft},
        {{SDLK_RETURN}, kStart},
        {{SDLK_TAB}, kSelect},
        {{SDLK_LSHIFT}, kL},
        {{SDLK_RSHIFT}, kR},
        {{SDLK_a}, kA},
        {{SDLK_d}, kB},
        {{SDLK_s}, kX},
        {{SDLK_w}, kY},
        {{SDLK_PAGEUP}, kVolUp},
        {{SDLK_PAGEDOWN}, kVolDown},
        {{SDLK_SPACE}, kPush},
        {{SDLK_ESCAPE}, kExitCombo},
        {{SDLK_ESCAPE, SDLK_PAGEUP}, kExitCombo},
        {{SDLK_F1, SDLK_q}, 0},
        {{SDLK_a, SDLK_d, SDLK_RIGHT}, kA | kB | kRight},
    };
    device.Open();
    for (const Case& c : cases) {
        for (int32_t key : c.keys) Send(Kind::KeyDown, key);
        device.PollButtons();
        EXPECT_EQ(device.buttonWord, c.word) << c.keys[0];
        for (int32_t key : c.keys) Send(Kind::KeyUp, key);
        EXPECT_EQ(emu::EmulatedButtons(), 0u) << c.keys[0];
        // Pressed in this pass of reads, they read as down through the next.
        platform::PumpEvents();
        platform::PumpEvents();
    }
    // Releasing one of two keys that share a button keeps it down.
    Send(Kind::KeyDown, SDLK_ESCAPE);
    Send(Kind::KeyDown, SDLK_PAGEUP);
    Send(Kind::KeyUp, SDLK_ESCAPE);
    EXPECT_EQ(emu::EmulatedButtons(), kVolUp);
}

TEST_F(InputEmulationTest, MouseIsTouchThroughTheCalibration) {
    struct Setting {
        const char* fileText;  // null: no calibration file
        TouchCalibration expected;
    };
    const Setting settings[] = {
        {nullptr, kDefaultTouchCalibration},
        {"1000 0 0 0 -1000 15728640 65536\n", {1000, 0, 0, 0, -1000, 15728640, 65536}},
    };
    for (const Setting& s : settings) {
        emu::ResetInputEmulationState();
        ResetInputModuleState();
        gTouchCalibration = kDefaultTouchCalibration;
        TempFile file(s.fileText != nullptr ? s.fileText : "");
        if (s.fileText != nullptr) setenv(emu::kCalibrationVariable, file.Path(), 1);
        device.Open();
        EXPECT_EQ(gTouchCalibration, s.expected);

        Send(Kind::MouseMove, 0, 50, 50);  // hovering is not a touch
        EXPECT_EQ(Touch().pressed, 0);
        for (auto [x, y] : {std::pair{0, 0}, {319, 239}, {160, 120}}) {
            Send(Kind::MouseDown, 0, x, y);
            EXPECT_EQ(Touch().pressed, 1);
            EXPECT_EQ(device.pointerX, x);
            EXPECT_EQ(device.pointerY, y);
            Send(Kind::MouseUp, 0, x, y);
        }
        Send(Kind::MouseDown, 0, 100, 100);
        Touch();
        Send(Kind::MouseMove, 0, 110, 90);  // a drag
        TouchEvent e = Touch();
        EXPECT_EQ(e.pressed, 1);
        EXPECT_EQ(e.dx, 10);
        EXPECT_EQ(e.dy, -10);
        Send(Kind::MouseUp, 0, 110, 90);
        Send(Kind::MouseMove, 0, 200, 200);
        e = Touch();
        EXPECT_EQ(e.pressed, 0);
        EXPECT_EQ(device.pointerX, 110);
        device.Close();
        unsetenv(emu::kCalibrationVariable);
    }
}

// Anything but seven integers with a non-zero divisor (within the first
// 200 bytes, all that is read) would leave touches that never register or
// all land on one line: the file is ignored with the settings line.
TEST_F(InputEmulationTest, CalibrationThatIsNotSevenIntegersIsIgnored) {
    const std::string cases[] = {
        "abc def",
        "1 2 3",
        "1000 0 0 0 -1000 15728640 0",         // divisor 0
        "1000 0 0 0 -1000 15728640 65536 9",  // eight
        "1000 0 0 0 -1000 15728640 6553x",
        "1000\n0\n0\n0\n-1000\n15728640\n65536\n",  // the device's reader cuts at spaces only
        "",
        std::string(196, ' ') + "1000 0 0 0 -1000 15728640 65536",  // only "1000" within 200 bytes
    };
    for (const std::string& text : cases) {
        TempFile file(text);
        setenv(emu::kCalibrationVariable, file.Path(), 1);
        gTouchCalibration = kDefaultTouchCalibration;  // as a program starts
        testing::internal::CaptureStdout();
        device.Open();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("PRESS_POINTERCAL=") + file.Path() + " ignored: expected seven integers with a non-zero divisor\n")
            << text;
        EXPECT_EQ(gTouchCalibration, kDefaultTouchCalibration) << text;
        device.Close();
    }
    // Runs of spaces and a line end after a number are fine.
    TempFile file("1000  0 0 0\n -1000 15728640 65536\n");
    setenv(emu::kCalibrationVariable, file.Path(), 1);
    testing::internal::CaptureStdout();
    device.Open();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gTouchCalibration[4], -1000);
}

TEST_F(InputEmulationTest, ParsesScripts) {
    using E = emu::InputScriptEvent;
    const std::string text =
        "# a comment line\n"
        "\n"
        "0 buttons 0x1000   # hex word\n"
        "10 press up b\n"
        "20 release up\n"
        "30 touch 160 -5\n"
        "40 lift\n"
        "050 buttons 7\n"
        "oops press a\n"
        "60 press nothing\n"
        "70 jump\n"
        "80 touch 1\n"
        "45 lift\n"
        "90 lift now\n"
        "100 press exit\n";
    ::testing::internal::CaptureStdout();
    const std::vector<E> events = emu::ParseInputScript(text);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "input script: line 9: bad time\n"
              "input script: line 10: unknown button\n"
              "input script: line 11: unknown command\n"
              "input script: line 12: touch needs x and y\n"
              "input script: line 13: time goes back\n"
              "input script: line 14: lift takes nothing\n");
    const std::vector<E> expected = {
        {0, E::Kind::Buttons, kA, 0, 0},   {10, E::Kind::Press, kUp | kB, 0, 0}, {20, E::Kind::Release, kUp, 0, 0},
        {30, E::Kind::Touch, 0, 160, -5},  {40, E::Kind::Lift, 0, 0, 0},         {50, E::Kind::Buttons, 7, 0, 0},
        {100, E::Kind::Press, kExitCombo, 0, 0},
    };
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].time, expected[i].time) << i;
        EXPECT_EQ(events[i].unit, expected[i].unit) << i;
        EXPECT_EQ(events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(events[i].mask, expected[i].mask) << i;
        EXPECT_EQ(events[i].x, expected[i].x) << i;
        EXPECT_EQ(events[i].y, expected[i].y) << i;
    }
}

// Times in frames shown carry an f. A script counts in the unit of its first
// event (a line that does not parse sets none) and never goes back.
TEST_F(InputEmulationTest, ParsesScriptsInOneUnit) {
    using Unit = emu::InputScriptEvent::Unit;
    struct Case {
        const char* text;
        std::vector<std::pair<uint32_t, Unit>> times;
        const char* reports;
    };
    const Case cases[] = {
        {"0f press a\n120f release a\n120f lift\n4294967295f lift\n",
         {{0, Unit::Frames}, {120, Unit::Frames}, {120, Unit::Frames}, {0xFFFFFFFF, Unit::Frames}},
         ""},
        {"10 press a\n20f lift\n30 lift\n", {{10, Unit::Ms}, {30, Unit::Ms}},
         "input script: line 2: frame time in a millisecond script\n"},
        {"oops press a\n5f press a\n10 lift\n7f lift\n4f lift\n", {{5, Unit::Frames}, {7, Unit::Frames}},
         "input script: line 1: bad time\n"
         "input script: line 3: millisecond time in a frame script\n"
         "input script: line 5: time goes back\n"},
        {"f press a\n1ff lift\n-1f lift\n4294967296f lift\n", {},
         "input script: line 1: bad time\n"
         "input script: line 2: bad time\n"
         "input script: line 3: bad time\n"
         "input script: line 4: bad time\n"},
        // An offset after a frame: in order of frame, then offset; none on a
        // millisecond time.
        {"4f+50 press a\n4f+150 release a\n4f+100 lift\n5f lift\n500+5 lift\n4f+ lift\n+5 lift\n",
         {{4, Unit::Frames}, {4, Unit::Frames}, {5, Unit::Frames}},
         "input script: line 3: time goes back\n"
         "input script: line 5: bad time\n"
         "input script: line 6: bad time\n"
         "input script: line 7: bad time\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        const std::vector<emu::InputScriptEvent> events = emu::ParseInputScript(c.text);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.reports) << c.text;
        std::vector<std::pair<uint32_t, Unit>> times;
        for (const emu::InputScriptEvent& e : events) times.emplace_back(e.time, e.unit);
        EXPECT_EQ(times, c.times) << c.text;
    }
}

TEST_F(InputEmulationTest, ReplaysTheScriptNamedByTheEnvironment) {
    TempFile script(
        "100 press a\n"
        "200 press right\n"
        "300 release a\n"
        "300 touch 40 50\n"
        "400 lift\n"
        "500 buttons 0x30000\n");
    setenv(emu::kInputScriptVariable, script.Path(), 1);
    device.Open();
    EXPECT_EQ(ButtonsAt(0), 0u);
    EXPECT_EQ(ButtonsAt(99), 0u);
    EXPECT_EQ(ButtonsAt(100), kA);
    EXPECT_EQ(ButtonsAt(250), kA | kRight);
    EXPECT_EQ(ButtonsAt(300), kRight);
    TouchEvent e = Touch();
    EXPECT_EQ(e.pressed, 1);
    EXPECT_EQ(device.pointerX, 40);
    EXPECT_EQ(device.pointerY, 50);
    EXPECT_EQ(ButtonsAt(400), kRight);
    EXPECT_EQ(Touch().pressed, 0);
    EXPECT_EQ(ButtonsAt(1000), kExitCombo);
}

// A frame-timed event takes effect at the first read, of the buttons or of
// the touchscreen, once its frame has been shown, however much time passed
// before.
TEST_F(InputEmulationTest, ReplaysFrameTimedEventsAtTheirFrame) {
    TempFile script(
        "2f press a\n"
        "2f press right\n"
        "4f release a\n"
        "5f touch 40 50\n"
        "6f lift\n"
        "8f buttons 0x30000\n");
    setenv(emu::kInputScriptVariable, script.Path(), 1);
    device.Open();
    void* display = platform::MapPhysical(platform::OpenPhysicalMemory(), platform::kDisplayRegsPhys,
                                          platform::kDisplayRegsSize);
    struct Step {
        uint64_t shown;  // frames latched before the reads
        bool touched;    // read first
        uint32_t buttons;
    };
    const Step steps[] = {
        {0, false, 0},      {1, false, 0},      {2, false, kA | kRight}, {3, false, kA | kRight},
        {5, true, kRight},  {6, false, kRight}, {7, false, kRight},      {8, false, kExitCombo},
    };
    for (const Step& s : steps) {
        while (emu::Machine().ShownFrameCount() < s.shown) {
            platform::WriteDisplayReg(display, platform::display::kShownHigh, kShownHigh);  // latches a frame
        }
        platform::AdvanceVirtualClockUs(10'000'000);
        EXPECT_EQ(Touch().pressed, s.touched ? 1 : 0) << "frame " << s.shown;
        device.PollButtons();
        EXPECT_EQ(device.buttonWord, s.buttons) << "frame " << s.shown;
    }
    EXPECT_EQ(device.pointerX, 40);
    EXPECT_EQ(device.pointerY, 50);
}

// A screen that waits without showing frames is passed by events a while
// after its frame: the clock runs on while the frames stand still, and the
// while counts from the first read that found the frame shown.
TEST_F(InputEmulationTest, FrameEventsWithAnOffsetComeDueWhileFramesStandStill) {
    TempFile script(
        "2f+50 press a\n"
        "2f+150 release a\n"
        "3f press b\n");
    setenv(emu::kInputScriptVariable, script.Path(), 1);
    device.Open();
    void* display = platform::MapPhysical(platform::OpenPhysicalMemory(), platform::kDisplayRegsPhys,
                                          platform::kDisplayRegsSize);
    platform::AdvanceVirtualClockUs(10'000'000);  // long before the frame, which is what counts
    for (int i = 0; i < 2; ++i) platform::WriteDisplayReg(display, platform::display::kShownHigh, kShownHigh);
    const struct {
        uint32_t afterMs;  // since the first read after frame 2
        uint32_t buttons;
    } reads[] = {{0, 0}, {49, 0}, {51, kA}, {149, kA}, {151, 0}};
    uint32_t elapsedMs = 0;
    for (const auto& r : reads) {
        platform::AdvanceVirtualClockUs(uint64_t{r.afterMs - elapsedMs} * 1000);
        elapsedMs = r.afterMs;
        device.PollButtons();
        EXPECT_EQ(device.buttonWord, r.buttons) << r.afterMs << " ms after the frame";
    }
    platform::WriteDisplayReg(display, platform::display::kShownHigh, kShownHigh);
    device.PollButtons();
    EXPECT_EQ(device.buttonWord, kB);
}

TEST_F(InputEmulationTest, MissingScriptIsReported) {
    setenv(emu::kInputScriptVariable, "/nonexistent/script.txt", 1);
    ::testing::internal::CaptureStdout();
    device.Open();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "PRESS_INPUT_SCRIPT=/nonexistent/script.txt ignored: expected a readable input script\n");
    EXPECT_EQ(ButtonsAt(10), 0u);
}

// Settings files must be regular files the program can read whole: a device
// that never ends, a FIFO without a writer (which would hang the start), a
// directory and a script over the size bound are each ignored with the
// settings line, and the input stays as without them.
TEST_F(InputEmulationTest, SettingsFilesThatAreNotRegularFilesAreIgnored) {
    const filestest::ScratchDir scratch;
    ASSERT_FALSE(scratch.Path().empty());
    const std::string dir = scratch.Path();
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir + "/huge.txt";  // sparse: one byte over the bound
    {
        std::ofstream(huge) << "";
        ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(emu::kInputScriptMaxBytes + 1)), 0);
    }
    // Should a read block on the FIFO after all, a writer comes by and
    // closes, so the test fails on its output instead of hanging.
    std::atomic<bool> done{false};
    std::thread rescuer([&] {
        const auto start = std::chrono::steady_clock::now();
        while (!done) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) {
                const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const std::string script = emu::kInputScriptVariable, pointercal = emu::kCalibrationVariable;
    const struct {
        std::string variable, path, expected;
    } cases[] = {
        {script, "/dev/zero", "a readable input script"},
        {script, fifo, "a readable input script"},
        {script, dir, "a readable input script"},
        {script, huge, "an input script of at most 16 MiB"},
        {pointercal, "/dev/zero", "a readable calibration file"},
        {pointercal, fifo, "a readable calibration file"},
        {pointercal, dir, "a readable calibration file"},
    };
    for (const auto& c : cases) {
        emu::ResetInputEmulationState();
        gTouchCalibration = kDefaultTouchCalibration;
        setenv(c.variable.c_str(), c.path.c_str(), 1);
        ::testing::internal::CaptureStdout();
        device.Open();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  c.variable + "=" + c.path + " ignored: expected " + c.expected + "\n");
        EXPECT_EQ(gTouchCalibration, kDefaultTouchCalibration) << c.variable << "=" << c.path;
        Send(Kind::MouseDown, 0, 10, 20);  // the built-in calibration in force
        EXPECT_EQ(Touch().pressed, 1);
        EXPECT_EQ(device.pointerX, 10) << c.variable << "=" << c.path;
        EXPECT_EQ(device.pointerY, 20) << c.variable << "=" << c.path;
        Send(Kind::MouseUp, 0, 10, 20);
        EXPECT_EQ(ButtonsAt(platform::TicksMs() + 1000), 0u) << c.variable << "=" << c.path;
        device.Close();
        unsetenv(c.variable.c_str());
    }
    done = true;
    rescuer.join();
}

}  // namespace
