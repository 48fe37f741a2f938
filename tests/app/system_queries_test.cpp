/*
 * Checks the text answers of the system-info query, the local date-time formatter and the debug
 * print helpers against engine state that EngineTest sets up for each test. The device answer
 * follows the global input device pointer and its touch descriptor. The date test pins TZ to UTC
 * and puts it back afterwards. The identity test needs the emulated device fixture and uses its
 * I2C fault injection.
 */
#include "app/system_queries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "device/hardware_id.h"
#include "device/input_device.h"
#include "platform/pc/emulator.h"
#include "runtime/settings.h"
#include "support/engine_state.h"
#include "support/process_fake.h"
#include "tests/device/device_fixture.h"

namespace {

// The std::string copies the characters while the temporary DynString still exists, so each
// expectation compares plain strings.
std::string Query(const char* key) { return CmdQuerySystemInfo(DynString(key)).CStr(); }

using SystemInfo = EngineTest;

TEST_F(SystemInfo, KeysAreMatchedInUpperCase) {
    InputDevice device;  // never opened: no touchscreen
    // The device lives on this stack frame, so the global is set back to null before the test
    // returns.
    gInputDevice = &device;
    const struct {
        const char* key;
        const char* answer;
    } cases[] = {
        {"", "GP2X"},          {"GLEXT:anything", "0"}, {"glext:", "0"},
        {"GLEX", "NO_DATA"},   {"device", "F100"},      {"Device", "F100"},
        {"DEVICE", "F100"},    {"DEVICES", "NO_DATA"},  {"what", "NO_DATA"},
    };
    // The answers show that any key starting with "GLEXT:", in any case, answers "0", and that the
    // empty key answers "GP2X". "device" matches in any case, but "DEVICES" and unknown keys give
    // "NO_DATA".
    for (const auto& c : cases) EXPECT_EQ(Query(c.key), c.answer) << c.key;
    device.touchFd = 5;  // a model with a touchscreen
    EXPECT_EQ(Query("device"), "F200");
    gInputDevice = nullptr;
    // With no input device at all, the answer falls back to F100.
    EXPECT_EQ(Query("DEVICE"), "F100");
}

TEST_F(SystemInfo, DateAndTimeText) {
    const char* oldTz = std::getenv("TZ");
    // The value is copied because a later setenv may invalidate the pointer getenv returned.
    const std::string saved = oldTz != nullptr ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // 2009-12-31 23:59:59 and 2010-01-01 00:00:00 UTC, counted by hand:
    // 40 years of 365 days plus 10 leap days.
    const std::time_t endOf2009 = static_cast<std::time_t>((40 * 365 + 10) * 86400) - 1;
    // (40 * 365 + 10) days is 14610 days, and 14610 * 86400 is 1262304000 seconds, which is
    // 2010-01-01 00:00:00 UTC; one second less ends 2009.
    EXPECT_EQ(std::string(FormatLocalDateTime(endOf2009).CStr()), "2009-12-31 23:59:59");
    // Month and day are not padded, while hour, minute and second are padded with spaces to two
    // places.
    EXPECT_EQ(std::string(FormatLocalDateTime(endOf2009 + 1).CStr()), "2010-1-1  0: 0: 0");
    if (oldTz != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    // tzset runs again so later tests see the restored zone.
    tzset();
}

class DeviceIdentityTest : public EmulatedDeviceTest {};

TEST_F(DeviceIdentityTest, FromTheIdentityMemoryElseTheFallback) {
    InitDisplay();
    EXPECT_EQ(Query("id"), "PRESSORAMA-PC-0000000000");
    // A transfer that stops early is no identity; a PC asks no drive.
    platform::pc::Machine().I2c().SetFault(platform::pc::I2cFault::StopAfterBytes, 5);
    EXPECT_EQ(Query("ID"), "FA17ED");
    platform::pc::Machine().I2c().SetFault(platform::pc::I2cFault::None);
}

using DebugPrints = EngineTest;

TEST_F(DebugPrints, TextLineEndsWithOneNewlineEitherWay) {
    for (int32_t debug : {0, 1}) {
        gSettingDebug = debug;
        EXPECT_EQ(Printed([] { PrintTextLine("hello"); }), "hello\n");
    }
    gSettingDebug = 0;
    // The argument is printed as text rather than used as a format, so "%s" comes out unchanged.
    EXPECT_EQ(Printed([] { PrintString(DynString("a%sb")); }), "a%sb");
}

}  // namespace
