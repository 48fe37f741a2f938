// The input device over the PC emulation of the control devices: button
// decoding, key codes, text entry, touch polling and averaging.

#include "device/input_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/pc/input_emulation.h"
#include "support/engine_state.h"

namespace {

using namespace platform::gpio;
namespace emu = platform::pc;

// x = raw, y = raw: samples name screen pixels directly. The device reads it
// from the calibration file, as the emulated touchscreen does.
constexpr const char* kIdentityText = "65536 0 0 0 65536 0 65536";

// One scripted read of the touchscreen: a sample, or a read that fails.
struct Read {
    // When true the read is queued as a failure, and the sample is not used.
    bool fails;
    platform::TouchSample sample;
};
// Pressed puts 100 in the sample's first field along with the coordinates. Lifted zeroes all
// three.
Read Pressed(uint16_t x, uint16_t y) { return {false, {100, x, y, {}}}; }
Read Lifted() { return {false, {0, 0, 0, {}}}; }
Read Fails() { return {true, {}}; }

// Each test runs on the virtual clock, with the identity calibration written to a per-process
// temporary file and named through the emulation's environment variable. TearDown undoes these in
// reverse order.
class InputDeviceTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        platform::UseVirtualClock();
        // The file is written and the variable set before device.Open(), so the opened device can
        // find the calibration.
        std::ofstream(calibrationFile_) << kIdentityText;
        setenv(emu::kCalibrationVariable, calibrationFile_.c_str(), 1);
        device.Open();
    }
    void TearDown() override {
        device.Close();
        unsetenv(emu::kCalibrationVariable);
        std::filesystem::remove(calibrationFile_);
        platform::UseRealClock();
        EngineTest::TearDown();
    }
    // Sets the button word, polls it into the device and returns the decoded state, checking that
    // GetJoystickState returns 1.
    JoystickState Decode(uint32_t word) {
        emu::SetEmulatedButtons(word);
        device.PollButtons();
        JoystickState s{};
        EXPECT_EQ(device.GetJoystickState(&s), 1);
        return s;
    }
    // Steps the clock by one whole touch poll period, kTouchPollMs turned into microseconds, so
    // the next ReadTouch reads the touchscreen instead of the cache.
    void NextPoll() { platform::AdvanceVirtualClockUs(kTouchPollMs * 1000u); }
    // Queues the scripted reads in order. Once they are used up, the emulation reads lifted.
    void Queue(const std::vector<Read>& reads) {
        for (const Read& r : reads) {
            if (r.fails) {
                emu::QueueTouchReadFailure();
            } else {
                emu::QueueTouchSample(r.sample);
            }
        }
    }

    InputDevice device;

private:
    // The process id in the name keeps test processes running side by side from writing to the
    // same file.
    const std::filesystem::path calibrationFile_ =
        std::filesystem::temp_directory_path() / ("press-identity-cal-" + std::to_string(getpid()));
};

TEST_F(InputDeviceTest, DecodesStickAndButtons) {
    struct Case {
        uint32_t word;
        int32_t x, y, rx, rz;
    };
    // Up is y -1 and down y +1. L and R set rx to -1 and +1, and volume up and down set rz to -1
    // and +1. L, R and the exit combination together leave every axis at 0.
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {kUp, 0, -1, 0, 0},
        {kUpLeft, -1, -1, 0, 0},
        {kLeft, -1, 0, 0, 0},
        {kDownLeft, -1, 1, 0, 0},
        {kDown, 0, 1, 0, 0},
        {kDownRight, 1, 1, 0, 0},
        {kRight, 1, 0, 0, 0},
        {kUpRight, 1, -1, 0, 0},
        // A pure direction beside a diagonal takes the other axis away.
        {kUp | kUpLeft, 0, -1, 0, 0},
        {kLeft | kDownLeft, -1, 0, 0, 0},
        {kDown | kDownRight, 0, 1, 0, 0},
        {kRight | kUpRight, 1, 0, 0, 0},
        // Up and left as separate bits cancel each other out entirely.
        {kUp | kLeft | kUpLeft, 0, 0, 0, 0},
        {kUp | kDown, 0, 0, 0, 0},
        {kL, 0, 0, -1, 0},
        {kR, 0, 0, 1, 0},
        {kVolUp, 0, 0, 0, -1},
        {kVolDown, 0, 0, 0, 1},
        {kL | kR | kExitCombo, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const JoystickState s = Decode(c.word);
        EXPECT_EQ(s.x, c.x) << std::hex << c.word;
        EXPECT_EQ(s.y, c.y) << std::hex << c.word;
        EXPECT_EQ(s.rx, c.rx) << std::hex << c.word;
        EXPECT_EQ(s.rz, c.rz) << std::hex << c.word;
    }
    // Buttons 0 to 10 sit on these bits; fields outside the decoding keep
    // the caller's values.
    const uint32_t buttonBits[11] = {12, 13, 14, 15, 18, 8, 9, 17, 16, 10, 11};
    for (uint32_t i = 0; i < 11; ++i) {
        emu::SetEmulatedButtons(1u << buttonBits[i]);
        device.PollButtons();
        JoystickState s;
        // With 0x5A in every byte, any field the call leaves alone is easy to spot afterwards.
        std::memset(&s, 0x5A, sizeof s);
        device.GetJoystickState(&s);
        for (uint32_t j = 0; j < 11; ++j) EXPECT_EQ(s.buttons[j], i == j ? 1 : 0) << i << " " << j;
        EXPECT_EQ(s.buttons[11], 0x5A);
        EXPECT_EQ(s.z, 0x5A5A5A5A);
        EXPECT_EQ(s.hats[0], 0x5A5A5A5Au);
    }
}

TEST_F(InputDeviceTest, KeyTableFollowsTheButtons) {
    struct Case {
        uint32_t word;
        std::vector<uint32_t> down;  // every code 0-255 down for this word
    };
    const Case cases[] = {
        {0, {}},
        {kUp, {200}},
        {kUpLeft, {200, 203}},
        {kDownRight, {205, 208}},
        {kStart, {28}},
        {kSelect, {15}},
        {kL, {42}},
        {kR, {54}},
        {kA, {30, 44}},
        {kB, {32, 45}},
        {kX, {29, 31}},
        {kY, {17, 58}},
        {kPush, {57}},
        {kVolUp, {201}},
        {kVolDown, {209}},
        {kExitCombo, {1, 201, 209}},
    };
    for (const Case& c : cases) {
        const JoystickState s = Decode(c.word);
        std::vector<uint32_t> down;
        // All 256 codes are scanned, so each case lists every code that is down. kA, for instance,
        // holds both 30 and 44, and the exit combination holds 1, 201 and 209.
        for (uint32_t code = 0; code < 256; ++code) {
            if (KeyTableDown(s, code)) down.push_back(code);
        }
        EXPECT_EQ(down, c.down) << std::hex << c.word;
    }
}

TEST(KeyCodeToCharTest, MapsCodesToCharacters) {
    // 14 gives 8, and both 28 and 156 give 10. Codes such as 1, 29, 42 and 54 give 0. From 32 up,
    // each listed code maps to itself, up to 255.
    const std::pair<uint32_t, uint8_t> cases[] = {
        {14, 8},    {28, 10},   {156, 10},  {29, 0},    {42, 0},   {54, 0},   {56, 0},   {58, 0},
        {69, 0},    {221, 0},   {1, 0},     {15, 0},    {17, 0},   {30, 0},   {31, 0},   {31, 0},
        {32, 32},   {44, 44},   {45, 45},   {57, 57},   {97, 97},  {200, 200}, {209, 209}, {255, 255},
    };
    for (const auto& [code, ch] : cases) EXPECT_EQ(KeyCodeToChar(code), ch) << code;
}

TEST_F(InputDeviceTest, ReadKeyCharReportsOncePerChange) {
    struct Step {
        uint32_t word;
        uint8_t expected;
    };
    const Step steps[] = {
        {kB, 32},  {kB, 0},  {kB, 0},          // held: once
        {0, 0},    {kB, 32},                    // released and pressed again
        {kA | kB, 0},                           // code 32 comes before 44: same result
        {kA, 44},  {kStart, 10}, {kUp, 200},    // a different key is a change
        {kSelect, 0}, {kUp, 200},               // Tab types nothing, which is a change too
        {kB | kL, 32}, {kB | kR, 0},            // no letters to capitalise
    };
    int32_t i = 0;
    for (const Step& s : steps) {
        emu::SetEmulatedButtons(s.word);
        EXPECT_EQ(device.ReadKeyChar(), s.expected) << "step " << i;
        ++i;
    }
    // AnyKeyDown also reports a held key once: 1 on the first call, then 0 with Start still held.
    emu::SetEmulatedButtons(kStart);
    EXPECT_EQ(device.AnyKeyDown(), 1);
    EXPECT_EQ(device.AnyKeyDown(), 0);
}

TEST_F(InputDeviceTest, JoystickNameAndCount) {
    // Eight bytes hold "GP2X" and its terminator.
    char name[8];
    EXPECT_EQ(device.GetJoystickCount(), 1);
    device.GetJoystickName(name, 0);
    EXPECT_STREQ(name, "GP2X");
    for (int32_t n : {1, -1}) {
        device.GetJoystickName(name, n);
        EXPECT_STREQ(name, "");
    }
    // A device that was never opened gives an empty name even for joystick 0.
    InputDevice closed;
    closed.GetJoystickName(name, 0);
    EXPECT_STREQ(name, "");
}

TEST_F(InputDeviceTest, MissingDevicesAreReported) {
    // The fixture's device is closed first. Each case then opens a fresh device after choosing
    // which emulated devices exist.
    device.Close();
    struct Case {
        bool gpio, touch;
        const char* output;
    };
    // A missing touchscreen prints its line and then an empty line. A missing GPIO prints one
    // line, and polling then prints GPIO READ ERROR and leaves buttonWord at 0.
    const Case cases[] = {
        {true, true, ""},
        {false, true, "GPIO device not present\n"},
        {true, false, "wm97xx device not present\n\n"},
        {false, false, "GPIO device not present\nwm97xx device not present\n\n"},
    };
    for (const Case& c : cases) {
        emu::SetDevicesPresent(c.gpio, c.touch);
        InputDevice d;
        EXPECT_EQ(d.touchFd, -1);
        ::testing::internal::CaptureStdout();
        d.Open();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(d.gpioFd >= 0, c.gpio);
        EXPECT_EQ(d.touchFd >= 0, c.touch);
        EXPECT_EQ(d.GetJoystickCount(), 1);
        emu::SetEmulatedButtons(kA);
        ::testing::internal::CaptureStdout();
        d.PollButtons();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.gpio ? "" : "GPIO READ ERROR\n");
        EXPECT_EQ(d.buttonWord, c.gpio ? kA : 0u);
        // Every field starts at 1, so a failed read shows up as zeroed dx, dy, pressed and z.
        TouchEvent e{1, 1, 1, 1, 1, 1};
        EXPECT_EQ(d.ReadTouch(&e), c.touch ? 1 : 0);
        if (!c.touch) {
            EXPECT_EQ(e.dx | e.dy | e.pressed | e.z, 0);
        }
        d.Close();
        EXPECT_EQ(d.gpioFd, -1);
        EXPECT_EQ(d.touchFd, -1);
        // Whatever was present, Close sets both descriptors to -1 and leaves inputFlag at 1.
        EXPECT_EQ(d.inputFlag, 1);
        // Clears the module's kept state so the next case starts without the last one's touch.
        ResetInputModuleState();
    }
}

TEST_F(InputDeviceTest, TouchIsPolledEvery32Ms) {
    emu::SetEmulatedTouch(true, 50, 60);
    TouchEvent e{};
    EXPECT_EQ(device.ReadTouch(&e), 1);
    // The emulation counts touchscreen reads, which tells a real poll from a cached answer.
    const uint32_t reads = emu::TouchReadCount();
    EXPECT_EQ(reads, 6u);  // six pressed samples end the poll
    EXPECT_EQ(e.pressed, 1);
    emu::SetEmulatedTouch(true, 70, 80);
    // 31 ms is inside the poll period: the read count stays the same, and the event and pointer
    // are those of the first poll.
    platform::AdvanceVirtualClockUs(31000);
    TouchEvent cached{};
    EXPECT_EQ(device.ReadTouch(&cached), 1);
    EXPECT_EQ(emu::TouchReadCount(), reads);
    EXPECT_EQ(std::memcmp(&cached, &e, sizeof e), 0);
    EXPECT_EQ(device.pointerX, 50);
    // After a full period the new position is read. dx and dy are each 20, the move from 50,60 to
    // 70,80.
    NextPoll();
    EXPECT_EQ(device.ReadTouch(&e), 1);
    EXPECT_GT(emu::TouchReadCount(), reads);
    EXPECT_EQ(device.pointerX, 70);
    EXPECT_EQ(device.pointerY, 80);
    EXPECT_EQ(e.dx, 20);
    EXPECT_EQ(e.dy, 20);
}

// Across the wrap of the 32-bit millisecond tick count the poll period holds
// as anywhere else: a poll within 32 ms of the last gives the cached event,
// a later one reads the touchscreen.
TEST_F(InputDeviceTest, TouchPollsAcrossTheTickWrap) {
    struct Case {
        uint32_t firstPollTicks;
        uint32_t laterMs;
        bool polled;
    } const cases[] = {
        {0xFFFFFFFFu - 39, 40, true},  // the next poll time lies just below the wrap
        {0xFFFFFFFFu - 9, 40, true},   // the next poll time lies just past it
        {0xFFFFFFFFu - 9, 5, false},
        {0xFFFFFFFFu - 9, 31, false},
        {0xFFFFFFFFu - 9, 32, true},
    };
    // Each case restarts the virtual clock and the module state, so the first read is a real poll
    // at the chosen tick.
    for (const Case& c : cases) {
        platform::UseVirtualClock();
        ResetInputModuleState();
        // The clock's reads step it on by microseconds; land just before the tick wanted.
        platform::AdvanceVirtualClockUs(uint64_t{c.firstPollTicks} * 1000u - platform::TicksMs() * 1000ull);
        ASSERT_EQ(platform::TicksMs(), c.firstPollTicks);
        emu::SetEmulatedTouch(true, 50, 60);
        TouchEvent e{};
        device.ReadTouch(&e);
        ASSERT_EQ(device.pointerX, 50);
        emu::SetEmulatedTouch(true, 70, 80);
        platform::AdvanceVirtualClockUs(uint64_t{c.laterMs} * 1000u);
        device.ReadTouch(&e);
        // Worked case: 0xFFFFFFFF - 9 plus 32 ms wraps to tick 22, one full period later, so the
        // pointer moves to 70. Plus 31 ms gives tick 21, and the cached 50 stays.
        EXPECT_EQ(device.pointerX, c.polled ? 70 : 50) << c.firstPollTicks << " + " << c.laterMs;
    }
}

TEST_F(InputDeviceTest, TouchAveragesPressedSamples) {
    struct Case {
        const char* name;
        std::vector<Read> queued;  // then the emulation reads lifted
        int16_t pressed;
        int32_t x, y;
        uint32_t reads;
    };
    // Six x values from 10 to 15 sum to 75 and the y values sum to 123, giving 12 and 20 after
    // truncation. With nine reads, only the pressed 100 and 102 are averaged, giving 101. The
    // failed read is not averaged: (7 + 9) / 2 = 8. An average at x 320 or y 240 gives pressed 0,
    // and a first read that is lifted ends the poll after one read.
    const Case cases[] = {
        {"six pressed", {Pressed(10, 20), Pressed(11, 20), Pressed(12, 20), Pressed(13, 23), Pressed(14, 20), Pressed(15, 20), Pressed(300, 200)},
         1, 12, 20, 6},  // 75/6 and 123/6, rounded down; the seventh is not read
        {"at most nine reads",
         {Pressed(100, 100), Lifted(), Pressed(102, 100), Lifted(), Lifted(), Lifted(), Lifted(), Lifted(), Lifted(), Pressed(0, 0)},
         1, 101, 100, 9},
        {"failed reads are skipped",
         {Pressed(7, 7), Fails(), Pressed(9, 9)},
         1, 8, 8, 9},
        {"x 320 is off screen", {Pressed(320, 5)}, 0, 100, 100, 9},
        {"x 319 and y 239 are on screen", {Pressed(319, 239)}, 1, 319, 239, 9},
        {"y 240 is off screen", {Pressed(5, 240)}, 0, 100, 100, 9},
        {"release", {Lifted(), Pressed(1, 1)}, 0, 100, 100, 1},
    };
    for (const Case& c : cases) {
        // Each case reopens the device on fresh emulation and presets the pointer to 100,100 and
        // the last touch to 0,0. A rejected average then shows as an unmoved pointer.
        emu::ResetInputEmulation();
        emu::SetDevicesPresent(true, true);
        device.Open();
        ResetInputModuleState();
        device.pointerX = device.pointerY = 100;
        device.lastTouchX = device.lastTouchY = 0;
        Queue(c.queued);
        TouchEvent e{};
        EXPECT_EQ(device.ReadTouch(&e), 1) << c.name;
        EXPECT_EQ(e.pressed, c.pressed) << c.name;
        EXPECT_EQ(device.pointerX, c.x) << c.name;
        EXPECT_EQ(device.pointerY, c.y) << c.name;
        EXPECT_EQ(emu::TouchReadCount(), c.reads) << c.name;
        if (c.pressed != 0) {
            // dx equals the new x because lastTouchX started at 0.
            EXPECT_EQ(e.dx, c.x) << c.name;
            EXPECT_EQ(device.lastTouchY, c.y) << c.name;
        }
    }
}

TEST_F(InputDeviceTest, NegativeAverageIsRejected) {
    // This calibration maps a raw y of 0 to -1, so the single pressed sample averages below zero.
    // The poll reports not pressed, and the pointer keeps 100,100.
    gTouchCalibration = {65536, 0, 0, 0, 65536, -65536, 65536};  // y = raw - 1
    Queue({Pressed(5, 0)});
    TouchEvent e{};
    EXPECT_EQ(device.ReadTouch(&e), 1);
    EXPECT_EQ(e.pressed, 0);
    EXPECT_EQ(device.pointerX, 100);
    EXPECT_EQ(device.pointerY, 100);
}

TEST_F(InputDeviceTest, ReleaseKeepsLastMovement) {
    TouchEvent e{};
    emu::SetEmulatedTouch(true, 30, 40);
    device.ReadTouch(&e);
    NextPoll();
    emu::SetEmulatedTouch(true, 35, 38);
    device.ReadTouch(&e);
    EXPECT_EQ(e.dx, 5);
    EXPECT_EQ(e.dy, -2);
    EXPECT_EQ(device.IsTouched(), 1);  // cached between polls
    NextPoll();
    emu::SetEmulatedTouch(false, 0, 0);
    // Lifting reports pressed 0 but keeps dx 5 and dy -2, the move from 30,40 to 35,38. The
    // pointer stays at the last pressed x, 35.
    device.ReadTouch(&e);
    EXPECT_EQ(e.pressed, 0);
    EXPECT_EQ(e.dx, 5);
    EXPECT_EQ(e.dy, -2);
    EXPECT_EQ(device.pointerX, 35);
    EXPECT_EQ(device.IsTouched(), 0);
}

TEST_F(InputDeviceTest, FailedFirstReadKeepsTheCache) {
    TouchEvent e{};
    emu::SetEmulatedTouch(true, 30, 40);
    device.ReadTouch(&e);
    NextPoll();
    // With only a failure queued, the first read of this poll fails, so ReadTouch returns 0 and
    // the event shows not pressed.
    Queue({Fails()});
    TouchEvent failed{};
    EXPECT_EQ(device.ReadTouch(&failed), 0);
    EXPECT_EQ(failed.pressed, 0);
    // Within the next 32 ms the cache, still the last good poll, comes back.
    TouchEvent cached{};
    EXPECT_EQ(device.ReadTouch(&cached), 1);
    EXPECT_EQ(cached.pressed, 1);
}

}  // namespace
