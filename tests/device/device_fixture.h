// A freshly powered emulated handheld for each test, in virtual time.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "device/display_device.h"
#include "device/upper_memory.h"
#include "platform/clock.h"
#include "platform/pc/emulator.h"
#include "support/engine_state.h"

class EmulatedDeviceTest : public EngineTest {
protected:
    // Upper memory mapped afresh; the display is left to the test.
    void SetUp() override {
        EngineTest::SetUp();
        platform::UseVirtualClock();
        platform::pc::Machine().SetRegisterLogging(true);
        testing::internal::CaptureStdout();  // start-up traces stay out of the test output
        ASSERT_TRUE(InitUpperMemory());
        testing::internal::GetCapturedStdout();
    }

    // Init with the register log cleared afterwards.
    void InitDisplay() {
        testing::internal::CaptureStdout();
        bool ok = gDisplay.Init(0, 320, 240, 0);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok);
        platform::pc::Machine().ClearRegisterLog();
    }

    static std::vector<platform::pc::RegisterWrite> Log() { return platform::pc::Machine().RegisterLog(); }
    static uint16_t& BackPixel(int32_t x, int32_t y) { return gDisplay.backBuffer[y * 320 + x]; }
};
